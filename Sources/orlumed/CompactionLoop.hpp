// The audio compaction loop. Wakes every 20 s (continuous clock). Each pass first runs the
// valve, up to two untranscribed PCM segments that ended at least 15 minutes ago (so that a
// stalled transcriber cannot let raw audio pile up), then, while the user has been idle 60 s or
// the drain flag is set, up to two transcribed ones, each re-encoded to mono AAC beside the old
// file, the row repointed and the old file removed. Off when ORLUME_AUDIO_COMPACT_DISABLE is
// present (any value), and when the media key is missing for an encrypted database (no unsealed
// audio is written then). A failed segment is logged by the batch and tried again next pass.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "OrlumeCore/Audio/AudioCompactionBatch.hpp"
#include "OrlumeCore/Crypto/MediaVault.hpp"
#include "OrlumeCore/Storage/DatabasePool.hpp"
#include "OrlumeCore/Storage/XdgDirectories.hpp"
#include "orlumed/BackgroundLoop.hpp"
#include "orlumed/DaemonLog.hpp"

namespace orlume::daemon {

constexpr const char* compactionDisableVariable = "ORLUME_AUDIO_COMPACT_DISABLE";

struct CompactionLoopServices {
  std::shared_ptr<DatabaseWriter> pool{};
  std::filesystem::path baseDir{};    // the database's folder
  std::optional<MediaVault> vault{};  // present: the new files are sealed
  bool mayWriteMedia = true;        // false: an encrypted database without its media key
  XdgDirectories::Environment environment = XdgDirectories::processEnvironment();
  std::function<bool()> isDraining{};
  std::function<double()> idleSeconds{};
  // One batch; default: AudioCompaction::compactAudioBatch over pool, baseDir and vault.
  std::function<AudioCompaction::BatchResult(const AudioCompaction::BatchOptions&)> runBatch{};
  Log log{};
  // Wall-clock nanoseconds for the segments' ages and the batches' gates. Default: the capture clock.
  std::function<int64_t()> now{};
};

LoopSpec makeCompactionLoop(CompactionLoopServices services);

}  // namespace orlume::daemon
