#include "OrlumeCore/Audio/SegmentSoundLengths.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orlume {

void SegmentSoundLengths::remember(int64_t segmentId, int64_t frames, double sampleRate) {
  if (!(sampleRate > 0) || !std::isfinite(sampleRate)) return;
  const long double nanos = static_cast<long double>(std::max<int64_t>(frames, 0)) * 1e9L / sampleRate;
  const int64_t length = nanos >= 9.2e18L ? std::numeric_limits<int64_t>::max() : static_cast<int64_t>(nanos);
  std::erase_if(lengths_, [segmentId](const auto& entry) { return entry.first == segmentId; });
  lengths_.emplace_back(segmentId, length);
  while (lengths_.size() > kept) lengths_.pop_front();
}

std::optional<int64_t> SegmentSoundLengths::nanos(int64_t segmentId) const {
  const auto found = std::find_if(lengths_.begin(), lengths_.end(),
                                  [segmentId](const auto& entry) { return entry.first == segmentId; });
  if (found == lengths_.end()) return std::nullopt;
  return found->second;
}

}  // namespace orlume
