#include "orlume/AppSubcommands.hpp"

#include <exception>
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
  for (const Subcommand& command : table) {
    if (command.word == word) return &command;
  }
  return nullptr;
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
  CommandArguments arguments;
  if (command.takesArguments && !processArguments.empty()) {
    arguments.assign(processArguments.begin() + 1, processArguments.end());
  }
  try {
    const int status = command.handler(arguments, context);
    context.out.flush();
    context.err.flush();
    return status;
  } catch (const std::exception& error) {
    context.out.flush();
    context.err << "orlume " << command.word << ": " << error.what() << "\n";
  } catch (...) {
    context.out.flush();
    context.err << "orlume " << command.word << ": unknown error\n";
  }
  context.err.flush();
  return exitFailure;
}

int reportUnknownWord(const CommandArguments& processArguments, AppCommandContext& context) {
  const std::string word = processArguments.empty() ? std::string() : processArguments.front();
  context.err << "orlume: unknown command '" << word << "'\n";
  context.err.flush();
  return exitUsage;
}

int reportAppUnavailable(std::span<const Subcommand> table, AppCommandContext& context) {
  context.err << "orlume: the tray app is not part of this build yet; run one of its commands:";
  for (const Subcommand& command : table) context.err << " " << command.word;
  context.err << "\n";
  context.err.flush();
  return exitFailure;
}

}  // namespace orlume::app
