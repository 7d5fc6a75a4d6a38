#include "OrlumeCore/Audio/AudioBacklog.hpp"

#include <algorithm>
#include <limits>

namespace orlume::AudioBacklog {

namespace {

bool agedOut(const PCMSegment& segment, int64_t now, int64_t pcmMaxAgeNanos) {
  // 128-bit difference: an end far in the past or future must not wrap around.
  return pcmMaxAgeNanos > 0 && static_cast<__int128>(now) - segment.endedWallclock >= pcmMaxAgeNanos;
}

bool kept(const PCMSegment& segment, Mode mode, int64_t now, int64_t pcmMaxAgeNanos) {
  switch (mode) {
    case Mode::transcribed:
      return segment.transcribed;
    case Mode::untranscribedAged:
      return !segment.transcribed && agedOut(segment, now, pcmMaxAgeNanos);
    case Mode::both:
      return segment.transcribed || agedOut(segment, now, pcmMaxAgeNanos);
  }
  return false;
}

}  // namespace

std::vector<int64_t> selectForCompaction(const std::vector<PCMSegment>& segments, Mode mode, int64_t now,
                                         int64_t pcmMaxAgeNanos, int64_t limit) {
  if (limit <= 0) return {};
  std::vector<PCMSegment> chosen;
  for (const PCMSegment& segment : segments) {
    if (kept(segment, mode, now, pcmMaxAgeNanos)) chosen.push_back(segment);
  }
  std::stable_sort(chosen.begin(), chosen.end(),
                   [](const PCMSegment& a, const PCMSegment& b) { return a.endedWallclock < b.endedWallclock; });
  std::vector<int64_t> ids;
  for (const PCMSegment& segment : chosen) {
    if (static_cast<int64_t>(ids.size()) >= limit) break;
    ids.push_back(segment.id);
  }
  return ids;
}

std::optional<int64_t> nextSelectableAt(const std::vector<PCMSegment>& segments, Mode mode, int64_t now,
                                        int64_t pcmMaxAgeNanos) {
  std::optional<int64_t> soonest;
  for (const PCMSegment& segment : segments) {
    if (kept(segment, mode, now, pcmMaxAgeNanos)) return now;
    if (segment.transcribed || mode == Mode::transcribed || pcmMaxAgeNanos <= 0) continue;
    // 128-bit sum: an end near the top of the range must not wrap around.
    const __int128 agesAt = static_cast<__int128>(segment.endedWallclock) + pcmMaxAgeNanos;
    const int64_t at = agesAt > std::numeric_limits<int64_t>::max() ? std::numeric_limits<int64_t>::max()
                                                                     : static_cast<int64_t>(agesAt);
    if (!soonest || at < *soonest) soonest = at;
  }
  return soonest;
}

}  // namespace orlume::AudioBacklog
