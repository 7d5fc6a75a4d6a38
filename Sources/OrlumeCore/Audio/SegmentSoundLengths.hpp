// How much sound each recently closed segment file holds, by segment id: a source notes it as
// it closes a file, and the engine reads it when it writes that segment's row, a tick or two
// later at most. Only the last few are kept. A plain value; its owner guards it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <utility>

namespace orlume {

class SegmentSoundLengths {
 public:
  static constexpr size_t kept = 8;

  // `frames` frames at `sampleRate` Hz were written to segment `segmentId`'s file, now closed.
  // A rate that is not a positive number notes nothing; the same id again replaces its length.
  void remember(int64_t segmentId, int64_t frames, double sampleRate);
  // The noted length in nanoseconds; nothing for a segment not noted or no longer kept.
  std::optional<int64_t> nanos(int64_t segmentId) const;

 private:
  std::deque<std::pair<int64_t, int64_t>> lengths_;  // oldest first
};

}  // namespace orlume
