// The storage maintenance commands of orlumed: "video-stats" (what the screen video costs on
// disk), "backlog" (derived work still waiting, once or every few seconds), "retention-sweep"
// (evict the oldest media beyond budgets given on the command line), "compact-audio" (transcribed
// PCM segments to AAC, or one file as a sample) and "purge-untranscribed-audio" (remove every
// untranscribed segment). Handlers follow the dispatcher's contract (CommandLine.hpp). The
// changing modes of the two audio commands refuse to run beside a daemon that holds the same
// database, since both would rewrite or remove files the daemon is using.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "orlumed/CommandLine.hpp"

namespace orlume::daemon {

int runVideoStats(const CommandArguments& arguments, CommandContext& context);
int runBacklog(const CommandArguments& arguments, CommandContext& context);
int runRetentionSweep(const CommandArguments& arguments, CommandContext& context);
int runCompactAudio(const CommandArguments& arguments, CommandContext& context);
int runPurgeUntranscribedAudio(const CommandArguments& arguments, CommandContext& context);

// backlog: the first argument that neither begins with "--" nor reads as an unsigned decimal
// integer (an empty one counts as a path).
std::optional<std::string> backlogDatabasePath(const CommandArguments& arguments);
// backlog: nothing without "--watch"; 60 when nothing or another option ("--...") follows the
// first "--watch"; else the word after it as an unsigned decimal number of seconds (0 and 1 give
// 1). Throws std::invalid_argument, saying why, when that word is anything else ("-1", "abc",
// "1.5") or too large to sleep: a watch that silently ran at another pace would mislead.
std::optional<int64_t> backlogWatchSeconds(const CommandArguments& arguments);

inline constexpr const char* backlogUsage = "usage: orlumed backlog [--watch [seconds]] [dbpath]";
inline constexpr const char* retentionSweepUsage =
    "usage: orlumed retention-sweep [dbpath] [--video-mb N] [--audio-mb N] [--dry-run]";
// retention-sweep: the first argument that is neither an option nor the value of "--video-mb"
// or "--audio-mb", so that a path after the options counts too.
std::optional<std::string> retentionSweepDatabasePath(const CommandArguments& arguments);

}  // namespace orlume::daemon
