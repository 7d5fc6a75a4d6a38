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
  return findCommandRow(table, word);
}

EntryDecision decideEntry(const CommandArguments& processArguments, std::span<const Subcommand> table) {
  if (processArguments.empty()) return {};
  const std::string& word = processArguments.front();
  if (const Subcommand* command = findSubcommand(table, word)) {
    return {.kind = EntryDecision::Kind::runCommand, .command = command};
  }
  if (word == "app") return {};
  return {.kind = EntryDecision::Kind::unknownWord};
}

int runSubcommand(const Subcommand& command, const CommandArguments& processArguments, AppCommandContext& context) {
  return runCommandRow("orlume", command, processArguments, context);
}

int reportUnknownWord(const CommandArguments& processArguments, AppCommandContext& context) {
  const std::string word = processArguments.empty() ? std::string() : processArguments.front();
  context.err << "orlume: unknown command '" << word << "'\n";
  context.err.flush();
  return exitUsage;
}

}  // namespace orlume::app
