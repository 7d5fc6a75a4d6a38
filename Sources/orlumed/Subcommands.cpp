#include "orlumed/Subcommands.hpp"

#include <exception>
#include <vector>

#include "orlumed/AudioCommands.hpp"
#include "orlumed/CaptureCommands.hpp"
#include "orlumed/ScrubCommands.hpp"
#include "orlumed/SearchCommands.hpp"
#include "orlumed/SetupCommands.hpp"
#include "orlumed/SpeechCommands.hpp"
#include "orlumed/StorageCommands.hpp"
#include "orlumed/StoreCommands.hpp"

namespace orlume::daemon {

namespace {

// Each command's word and handler, in the order of comparison; each command joins at its place
// in this order: store-write, queue-demo, health, preflight, readiness, prefetch-models,
// video-stats, backlog, retention-sweep, meetings-refresh, meeting-resynth, compact-audio,
// purge-untranscribed-audio, key-status, decrypt-media, encrypt-db, orchestrate-demo, context,
// privacy, capture-once, capture-ocr, capture-loop, audio-capture, system-audio-capture,
// audio-engine-demo, transcribe-demo, diarize-demo, diarize-file, speakers, embed-demo,
// embed-selftest, eval-build-corpus, eval, ask, consolidate-preview, reconsolidate, mcp, search,
// scrub-sensitive, meetings, demo.
const std::vector<Subcommand>& subcommandRows() {
  static const std::vector<Subcommand> rows = {
      {"store-write", true, storeWriteSelftest},
      {"queue-demo", true, queueDemo},
      {"health", true, healthDemo},
      {"preflight", false, runPreflight},
      {"readiness", true, runReadiness},
      {"prefetch-models", true, runPrefetchModels},
      {"video-stats", true, runVideoStats},
      {"backlog", true, runBacklog},
      {"retention-sweep", true, runRetentionSweep},
      {"compact-audio", true, runCompactAudio},
      {"purge-untranscribed-audio", true, runPurgeUntranscribedAudio},
      {"key-status", false, runKeyStatus},
      {"decrypt-media", true, runDecryptMedia},
      {"encrypt-db", true, runEncryptDB},
      {"orchestrate-demo", true, orchestrateDemo},
      {"context", true, contextDemo},
      {"privacy", false, privacyDemo},
      {"capture-once", true, captureOnce},
      {"capture-ocr", true, captureOCR},
      {"capture-loop", true, captureLoop},
      {"audio-capture", true, audioCapture},
      {"system-audio-capture", true, systemAudioCapture},
      {"audio-engine-demo", true, audioEngineDemo},
      {"transcribe-demo", true, transcribeDemo},
      {"search", true, searchCommand},
      {"scrub-sensitive", true, scrubSensitiveCommand},
      {"demo", false, identityAndGovernorDemo},
  };
  return rows;
}

}  // namespace

std::span<const Subcommand> productSubcommands() { return subcommandRows(); }

const Subcommand* findSubcommand(std::span<const Subcommand> table, std::string_view word) {
  for (const Subcommand& command : table) {
    if (command.word == word) return &command;
  }
  return nullptr;
}

EntryDecision decideEntry(const CommandArguments& processArguments, std::span<const Subcommand> table,
                          const std::function<bool()>& daemonRunning) {
  if (processArguments.empty()) return {};
  if (const Subcommand* command = findSubcommand(table, processArguments.front())) {
    return {.kind = EntryDecision::Kind::runCommand, .command = command};
  }
  if (daemonRunning && daemonRunning()) return {.kind = EntryDecision::Kind::refuseSecondDaemon};
  return {};
}

int runSubcommand(const Subcommand& command, const CommandArguments& processArguments, CommandContext& context) {
  CommandArguments arguments;
  if (command.takesArguments && !processArguments.empty()) {
    arguments.assign(processArguments.begin() + 1, processArguments.end());
  }
  try {
    const int status = command.handler(arguments, context);
    context.out.flush();
    return status;
  } catch (const std::exception& error) {
    context.out.flush();
    context.err << "orlumed " << command.word << ": " << error.what() << "\n";
  } catch (...) {
    context.out.flush();
    context.err << "orlumed " << command.word << ": unknown error\n";
  }
  context.err.flush();
  return exitFailure;
}

std::string entryUsage(std::span<const Subcommand> table) {
  std::string text =
      "usage: orlumed [<command> [arguments...]]\n"
      "orlumed is already running; with no command it would be a second daemon on the same store.\n"
      "commands:";
  for (const Subcommand& command : table) text += " " + std::string(command.word);
  return text + "\n";
}

}  // namespace orlume::daemon
