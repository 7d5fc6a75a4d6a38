#include "OrlumeCore/Audio/AudioCompactionBatch.hpp"

#include <exception>
#include <map>
#include <system_error>

#include "OrlumeCore/Storage/CaptureClock.hpp"

namespace orlume::AudioCompaction {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kCandidates =
    "SELECT id, file_path, ended_wallclock, transcribed FROM audio_segment\n"
    " WHERE deleted_at IS NULL AND file_path IS NOT NULL AND ended_wallclock IS NOT NULL\n"
    "   AND (file_path LIKE '%.caf' OR file_path LIKE '%.caf.enc')";

void removeQuietly(const fs::path& file) {
  std::error_code ignored;
  fs::remove(file, ignored);
}

}  // namespace

std::vector<StoredSegment> transcribedPCMSegments(DatabaseReader& db, int64_t limit) {
  return db.read([&](DatabaseConnection& c) {
    std::vector<StoredSegment> segments;
    c.forEach(
        "SELECT id, file_path FROM audio_segment\n"
        " WHERE deleted_at IS NULL AND transcribed = 1 AND file_path IS NOT NULL\n"
        "   AND (file_path LIKE '%.caf' OR file_path LIKE '%.caf.enc')\n"
        " ORDER BY captured_wallclock LIMIT ?",
        [&](Statement& row) { segments.push_back({row.get<int64_t>(0), row.get<std::string>(1)}); }, limit);
    return segments;
  });
}

bool repoint(DatabaseWriter& db, int64_t id, const std::string& oldRelativePath, const std::string& newRelativePath) {
  return db.write([&](DatabaseConnection& c) {
    c.execute("UPDATE audio_segment SET file_path = ? WHERE id = ? AND deleted_at IS NULL AND file_path = ?",
              newRelativePath, id, oldRelativePath);
    return c.changes() > 0;
  });
}

bool adopt(DatabaseWriter& db, int64_t id, const std::string& oldRelativePath, const AudioCompactor::Result& result,
           const fs::path& baseDirectory) {
  if (!repoint(db, id, oldRelativePath, result.newRelativePath)) {
    // Evicted, purged or already replaced meanwhile: the new file would belong to nothing.
    removeQuietly(baseDirectory / result.newRelativePath);
    return false;
  }
  removeQuietly(result.oldStoredURL);
  return true;
}

BatchResult compactAudioBatch(const std::shared_ptr<DatabaseWriter>& pool, const fs::path& baseDir,
                              const MediaVault* vault, const BatchOptions& options) {
  const auto say = [&](const std::string& line) {
    if (options.log) options.log(line);
  };
  std::vector<AudioBacklog::PCMSegment> segments;
  std::map<int64_t, std::string> paths;
  try {
    pool->read([&](DatabaseConnection& c) {
      c.forEach(kCandidates, [&](Statement& row) {
        const int64_t id = row.get<int64_t>(0);
        segments.push_back({id, row.get<int64_t>(2), row.get<int64_t>(3) == 1});
        paths.emplace(id, row.get<std::string>(1));
      });
    });
  } catch (...) {
    return {};
  }

  const int64_t now = options.now ? options.now() : CaptureClock::wallclockNanosNow();
  const std::vector<int64_t> chosen =
      AudioBacklog::selectForCompaction(segments, options.mode, now, options.pcmMaxAgeNanos, options.limit);
  const Compact compact = options.compact ? options.compact : Compact(AudioCompactor::compact);
  if (options.candidatesRead) {
    options.candidatesRead(AudioBacklog::nextSelectableAt(segments, options.mode, now, options.pcmMaxAgeNanos));
  }
  BatchResult result;
  for (const int64_t id : chosen) {
    const auto path = paths.find(id);
    if (path == paths.end()) continue;
    const std::string failed = "compact: #" + std::to_string(id) + " failed \u2014 ";
    AudioCompactor::Result compacted;
    try {
      compacted = compact(path->second, baseDir, vault, AudioCompactor::compactedSampleRate,
                          AudioCompactor::compactedBitRate);
    } catch (const std::exception& error) {
      say(failed + error.what());
      continue;
    }
    try {
      if (!adopt(*pool, id, path->second, compacted, baseDir)) {
        say("compact: #" + std::to_string(id) + " skipped \u2014 the segment was deleted or replaced meanwhile");
        continue;
      }
    } catch (const std::exception& error) {
      say(failed + error.what());
      continue;
    }
    ++result.count;
    result.oldBytes += compacted.oldBytes;
    result.newBytes += compacted.newBytes;
  }
  return result;
}

}  // namespace orlume::AudioCompaction
