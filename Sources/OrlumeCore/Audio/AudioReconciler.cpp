#include "OrlumeCore/Audio/AudioReconciler.hpp"

#include <sys/stat.h>

#include <algorithm>
#include <charconv>
#include <set>
#include <system_error>
#include <vector>

#include "OrlumeCore/Audio/AudioSegment.hpp"
#include "OrlumeCore/Audio/AudioSegmentFileName.hpp"
#include "OrlumeCore/Audio/Linux/CafSegmentFile.hpp"
#include "OrlumeCore/Audio/Linux/FFmpegAudio.hpp"
#include "OrlumeCore/Common/FolderListing.hpp"
#include "OrlumeCore/Crypto/SealingMediaFile.hpp"

namespace orlume::AudioReconciler {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kDash = "\u2014";

std::optional<int64_t> readDigits(std::string_view text) {
  if (text.empty() || !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    return std::nullopt;
  }
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Modification time in wall-clock nanoseconds; nothing when it cannot be read.
std::optional<int64_t> modifiedNanos(const fs::path& file) {
  struct stat info {};
  if (::stat(file.c_str(), &info) != 0) return std::nullopt;
  return static_cast<int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec;
}

void removeQuietly(const fs::path& file) {
  std::error_code ignored;
  fs::remove(file, ignored);
}

// Whether a live row names this very file: such a file is never deleted.
bool liveRowPointsAt(DatabaseWriter& dbPool, const std::string& filePath) {
  try {
    return dbPool.read([&](DatabaseConnection& c) {
      return c.scalar<int64_t>("SELECT 1 FROM audio_segment WHERE file_path = ? AND deleted_at IS NULL LIMIT 1",
                               filePath)
          .has_value();
    });
  } catch (...) {
    // Unknown: keep the file, it costs only space.
    return true;
  }
}

// A plaintext file whose sealed copy exists: the rows that still name the plaintext are moved to
// the copy first, so that deleting the plaintext never strands a row. False when that failed.
bool releasePlaintextTwin(DatabaseWriter& dbPool, const std::string& plainPath, const std::string& sealedPath) {
  try {
    dbPool.write([&](DatabaseConnection& c) {
      c.execute("UPDATE audio_segment SET file_path = ? WHERE file_path = ? AND deleted_at IS NULL", sealedPath,
                plainPath);
    });
    return true;
  } catch (...) {
    return false;
  }
}

struct Recovered {
  int64_t startNanos = 0;
  AudioSourceKind kind = AudioSourceKind::microphone;
  int64_t durationNanos = 0;
  int64_t durationMs = 0;
  std::optional<int64_t> sampleRate;
  std::optional<int64_t> channels;
  std::string filePath;
};

// Writes or completes the row in one transaction; answers whether a transcription job is wanted.
bool recordRow(DatabaseWriter& dbPool, const Recovered& file, const std::function<int64_t()>& tzOffset) {
  return dbPool.write([&](DatabaseConnection& c) {
    const int64_t ended = file.startNanos + file.durationNanos;
    if (std::optional<AudioSegment> row = AudioSegment::fetchOne(c, file.startNanos)) {
      c.execute("UPDATE audio_segment SET ended_wallclock = ?, duration_ms = ?, sample_rate = ?, channels = ?, "
                "file_path = ? WHERE id = ?",
                row->endedWallclock.value_or(ended), row->durationMs.value_or(file.durationMs),
                row->sampleRate ? row->sampleRate : file.sampleRate, row->channels ? row->channels : file.channels,
                file.filePath, file.startNanos);
      return !row->transcribed && !row->deletedAt;
    }
    AudioSegment segment;
    segment.id = file.startNanos;
    segment.source = std::string(toString(file.kind));
    segment.capturedMonotonic = 0;
    segment.capturedWallclock = file.startNanos;
    segment.tzOffset = tzOffset();
    segment.bootSession = 0;
    segment.endedWallclock = ended;
    segment.durationMs = file.durationMs;
    segment.sampleRate = file.sampleRate;
    segment.channels = file.channels;
    segment.filePath = file.filePath;
    segment.insert(c);
    return true;
  });
}

}  // namespace

std::optional<SegmentName> parse(std::string_view name) {
  SegmentName parsed;
  std::string_view rest = name;
  if (rest.starts_with("mic-")) {
    parsed.kind = AudioSourceKind::microphone;
    rest.remove_prefix(4);
  } else if (rest.starts_with("system-")) {
    parsed.kind = AudioSourceKind::system;
    rest.remove_prefix(7);
  } else {
    return std::nullopt;
  }
  const std::string_view recording = AudioSegmentFileName::recordingExtension;
  const std::string_view compacted = AudioSegmentFileName::compactedExtension;
  if (rest.ends_with(recording)) {
    rest.remove_suffix(recording.size());
  } else if (rest.ends_with(compacted)) {
    rest.remove_suffix(compacted.size());
  } else {
    return std::nullopt;
  }
  const std::optional<int64_t> start = readDigits(rest);
  if (!start) return std::nullopt;
  parsed.startNanos = *start;
  return parsed;
}

int64_t reconcile(const fs::path& audioDirectory, const std::shared_ptr<DatabaseWriter>& dbPool,
                  const std::shared_ptr<const MediaVault>& vault, const std::string& relativeDirectory,
                  JobQueue* jobQueue, int64_t minAgeNanos, const Clock& now, const OffsetClock& tzOffset,
                  const Log& log) {
  const auto say = [&](const std::string& line) {
    if (log) log(line);
  };
  const std::string prefix = "audio: reconcile " + std::string(kDash) + " ";

  const std::optional<std::vector<std::string>> listing = entryNamesIn(audioDirectory);
  if (!listing) return 0;
  const std::vector<std::string>& names = *listing;
  const std::set<std::string> listed(names.begin(), names.end());

  struct Candidate {
    std::string name;
    bool sealed = false;  // a recording finished sealed here, named "<segment name>.enc"
    bool operator<(const Candidate& other) const { return name < other.name; }
  };
  std::vector<Candidate> candidates;
  for (const std::string& name : names) {
    if (name.ends_with(AudioSegmentFileName::sealedSuffix) || !parse(name)) continue;
    const std::string sealedName = AudioSegmentFileName::sealed(name);
    if (listed.count(sealedName) != 0) {
      if (!releasePlaintextTwin(*dbPool, AudioSegmentFileName::storedPath(relativeDirectory, name),
                                AudioSegmentFileName::storedPath(relativeDirectory, sealedName))) {
        continue;
      }
      removeQuietly(audioDirectory / name);
      say(prefix + "dropped plaintext duplicate " + name + " (encrypted copy exists)");
      continue;
    }
    candidates.push_back({name, false});
  }

  const int64_t nowNanos = now ? now() : CaptureClock::wallclockNanosNow();
  const auto recentlyModified = [&](const fs::path& file) {
    const auto modified = modifiedNanos(file);
    return modified && static_cast<__int128>(nowNanos) - *modified < minAgeNanos;
  };
  // A segment recorded sealed whose writer died before closing it: its working file holds every
  // buffer written up to then, without the tag. Sealed now, it is recovered like a stranded
  // plaintext segment; without the vault's key it stays for a later start.
  const std::string_view working = SealingMediaFile::workingSuffix;
  for (const std::string& name : names) {
    if (!vault || !name.ends_with(working)) continue;
    const std::string sealedName = name.substr(0, name.size() - working.size());
    if (!sealedName.ends_with(AudioSegmentFileName::sealedSuffix)) continue;
    const std::string plainName = sealedName.substr(0, sealedName.size() - AudioSegmentFileName::sealedSuffix.size());
    if (!parse(plainName) || recentlyModified(audioDirectory / name)) continue;
    if (listed.count(sealedName) != 0) {
      // Only a sealed file that was moved into place is ever finished; the two cannot both be
      // the last state, and the finished one is complete.
      removeQuietly(audioDirectory / name);
      say(prefix + "dropped unfinished duplicate " + name + " (encrypted copy exists)");
      continue;
    }
    try {
      CafSegmentFile::finishInterrupted(audioDirectory / sealedName, vault->key());
    } catch (const std::exception& error) {
      say(prefix + "\u26a0\ufe0f cannot seal the unfinished " + name + ": " + error.what());
      continue;
    }
    candidates.push_back({sealedName, true});
  }
  if (candidates.empty()) return 0;

  const std::function<int64_t()> offset = [&] {
    return tzOffset ? tzOffset() : TimeZone::current().offsetSeconds(nowNanos / 1'000'000'000);
  };
  std::sort(candidates.begin(), candidates.end());
  int64_t count = 0;
  for (const Candidate& candidate : candidates) {
    const std::string& name = candidate.name;
    const SegmentName parsed =
        *parse(candidate.sealed ? std::string_view(name).substr(0, name.size() - AudioSegmentFileName::sealedSuffix.size())
                                : std::string_view(name));
    const fs::path file = audioDirectory / name;
    // A sealed one was checked before it was finished (which made it new).
    if (!candidate.sealed && recentlyModified(file)) continue;

    std::optional<FFmpegAudio::AudioFileSummary> summary;
    if (!candidate.sealed) {
      summary = FFmpegAudio::summarize(file);
    } else {
      try {
        summary = vault->withDecryptedFile(file, [](const fs::path& readable) { return FFmpegAudio::summarize(readable); });
      } catch (...) {
        // Unreadable: treated as empty below.
      }
    }
    const double seconds = summary ? summary->durationSeconds : 0.0;
    std::error_code sizeError;
    const uintmax_t sizeBytes = fs::file_size(file, sizeError);
    const bool empty = !(seconds > 0) || sizeError || sizeBytes == 0;
    // A live row still naming an empty or unreadable file keeps it: it is sealed and recorded
    // like any other, so that no row is left pointing at nothing.
    if (empty && !liveRowPointsAt(*dbPool, AudioSegmentFileName::storedPath(relativeDirectory, name))) {
      removeQuietly(file);
      say(prefix + "deleted empty/zero-duration stray " + name);
      continue;
    }

    std::string finalName = name;
    if (vault && !candidate.sealed) {
      try {
        finalName = vault->encrypt(file).filename().string();
      } catch (const std::exception& error) {
        say(prefix + "\u26a0\ufe0f encrypt failed for " + name + ": " + error.what() + " " + std::string(kDash) +
            " leaving plaintext");
        continue;
      }
    }

    Recovered recovered;
    recovered.startNanos = parsed.startNanos;
    recovered.kind = parsed.kind;
    const double safeSeconds = seconds > 0 ? seconds : 0.0;
    recovered.durationNanos = static_cast<int64_t>(safeSeconds * 1e9);
    recovered.durationMs = static_cast<int64_t>(safeSeconds * 1000.0);
    if (summary) {
      recovered.sampleRate = summary->sampleRate;
      recovered.channels = summary->channels;
    }
    recovered.filePath = AudioSegmentFileName::storedPath(relativeDirectory, finalName);

    bool jobWanted = false;
    try {
      jobWanted = recordRow(*dbPool, recovered, offset);
    } catch (...) {
      // The file is secured; its row is tried again at the next start (without a vault).
    }
    if (jobWanted && jobQueue != nullptr) {
      const std::string id = std::to_string(parsed.startNanos);
      try {
        jobQueue->enqueue("transcription", id, 0, 5, "transcribe-" + id);
      } catch (...) {
        // The row stays untranscribed; a later sweep of the transcription loop finds it.
      }
    }
    ++count;
    say(prefix + "recovered " + name + " \u2192 " + finalName + " (" + std::to_string(recovered.durationMs) +
        " ms, " + std::string(toString(parsed.kind)) + ")");
  }
  if (count >= 1) {
    say(prefix + "secured " + std::to_string(count) + " stranded plaintext segment(s) at rest (#88)");
  }
  return count;
}

}  // namespace orlume::AudioReconciler
