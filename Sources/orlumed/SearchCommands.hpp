// "search": one keyword search over the captured screen text, transcripts and summaries, one
// printed line per hit. "ask": one question answered from the captured history, by the
// language model when a model key is found, else locally, with its numbered sources. Both open
// the store read-only and write nothing. Handlers follow the dispatcher's contract
// (CommandLine.hpp).
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "orlumed/CommandLine.hpp"

namespace orlume::daemon {

// Arguments: "<terms>" [--since-days N] [--limit N] [dbpath]. The terms are searched as typed
// words (each one quoted, so nothing in them acts as a search operator). With no hits, says how
// much recorded sound still waits for the speech model (and so cannot be found yet).
int searchCommand(const CommandArguments& arguments, CommandContext& context);

// Arguments: "<question>" [--since-days N] [--model slug] [dbpath]. Asks with at most 12
// context blocks and a 45 s limit on the model; prints the service's log lines, the answer,
// its sources and either the model's usage or why the answer is local.
int askCommand(const CommandArguments& arguments, CommandContext& context);

struct ScannedArguments {
  std::optional<std::string> text;
  std::optional<std::string> databasePath;
};

// Whether a word on the command line names a database file rather than more words of the
// text: something that exists and is a regular, non-empty file (a word that starts with a dash
// never does). Relative names resolve against the working folder.
using DatabaseFileTest = std::function<bool(const std::string& word)>;
bool namesExistingDatabaseFile(const std::string& word);

// One pass over the arguments: a flag of `flags` takes the argument after it, handed to
// `onFlag` (a flag that comes last is handed an absent value); flags match only exactly. The
// other arguments are the text, joined by single spaces, so that unquoted words all count;
// only the last of them, when it is not the first and `isDatabaseFile` says it names one, is
// the database path instead.
ScannedArguments scanArguments(
    const CommandArguments& arguments, std::initializer_list<std::string_view> flags,
    const std::function<void(std::string_view flag, const std::optional<std::string>& value)>& onFlag,
    const DatabaseFileTest& isDatabaseFile);

struct AskSettings {
  std::optional<std::string> text;
  std::optional<double> sinceDays;
  std::string model;
  std::optional<std::string> databasePath;
};

// As scanSearchArguments, with "--model" replacing `model` instead of "--limit" (a bare
// "--model" at the end changes nothing).
AskSettings scanAskArguments(const CommandArguments& arguments, std::string model,
                             const DatabaseFileTest& isDatabaseFile = namesExistingDatabaseFile);

struct SearchSettings {
  std::optional<std::string> text;
  std::optional<double> sinceDays;
  int64_t limit = 20;
  std::optional<std::string> databasePath;
};

// One pass over the arguments: a flag takes the argument after it; a later flag replaces an
// earlier one; an unreadable "--since-days" clears the day count, one that comes last is
// ignored. "--limit" must be followed by a whole number of at least 1: anything else, or nothing, throws
// std::invalid_argument saying so (a mistyped limit must not quietly search for 20). The text
// and the database path as scanArguments finds them.
SearchSettings scanSearchArguments(const CommandArguments& arguments,
                                   const DatabaseFileTest& isDatabaseFile = namesExistingDatabaseFile);

// "--since-days" as a number: the whole text in the C locale's form, no leading white space.
std::optional<double> parseDayCount(std::string_view text);

// The day count as the header shows it: the shortest form that reads back to the same value,
// with ".0" after a whole number ("7.0", "1.5").
std::string dayCountText(double days);

}  // namespace orlume::daemon
