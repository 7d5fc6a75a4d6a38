// The entry of orlumed: with no argument it is the resident daemon; with a subcommand word
// first it runs that one command and exits with its status. Words are compared exactly (whole,
// case-sensitive, no prefixes) in table order. An unknown word starts the daemon as no word
// does, except while a daemon already runs: then it is a mistake (a typo, "help"), and the usage
// goes to standard error with status 2 instead of a second daemon on the same store.
#pragma once

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "orlumed/CommandLine.hpp"

namespace orlume::daemon {

using CommandHandler = int (*)(const CommandArguments& arguments, CommandContext& context);

struct Subcommand {
  std::string_view word;
  // false: the handler gets an empty list, whatever follows the word.
  bool takesArguments = true;
  CommandHandler handler = nullptr;
};

// Every command of orlumed, in the order of comparison.
std::span<const Subcommand> productSubcommands();

const Subcommand* findSubcommand(std::span<const Subcommand> table, std::string_view word);

struct EntryDecision {
  enum class Kind { runDaemon, runCommand, refuseSecondDaemon };
  Kind kind = Kind::runDaemon;
  const Subcommand* command = nullptr;
};

// `daemonRunning` is asked only for an unknown word.
EntryDecision decideEntry(const CommandArguments& processArguments, std::span<const Subcommand> table,
                          const std::function<bool()>& daemonRunning);

// Runs the command with the arguments after its word and returns its exit status; an exception
// it lets escape is written to `context.err` as "orlumed <word>: <description>" and gives
// exitFailure.
int runSubcommand(const Subcommand& command, const CommandArguments& processArguments, CommandContext& context);

// "usage: orlumed [<command> [arguments...]]" and the words, for the refused second daemon.
std::string entryUsage(std::span<const Subcommand> table);

}  // namespace orlume::daemon
