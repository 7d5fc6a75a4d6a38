// What the store keeps of the screen video: live chunk rows, their retained and deduplicated
// frames, the bytes of their files and the span of time they cover. Read-only; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "OrlumeCore/Storage/DatabasePool.hpp"

namespace orlume {

struct VideoStorageStats {
  int64_t chunks = 0;
  int64_t retainedFrames = 0;
  int64_t dedupedFrames = 0;
  int64_t bytes = 0;                     // a missing or unreadable file adds 0
  std::optional<int64_t> earliestStart;  // the earliest captured_wallclock
  std::optional<int64_t> latestEnd;      // the latest end (ended_wallclock, else the start)

  // Every live chunk row in one read; files are measured against `baseDirectory`. Throws
  // DatabaseError.
  static VideoStorageStats measure(DatabaseReader& db, const std::filesystem::path& baseDirectory);

  bool operator==(const VideoStorageStats&) const = default;
};

}  // namespace orlume
