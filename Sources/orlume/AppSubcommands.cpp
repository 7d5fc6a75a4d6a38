#include "orlume/AppSubcommands.hpp"

#include <string>
#include <vector>

#include "orlume/AppCommands.hpp"

namespace orlume::app {

std::span<const Subcommand> appSubcommands() {
  static const std::vector<Subcommand> rows = {
      {"store-read", true, storeReadCommand},
      {"install-daemon", false, installDaemonCommand},
      {"uninstall-daemon", false, uninstallDaemonCommand},
      {"lifecycle-status", false, lifecycleStatusCommand},
      {"search", true, searchCommand},
      {"transcripts", true, transcriptsCommand},
      {"align", true, alignCommand},
      {"version", false, versionCommand},
      {"events-debug", false, eventsDebugCommand},
      {"selftest-audio", true, selftestAudioCommand},
      {"selftest-read", false, selftestReadCommand},
  };
  return rows;
}

const Subcommand* findSubcommand(std::span<const Subcommand> table, std::string_view word) {
  return findCommandRowOrVersion(table, word);
}

EntryDecision decideEntry(const CommandArguments& processArguments, std::span<const Subcommand> table) {
  if (processArguments.empty()) return {};
  const std::string& word = processArguments.front();
  if (const Subcommand* command = findSubcommand(table, word)) {
    return {.kind = EntryDecision::Kind::runCommand, .command = command};
  }
  if (word == "app") return {};
  if (isHelpWord(word)) return {.kind = EntryDecision::Kind::showHelp};
  return {.kind = EntryDecision::Kind::unknownWord};
}

int runSubcommand(const Subcommand& command, const CommandArguments& processArguments, AppCommandContext& context) {
  return runCommandRow("orlume", command, processArguments, context);
}

std::string appEntryUsage(std::span<const Subcommand> table) {
  return "usage: orlume [app | <command> [arguments...]]\n"
         "Without a command, or with \"app\", orlume is the tray app: its status popover,\n"
         "recall, browse, setup and settings. One runs per user. Started, it puts its\n"
         "icon in the tray and opens setup until setup is finished or its window was\n"
         "closed once (setup stays in the popover and settings), else no window;\n"
         "a launch while it runs opens the running app's status popover. Either launch\n"
         "opens the window ORLUME_OPEN names instead: browse, setup, settings or recall.\n"
         "With a command it runs that command once and exits.\n" +
         commandWordsText(table);
}

std::optional<int> runCommandLine(const CommandArguments& processArguments, AppCommandContext& context) {
  const auto table = appSubcommands();
  const EntryDecision decision = decideEntry(processArguments, table);
  switch (decision.kind) {
    case EntryDecision::Kind::runCommand:
      return runSubcommand(*decision.command, processArguments, context);
    case EntryDecision::Kind::showHelp:
      context.out << appEntryUsage(table);
      context.out.flush();
      return exitSuccess;
    case EntryDecision::Kind::unknownWord:
      return reportUnknownWord(processArguments, context);
    case EntryDecision::Kind::runApp:
      break;
  }
  return std::nullopt;
}

int reportUnknownWord(const CommandArguments& processArguments, AppCommandContext& context) {
  const std::string word = processArguments.empty() ? std::string() : processArguments.front();
  context.err << "orlume: unknown command '" << word << "'\n";
  context.err.flush();
  return exitUsage;
}

}  // namespace orlume::app
