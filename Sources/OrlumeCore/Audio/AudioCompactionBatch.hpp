// The database side of audio compaction: which stored PCM segments are candidates, one batch of
// the background compaction (select, transcode, repoint the row, remove the old file), and the
// repointing rule both the batch and the maintenance command follow: a row takes the new file
// only while it is live and still names the file that was compacted; otherwise the new file is
// removed again and the row and its old file are left to whoever changed them. Stateless; one
// batch at a time per pool (segments are compacted one after the other on the caller's thread).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrlumeCore/Audio/AudioBacklog.hpp"
#include "OrlumeCore/Audio/AudioCompactor.hpp"
#include "OrlumeCore/Crypto/MediaVault.hpp"
#include "OrlumeCore/Storage/DatabasePool.hpp"

namespace orlume::AudioCompaction {

struct StoredSegment {
  int64_t id = 0;
  std::string filePath;  // relative to the database's folder

  bool operator==(const StoredSegment&) const = default;
};

// Live transcribed segments still stored as PCM (".caf" or ".caf.enc"), oldest capture first, at
// most `limit` of them (a negative limit reads them all). Throws DatabaseError.
std::vector<StoredSegment> transcribedPCMSegments(DatabaseReader& db, int64_t limit);

// Points segment `id` at `newRelativePath` when the row is live and still names `oldRelativePath`;
// returns whether it did. Throws DatabaseError.
bool repoint(DatabaseWriter& db, int64_t id, const std::string& oldRelativePath, const std::string& newRelativePath);

// After a successful compaction: repoints the row and removes the old file, or, when the row
// may no longer take the new file, removes the new file instead. Returns whether the row was
// repointed. Throws DatabaseError (both files then stay).
bool adopt(DatabaseWriter& db, int64_t id, const std::string& oldRelativePath, const AudioCompactor::Result& result,
           const std::filesystem::path& baseDirectory);

struct BatchResult {
  int64_t count = 0;     // segments compacted
  int64_t oldBytes = 0;  // summed sizes of the replaced files
  int64_t newBytes = 0;  // summed sizes of the new files

  bool operator==(const BatchResult&) const = default;
};

using Compact = std::function<AudioCompactor::Result(const std::string& relativePath,
                                                     const std::filesystem::path& baseDirectory,
                                                     const MediaVault* vault, double sampleRate, int64_t bitRate)>;

struct BatchOptions {
  int64_t limit = 2;
  AudioBacklog::Mode mode = AudioBacklog::Mode::transcribed;
  int64_t pcmMaxAgeNanos = 0;
  std::function<void(std::string_view)> log;  // may be empty
  std::function<int64_t()> now;               // wall-clock ns; default: the capture clock
  Compact compact;                            // default: AudioCompactor::compact
  // May be empty. Called once the candidates were read, before any is compacted, with
  // AudioBacklog::nextSelectableAt over them; not called when the read failed.
  std::function<void(std::optional<int64_t> nextDueAt)> candidatesRead;
};

// Reads the live PCM candidates, picks up to `limit` of them with AudioBacklog, compacts them to
// 24 kHz, 48 kb/s AAC one at a time and adopts each result. Never throws: a failed candidate
// read gives an empty result, a failed segment logs "compact: #<id> failed — <error>" and the
// batch goes on with the next one.
BatchResult compactAudioBatch(const std::shared_ptr<DatabaseWriter>& pool, const std::filesystem::path& baseDir,
                              const MediaVault* vault, const BatchOptions& options);

}  // namespace orlume::AudioCompaction
