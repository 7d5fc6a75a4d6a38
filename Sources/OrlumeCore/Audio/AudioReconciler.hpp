// Repairs the audio folder once at daemon start, before capture. A crash can leave segment files
// the capture engine never finished: a plaintext file beside its sealed copy (deleted), an empty
// or unreadable file (deleted unless a live row still names it), or a plaintext segment without
// its row, job or sealing. Those are sealed (with a vault), their rows written or completed from
// the file's own length and format, and their transcription jobs enqueued. Only files at least
// the minimum age old are touched, so a file another process is still writing is left alone.
// Stateless; one call at a time per folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "OrlumeCore/Audio/AudioSourceKind.hpp"
#include "OrlumeCore/Crypto/MediaVault.hpp"
#include "OrlumeCore/Jobs/JobQueue.hpp"
#include "OrlumeCore/Storage/DatabasePool.hpp"

namespace orlume::AudioReconciler {

using Log = std::function<void(std::string_view)>;
using Clock = std::function<int64_t()>;
using OffsetClock = std::function<int64_t()>;

struct SegmentName {
  AudioSourceKind kind = AudioSourceKind::microphone;
  int64_t startNanos = 0;

  bool operator==(const SegmentName&) const = default;
};

// "mic-<digits>.caf", "system-<digits>.caf" and their ".m4a" forms, the digits a decimal 64-bit
// integer (ASCII digits only, no sign). Nothing for any other name, sealed ".enc" names included.
std::optional<SegmentName> parse(std::string_view name);

// A segment that was being recorded sealed when its writer died ("<name>.caf.enc.part") is
// sealed with `vault` and recovered the same way; without a vault it is left for later.
// Returns how many segments it secured (recovered and recorded). Never throws: every file-system
// and database failure is passed over, and a folder that cannot be listed gives 0. `vault` and
// `jobQueue` may be null. `now` gives wall-clock nanoseconds (default: the capture clock) and
// `tzOffset` the offset east of GMT for rows it creates (default: the local zone's at `now`).
int64_t reconcile(const std::filesystem::path& audioDirectory, const std::shared_ptr<DatabaseWriter>& dbPool,
                  const std::shared_ptr<const MediaVault>& vault, const std::string& relativeDirectory,
                  JobQueue* jobQueue, int64_t minAgeNanos, const Clock& now = {}, const OffsetClock& tzOffset = {},
                  const Log& log = {});

}  // namespace orlume::AudioReconciler
