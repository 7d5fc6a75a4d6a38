// The entry of the app program: with no word, or "app", it is the tray app; with one of its
// command words first it runs that command and exits with its status; "help", "--help" or "-h"
// print what it does and its words; "--version" is the "version" command. Words are compared
// exactly (whole, case-sensitive) in table order; any other word is a usage error.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "OrlumeCore/Common/CommandDispatch.hpp"
#include "orlume/AppCommandLine.hpp"

namespace orlume::app {

using Subcommand = CommandRow<AppCommandContext>;

// Every command of the app program, in the order of comparison.
std::span<const Subcommand> appSubcommands();

const Subcommand* findSubcommand(std::span<const Subcommand> table, std::string_view word);

struct EntryDecision {
  enum class Kind { runApp, runCommand, showHelp, unknownWord };
  Kind kind = Kind::runApp;
  const Subcommand* command = nullptr;
};

EntryDecision decideEntry(const CommandArguments& processArguments, std::span<const Subcommand> table);

// Runs the command with the arguments after its word and returns its exit status; an exception
// it lets escape is written to `context.err` as "orlume <word>: <description>" and gives
// exitFailure.
int runSubcommand(const Subcommand& command, const CommandArguments& processArguments, AppCommandContext& context);

// Carries out what `processArguments` ask for when it is not the tray app: the command, the help
// or the usage error, with its exit status; nothing when the tray app is to start.
std::optional<int> runCommandLine(const CommandArguments& processArguments, AppCommandContext& context);

// "usage: orlume [app | <command> [arguments...]]", what the bare program does and which window
// a launch opens, and the words.
std::string appEntryUsage(std::span<const Subcommand> table);

// "orlume: unknown command '<word>'" on `context.err`, nothing on `out`; exitUsage.
int reportUnknownWord(const CommandArguments& processArguments, AppCommandContext& context);

}  // namespace orlume::app
