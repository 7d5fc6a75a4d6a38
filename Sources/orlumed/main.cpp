// orlumed: the daemon program. With no argument it runs the resident daemon; with a command
// word first it runs that command and exits with its status.
#include <cstdio>
#include <iostream>

#include "OrlumeCore/Common/PrivateFileModes.hpp"
#include "orlumed/CommandLine.hpp"
#include "orlumed/Daemon.hpp"
#include "orlumed/DaemonMainQueue.hpp"
#include "orlumed/Subcommands.hpp"

int main(int argc, char** argv) {
  using namespace orlume::daemon;
  // Before anything is created: the database, its journals, media in progress, the log and
  // every command's output hold the user's memory and are nobody else's to read.
  orlume::PrivateFileModes::restrictNewFiles();
  const CommandArguments arguments(argv + 1, argv + argc);
  const auto table = productSubcommands();
  CommandContext context = processCommandContext();
  const EntryDecision decision = decideEntry(arguments, table);
  switch (decision.kind) {
    case EntryDecision::Kind::runCommand:
      return runSubcommand(*decision.command, arguments, context);
    case EntryDecision::Kind::showHelp:
    case EntryDecision::Kind::unknownWord:
      return runHelpOrUsageError(decision, arguments, table, context);
    case EntryDecision::Kind::runDaemon:
      break;
  }
  // Only the daemon reads its stop signals from the main queue; a command keeps the default
  // handling, so Ctrl-C stops it. Blocked before any thread exists, so every thread inherits it.
  blockStopSignals();
  runDaemon();
}
