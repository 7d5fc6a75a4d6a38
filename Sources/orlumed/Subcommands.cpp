#include "orlumed/Subcommands.hpp"

#include <exception>
#include <vector>

#include "OrlumeCore/Common/OperatingSystemVersion.hpp"
#include "orlumed/AudioCommands.hpp"
#include "orlumed/CaptureCommands.hpp"
#include "orlumed/ConsolidationCommands.hpp"
#include "orlumed/EmbeddingCommands.hpp"
#include "orlumed/EvalCommands.hpp"
#include "orlumed/MCPCommands.hpp"
#include "orlumed/MeetingCommands.hpp"
#include "orlumed/ScrubCommands.hpp"
#include "orlumed/SearchCommands.hpp"
#include "orlumed/SetupCommands.hpp"
#include "orlumed/SpeechCommands.hpp"
#include "orlumed/StorageCommands.hpp"
#include "orlumed/StoreCommands.hpp"

namespace orlume::daemon {

namespace {

// The daemon's own version first: the kernel's line alone would read as the program's version.
int runVersion(const CommandArguments&, CommandContext& context) {
  context.out << "orlumed " << ORLUME_VERSION << " on " << operatingSystemVersion() << "\n";
  return exitSuccess;
}

// Each command's word and handler, in the order of comparison; each command joins at its place
// in this order: store-write, queue-demo, health, preflight, readiness, prefetch-models,
// video-stats, backlog, retention-sweep, meetings-refresh, meeting-resynth, compact-audio,
// purge-untranscribed-audio, key-status, decrypt-media, encrypt-db, orchestrate-demo, context,
// privacy, capture-once, capture-ocr, capture-loop, audio-capture, system-audio-capture,
// audio-engine-demo, transcribe-demo, diarize-demo, diarize-file, speakers, embed-demo,
// embed-selftest, eval-build-corpus, eval, ask, consolidate-preview, reconsolidate, mcp, search,
// scrub-sensitive, meetings, demo, version.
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
      {"meetings-refresh", false, runMeetingsRefresh},
      {"meeting-resynth", true, runMeetingResynth},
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
      {"diarize-demo", true, diarizeDemo},
      {"diarize-file", true, diarizeFile},
      {"speakers", true, speakersCommand},
      {"embed-demo", true, embedDemo},
      {"embed-selftest", false, embedSelftest},
      {"eval-build-corpus", true, evalBuildCorpus},
      {"eval", true, runEval},
      {"ask", true, askCommand},
      {"consolidate-preview", true, consolidatePreviewCommand},
      {"reconsolidate", true, reconsolidateCommand},
      {"mcp", true, mcpCommand},
      {"search", true, searchCommand},
      {"scrub-sensitive", true, scrubSensitiveCommand},
      {"meetings", true, meetingsCommand},
      {"demo", false, identityAndGovernorDemo},
      {"version", false, runVersion},
  };
  return rows;
}

}  // namespace

std::span<const Subcommand> productSubcommands() { return subcommandRows(); }

const Subcommand* findSubcommand(std::span<const Subcommand> table, std::string_view word) {
  return findCommandRowOrVersion(table, word);
}

EntryDecision decideEntry(const CommandArguments& processArguments, std::span<const Subcommand> table) {
  if (processArguments.empty()) return {};
  const std::string& word = processArguments.front();
  if (const Subcommand* command = findSubcommand(table, word)) {
    return {.kind = EntryDecision::Kind::runCommand, .command = command};
  }
  if (isHelpWord(word)) return {.kind = EntryDecision::Kind::showHelp};
  return {.kind = EntryDecision::Kind::unknownWord};
}

int runSubcommand(const Subcommand& command, const CommandArguments& processArguments, CommandContext& context) {
  return runCommandRow("orlumed", command, processArguments, context);
}

std::string entryUsage(std::span<const Subcommand> table) {
  return "usage: orlumed [<command> [arguments...]]\n"
         "Without a command, orlumed is the resident daemon that records the screen and sound (its user\n"
         "service starts it so). With a command it runs that command once and exits.\n" +
         commandWordsText(table);
}

int runHelpOrUsageError(const EntryDecision& decision, const CommandArguments& processArguments,
                        std::span<const Subcommand> table, CommandContext& context) {
  if (decision.kind == EntryDecision::Kind::showHelp) {
    context.out << entryUsage(table);
    context.out.flush();
    return exitSuccess;
  }
  const std::string word = processArguments.empty() ? std::string() : processArguments.front();
  context.err << "orlumed: unknown command \"" << word << "\"\n" << entryUsage(table);
  context.err.flush();
  return exitUsage;
}

}  // namespace orlume::daemon
