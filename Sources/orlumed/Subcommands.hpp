// The entry of orlumed: with no argument (as its service unit starts it) it is the resident
// daemon; with a subcommand word first it runs that one command and exits with its status. Words
// are compared exactly (whole, case-sensitive, no prefixes) in table order; "--version" is the
// "version" command. "help", "--help" and "-h" print the usage; any other word is a mistake (a
// typo, a prefix), never a reason to start recording the screen and sound: the usage goes to
// standard error, status 2.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "OrlumeCore/Common/CommandDispatch.hpp"
#include "orlumed/CommandLine.hpp"

namespace orlume::daemon {

using Subcommand = CommandRow<CommandContext>;

// Every command of orlumed, in the order of comparison.
std::span<const Subcommand> productSubcommands();

const Subcommand* findSubcommand(std::span<const Subcommand> table, std::string_view word);

struct EntryDecision {
  enum class Kind { runDaemon, runCommand, showHelp, unknownWord };
  Kind kind = Kind::runDaemon;
  const Subcommand* command = nullptr;
};

EntryDecision decideEntry(const CommandArguments& processArguments, std::span<const Subcommand> table);

// Runs the command with the arguments after its word and returns its exit status; an exception
// it lets escape is written to `context.err` as "orlumed <word>: <description>" and gives
// exitFailure.
int runSubcommand(const Subcommand& command, const CommandArguments& processArguments, CommandContext& context);

// "usage: orlumed [<command> [arguments...]]", what the bare program does, and the words.
std::string entryUsage(std::span<const Subcommand> table);

// Carries out a help or unknown-word decision: the usage on `context.out` with exitSuccess for
// help, "orlumed: unknown command ..." and the usage on `context.err` with exitUsage otherwise.
int runHelpOrUsageError(const EntryDecision& decision, const CommandArguments& processArguments,
                        std::span<const Subcommand> table, CommandContext& context);

}  // namespace orlume::daemon
