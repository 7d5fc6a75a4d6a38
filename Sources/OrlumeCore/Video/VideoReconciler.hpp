// Repairs the video folder once at daemon start, before capture: plaintext chunks beside their
// sealed copy are deleted; chunks without frames are deleted unless a live row still points at
// them; the rest are sealed (with a vault) and their rows written or completed from the file's
// own length. Only files at least the minimum age old are touched, so a chunk another process is
// still writing is left alone. Stateless; one call at a time per folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "OrlumeCore/Crypto/MediaVault.hpp"
#include "OrlumeCore/Storage/DatabasePool.hpp"

namespace orlume::VideoReconciler {

using Log = std::function<void(std::string_view)>;
using Clock = std::function<int64_t()>;
using OffsetClock = std::function<int64_t()>;

struct ChunkName {
  std::optional<int64_t> displayId;
  int64_t startNanos = 0;

  bool operator==(const ChunkName&) const = default;
};

// "screen-<display>-<start>.mov": the start after the last "-" and the display ("x" for none)
// before it, both decimal 64-bit integers with an optional sign. Nothing for any other name,
// sealed (".enc") and scrubbed ("-scrubbed.mov") names included.
std::optional<ChunkName> parse(std::string_view name);

// Returns how many chunks it secured. Never throws: every file-system and database failure is
// passed over, and a folder that cannot be listed gives 0. `vault` may be null (plaintext
// database). `now` gives wall-clock nanoseconds (default: the capture clock) and `tzOffset` the
// offset east of GMT for rows it has to create (default: the local zone's at `now`).
int64_t reconcile(const std::filesystem::path& videoDirectory, const std::shared_ptr<DatabaseWriter>& dbPool,
                  const std::shared_ptr<const MediaVault>& vault, const std::string& relativeDirectory,
                  int64_t minAgeNanos, const Clock& now = {}, const OffsetClock& tzOffset = {},
                  const Log& log = {});

}  // namespace orlume::VideoReconciler
