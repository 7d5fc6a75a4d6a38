#include "orlumed/StorageCommands.hpp"


#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <limits>
#include <stdexcept>
#include <thread>

#include "OrlumeCore/Common/ByteSizeText.hpp"
#include "OrlumeCore/Audio/AudioCompactionBatch.hpp"
#include "OrlumeCore/Audio/AudioCompactor.hpp"
#include "OrlumeCore/Audio/UntranscribedAudioPurge.hpp"
#include "OrlumeCore/Video/VideoStorageStats.hpp"
#include "OrlumeCore/Storage/BacklogSample.hpp"
#include "OrlumeCore/Storage/CaptureClock.hpp"
#include "OrlumeCore/Storage/RetentionSweeper.hpp"
#include "orlumed/DaemonLog.hpp"
#include "orlumed/MediaVaultChoice.hpp"

namespace orlume::daemon {

namespace fs = std::filesystem;

namespace {

constexpr int64_t kMegabyte = 1'000'000;
const std::string kMinus = "\u2212";

bool has(const CommandArguments& arguments, std::string_view word) {
  return std::find(arguments.begin(), arguments.end(), word) != arguments.end();
}

// The argument right after the first `option`, when there is one.
std::optional<std::string> valueAfter(const CommandArguments& arguments, std::string_view option) {
  const auto found = std::find(arguments.begin(), arguments.end(), option);
  if (found == arguments.end() || found + 1 == arguments.end()) return std::nullopt;
  return *(found + 1);
}

template <class Integer>
std::optional<Integer> readInteger(std::string_view text) {
  if (text.empty() || text.front() == '+') return std::nullopt;
  Integer value{};
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

std::string fixed(double value, int decimals) {
  char text[64];
  std::snprintf(text, sizeof(text), "%.*f", decimals, value);
  return text;
}

std::string megabytes(int64_t bytes) { return std::to_string(bytes / kMegabyte); }

// 100 − after × 100 / before, in whole percent; 0 without a before.
int64_t savingPercent(int64_t before, int64_t after) {
  if (before < 1) return 0;
  return 100 - static_cast<int64_t>(static_cast<__int128>(after) * 100 / before);
}

// A read-only pool seen through the writer interface, for the retention sweeper's dry run,
// which only reads. A write would be a bug and fails loudly.
class ReadOnlyWriter final : public DatabaseWriter {
 public:
  explicit ReadOnlyWriter(std::shared_ptr<DatabaseReadOnlyPool> reader)
      : DatabaseWriter(reader->path()), reader_(std::move(reader)) {}

 protected:
  void readImpl(const Body& body) override {
    reader_->read([&](DatabaseConnection& connection) { body(connection); });
  }
  void writeImpl(const Body&, bool) override { throw std::logic_error("a dry run never writes"); }

 private:
  std::shared_ptr<DatabaseReadOnlyPool> reader_;
};

// A budget option judged: present, it must be a whole number of megabytes, at least 1, whose
// byte count fits; anything else is a usage error, never "no budget" nor "evict everything".
std::optional<int64_t> budgetOption(const CommandArguments& arguments, std::string_view option) {
  if (!has(arguments, option)) return std::nullopt;
  const std::optional<int64_t> bytes = mbFlag(arguments, option);
  if (bytes && *bytes > 0) return bytes;
  const std::optional<std::string> given = valueAfter(arguments, option);
  throw std::invalid_argument(std::string(option) + (given ? " " + *given : std::string()) +
                              " \u2014 a budget is a whole number of megabytes, at least 1");
}

int usageError(CommandContext& context, std::string_view command, const std::string& reason, const char* usage) {
  context.err << command << ": " << reason << "\n" << usage << "\n";
  context.err.flush();
  return exitUsage;
}

// Changing the audio files under a running daemon would race its compaction and transcription.
bool refuseBesideDaemon(const fs::path& database, std::string_view command, CommandContext& context) {
  if (!daemonHoldsDatabase(database, context)) return false;
  context.err << command << ": orlumed is running on " << database.string()
              << " \u2014 stop it first, then run this again with --apply\n";
  return true;
}

struct Opened {
  std::shared_ptr<DatabaseWriter> writer;  // only when applying
  std::shared_ptr<DatabaseReader> reader;
};

// Applying changes the store; a dry run only reads it, and never creates or migrates it.
Opened openForMode(const fs::path& database, bool apply, const CommandContext& context) {
  if (!apply) return {nullptr, openUserDatabaseReader(database, context)};
  std::shared_ptr<DatabaseWriter> writer = openUserDatabaseWriter(database, context);
  return {writer, writer};
}

int compactSample(const fs::path& source, const fs::path& destination, CommandContext& context) {
  AudioCompactor::transcodeToAAC(source, destination, AudioCompactor::compactedSampleRate,
                                 AudioCompactor::compactedBitRate);
  const int64_t before = AudioCompactor::fileBytes(source);
  const int64_t after = AudioCompactor::fileBytes(destination);
  context.out << "compact-audio --sample: " << byteSizeText(before) << " \u2192 " << byteSizeText(after) << " ("
              << kMinus << savingPercent(before, after) << "%)  " << destination.string() << "\n";
  return exitSuccess;
}

struct Measured {
  int64_t before = 0;
  int64_t after = 0;
};

// The dry run of one segment: a trial encoding in a private folder, measured and removed.
Measured trialCompaction(const AudioCompaction::StoredSegment& segment, const fs::path& baseDirectory,
                         const MediaVault* vault, const PrivateTemporaryFolder& scratch) {
  const fs::path stored = baseDirectory / segment.filePath;
  Measured measured;
  measured.before = AudioCompactor::fileBytes(stored);
  MediaVault::Readable readable{stored, {}};
  if (vault) readable = vault->openReadable(stored);
  struct Cleanup {
    std::function<void()> action;
    ~Cleanup() {
      if (action) action();
    }
  } cleanup{readable.cleanup};
  const fs::path trial = scratch.path() / ("compact-" + std::to_string(segment.id) + ".m4a");
  AudioCompactor::transcodeToAAC(readable.url, trial, AudioCompactor::compactedSampleRate,
                                 AudioCompactor::compactedBitRate);
  measured.after = AudioCompactor::fileBytes(trial);
  std::error_code ignored;
  fs::remove(trial, ignored);
  return measured;
}

}  // namespace

std::optional<std::string> backlogDatabasePath(const CommandArguments& arguments) {
  for (const std::string& argument : arguments) {
    if (argument.starts_with("--")) continue;
    if (readInteger<uint64_t>(argument)) continue;
    return argument;
  }
  return std::nullopt;
}

std::optional<int64_t> backlogWatchSeconds(const CommandArguments& arguments) {
  if (!has(arguments, "--watch")) return std::nullopt;
  const std::optional<std::string> value = valueAfter(arguments, "--watch");
  constexpr int64_t defaultSeconds = 60;
  if (!value || value->starts_with("--")) return defaultSeconds;
  const std::optional<uint64_t> seconds = readInteger<uint64_t>(*value);
  // An interval whose nanoseconds do not fit cannot be slept.
  constexpr uint64_t largest = static_cast<uint64_t>(std::numeric_limits<int64_t>::max() / 1'000'000'000);
  if (!seconds || *seconds > largest) {
    throw std::invalid_argument("--watch " + *value + " \u2014 the interval is a whole number of seconds, 0 to " +
                                std::to_string(largest));
  }
  return std::max<int64_t>(1, static_cast<int64_t>(*seconds));
}

std::optional<std::string> retentionSweepDatabasePath(const CommandArguments& arguments) {
  for (size_t i = 0; i < arguments.size(); ++i) {
    if (arguments[i] == "--video-mb" || arguments[i] == "--audio-mb") {
      ++i;  // its value
      continue;
    }
    if (arguments[i].starts_with("--")) continue;
    return arguments[i];
  }
  return std::nullopt;
}

int runVideoStats(const CommandArguments& arguments, CommandContext& context) {
  const fs::path database =
      userDatabaseURL(arguments.empty() ? std::nullopt : std::optional<std::string>(arguments.front()), context);
  const auto pool = openUserDatabaseReader(database, context);
  const VideoStorageStats stats = VideoStorageStats::measure(*pool, database.parent_path());
  if (stats.chunks == 0) {
    context.out << "video-stats: no retained chunks yet\n";
    return exitSuccess;
  }
  const int64_t moments = stats.retainedFrames + stats.dedupedFrames;
  const int64_t kbPerFrame = stats.retainedFrames < 1 ? 0 : (stats.bytes / stats.retainedFrames) / 1024;
  const double span =
      std::max(static_cast<double>(*stats.latestEnd - *stats.earliestStart) / 1e9, 1.0);
  const double onDisk = static_cast<double>(stats.bytes) / 1e6;
  const double perHour = onDisk / (span / 3600);
  const double dedupShare = moments < 1 ? 0 : static_cast<double>(stats.dedupedFrames) / moments * 100;
  context.out << "video-stats (#55 / #56):\n  chunks:        " << stats.chunks << "\n  moments:       " << moments
              << "  (" << stats.retainedFrames << " retained + " << stats.dedupedFrames
              << " deduped)\n  dedup saved:   " << fixed(dedupShare, 0)
              << "% of frames not re-encoded (#56)\n  on disk:       " << fixed(onDisk, 1) << " MB  (" << kbPerFrame
              << " KB/retained-frame)\n  timeline span: " << fixed(span, 0) << " s\n  projected:     "
              << fixed(perHour, 1) << " MB/hour  \u2192  " << fixed(perHour * 8, 0)
              << " MB / 8h\n  target:        ~300 MB / 8h (dominated by cadence + dedup, not codec alone)\n";
  return exitSuccess;
}

int runBacklog(const CommandArguments& arguments, CommandContext& context) {
  std::optional<int64_t> watch;
  try {
    watch = backlogWatchSeconds(arguments);
  } catch (const std::invalid_argument& error) {
    return usageError(context, "backlog", error.what(), backlogUsage);
  }
  const fs::path database = userDatabaseURL(backlogDatabasePath(arguments), context);
  const auto pool = openUserDatabaseReader(database, context);
  while (true) {
    const BacklogSample s = BacklogSample::take(*pool);
    context.out << iso8601UTC(CaptureClock::now().wallclockNanos) << "  total=" << s.total()
                << "  transcribe=" << s.tr << " diarize=" << s.di << " enrich=" << (s.ocr + s.tx) << "(ocr=" << s.ocr
                << "+tx=" << s.tx << ") summarize=" << s.su << " | scene=" << s.sc << "\n";
    context.out.flush();
    if (!watch) return exitSuccess;
    // The user ends the watch with an interrupt.
    std::this_thread::sleep_for(std::chrono::seconds(*watch));
  }
}

int runRetentionSweep(const CommandArguments& arguments, CommandContext& context) {
  std::optional<int64_t> video;
  std::optional<int64_t> audio;
  try {
    video = budgetOption(arguments, "--video-mb");
    audio = budgetOption(arguments, "--audio-mb");
  } catch (const std::invalid_argument& error) {
    return usageError(context, "retention-sweep", error.what(), retentionSweepUsage);
  }
  if (!video && !audio) {
    context.out << "retention-sweep: no budget given \u2014 pass --video-mb N and/or --audio-mb N (nothing deleted)\n";
    return exitSuccess;
  }
  const bool dryRun = has(arguments, "--dry-run");
  const fs::path database = userDatabaseURL(retentionSweepDatabasePath(arguments), context);
  std::shared_ptr<DatabaseWriter> pool;
  if (dryRun) {
    pool = std::make_shared<ReadOnlyWriter>(openUserDatabaseReader(database, context));
  } else {
    pool = openUserDatabaseWriter(database, context);
  }
  RetentionSweeper sweeper(pool, database.parent_path(), RetentionPolicy{video, audio}, nullptr,
                           [&context](std::string_view line) { context.out << "  " << line << "\n"; });
  const RetentionSweepResult result = sweeper.sweep(dryRun);
  const std::string ageOut = dryRun ? "would age out" : "aged out";
  const std::string freed = dryRun ? "would free" : "freed";
  context.out << "retention-sweep" << (dryRun ? " [dry-run, nothing deleted]" : "") << ":\n  video: " << ageOut
              << " " << result.videoEvicted << " chunk(s), " << freed << " " << megabytes(result.videoBytesFreed)
              << " MB\n  audio: " << ageOut << " " << result.audioEvicted << " segment(s), " << freed << " "
              << megabytes(result.audioBytesFreed) << " MB\n";
  return exitSuccess;
}

int runCompactAudio(const CommandArguments& arguments, CommandContext& context) {
  if (const auto sample = std::find(arguments.begin(), arguments.end(), "--sample");
      sample != arguments.end() && arguments.end() - sample >= 3) {
    return compactSample(*(sample + 1), *(sample + 2), context);
  }

  const bool apply = has(arguments, "--apply");
  int64_t limit = apply ? 1'000'000 : 5;
  if (const auto given = valueAfter(arguments, "--limit")) {
    std::string_view text = *given;
    if (text.starts_with('+')) text.remove_prefix(1);
    if (const auto parsed = readInteger<int64_t>(text); parsed && !given->starts_with("+-")) limit = *parsed;
  }
  const fs::path database = userDatabaseURL(std::nullopt, context);
  const fs::path baseDirectory = database.parent_path();
  if (apply && refuseBesideDaemon(database, "compact-audio", context)) return exitFailure;
  std::optional<MediaVault> vault;
  {
    const std::unique_ptr<MasterKeyStore> keyStore = context.makeKeyStore();
    vault = resolveMediaVault(database, *keyStore, context.directories());
  }
  const auto [writer, reader] = openForMode(database, apply, context);
  const std::vector<AudioCompaction::StoredSegment> candidates = AudioCompaction::transcribedPCMSegments(*reader, limit);
  context.out << "compact-audio: " << candidates.size() << " candidate segment(s) [" << (apply ? "APPLY" : "dry-run")
              << "]\n";

  const MediaVault* vaultPointer = vault ? &*vault : nullptr;
  std::optional<PrivateTemporaryFolder> scratch;
  if (!apply && !candidates.empty()) scratch.emplace("orlume-compact", context);
  int64_t converted = 0;
  int64_t failed = 0;
  int64_t beforeTotal = 0;
  int64_t afterTotal = 0;
  for (const AudioCompaction::StoredSegment& segment : candidates) {
    Measured measured;
    try {
      if (apply) {
        const AudioCompactor::Result result =
            AudioCompactor::compact(segment.filePath, baseDirectory, vaultPointer, AudioCompactor::compactedSampleRate,
                                    AudioCompactor::compactedBitRate);
        if (!AudioCompaction::adopt(*writer, segment.id, segment.filePath, result, baseDirectory)) {
          throw std::runtime_error("the segment was deleted or replaced meanwhile; its new file was removed");
        }
        measured = {result.oldBytes, result.newBytes};
      } else {
        measured = trialCompaction(segment, baseDirectory, vaultPointer, *scratch);
      }
    } catch (const std::exception& error) {
      context.out << "  #" << segment.id << ": FAILED \u2014 " << error.what() << "\n";
      ++failed;
      continue;
    }
    ++converted;
    beforeTotal += measured.before;
    afterTotal += measured.after;
    context.out << "  #" << segment.id << ": " << byteSizeText(measured.before) << " \u2192 "
                << byteSizeText(measured.after) << "\n";
  }
  context.out << "compact-audio: " << converted << " done, " << failed << " failed \u2014 " << byteSizeText(beforeTotal)
              << " \u2192 " << byteSizeText(afterTotal) << " (" << kMinus << savingPercent(beforeTotal, afterTotal)
              << "%)" << (apply ? "" : "  [dry-run, nothing changed]") << "\n";
  return exitSuccess;
}

int runPurgeUntranscribedAudio(const CommandArguments& arguments, CommandContext& context) {
  const bool apply = has(arguments, "--apply");
  const fs::path database = userDatabaseURL(std::nullopt, context);
  const fs::path baseDirectory = database.parent_path();
  if (apply && refuseBesideDaemon(database, "purge-untranscribed-audio", context)) return exitFailure;
  const auto [writer, reader] = openForMode(database, apply, context);
  const std::vector<AudioCompaction::StoredSegment> segments = UntranscribedAudioPurge::candidates(*reader);
  int64_t total = 0;
  for (const auto& segment : segments) total += AudioCompactor::fileBytes(baseDirectory / segment.filePath);
  context.out << "purge-untranscribed-audio: " << segments.size() << " untranscribed segment(s), " << megabytes(total)
              << " MB [" << (apply ? "APPLY" : "dry-run") << "]\n";
  if (!apply) {
    context.out << "  dry-run \u2014 nothing deleted. Re-run with --apply (stop the daemon first).\n";
    return exitSuccess;
  }
  int64_t freed = 0;
  for (const auto& segment : segments) {
    const fs::path file = baseDirectory / segment.filePath;
    const int64_t bytes = AudioCompactor::fileBytes(file);
    const CaptureInstant at = CaptureClock::now();
    std::error_code ignored;
    fs::remove(file, ignored);
    UntranscribedAudioPurge::markPurged(*writer, segment.id, at);
    freed += bytes;
  }
  context.out << "purge-untranscribed-audio: deleted " << segments.size() << " segment(s), freed " << megabytes(freed)
              << " MB\n";
  return exitSuccess;
}

}  // namespace orlume::daemon
