#include "OrlumeCore/Video/VideoChunkIndex.hpp"

namespace orlume::VideoChunkIndex {

bool shouldRoll(int64_t chunkStartNanos, int64_t nowNanos, int64_t maxDurationNanos) noexcept {
  // Widened so that instants far apart (a clock set years back) cannot overflow.
  return static_cast<__int128>(nowNanos) - chunkStartNanos >= maxDurationNanos;
}

std::optional<VideoChunkSpan> covering(std::span<const VideoChunkSpan> spans, std::optional<int64_t> displayId,
                                       int64_t t) {
  std::optional<VideoChunkSpan> best;
  for (const VideoChunkSpan& span : spans) {
    if (span.displayId != displayId) continue;
    if (span.startWallclock > t) continue;
    if (span.endWallclock && *span.endWallclock < t) continue;
    if (!best || span.startWallclock > best->startWallclock) best = span;
  }
  return best;
}

}  // namespace orlume::VideoChunkIndex
