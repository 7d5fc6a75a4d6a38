// How much of a window was captured: the capture instants cut into buckets give the share of
// covered buckets between the first and the last covered one, and the longer holes in between
// as a readable list ("10:00–12:00, 14:30–16:00"). Pure: no database, no clock, no state.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "OrlumeCore/Storage/CaptureClock.hpp"

namespace orlume {

struct CoverageReport {
  static constexpr int64_t dayBucketNanos = 1'800'000'000'000;  // 30 minutes
  static constexpr int64_t dayMinGapNanos = 5'400'000'000'000;  // 90 minutes: three empty buckets

  double ratio = 0;
  // The gap list, "no capture in window", or absent when there is no gap.
  std::optional<std::string> gaps;

  // `times` in any order, those outside [start, end) ignored. Gap labels are "HH:mm" at the
  // offset `labelOffset` gives for each label's own instant when given (so that a label after
  // a clock change reads as the clock on the wall did), else at the fixed offset `tzOffset`. A
  // bucket length below 1 gives ratio 0 and no gaps.
  static CoverageReport compute(const std::vector<int64_t>& times, int64_t start, int64_t end, int64_t tzOffset,
                                int64_t bucketNanos, int64_t minGapNanos,
                                const TimeZone::OffsetAt& labelOffset = {});

  bool operator==(const CoverageReport&) const = default;
};

// "HH:mm" of an instant (wall-clock nanoseconds) shifted by `offsetSeconds`, 24-hour clock.
std::string clockText(int64_t wallclockNanos, int64_t offsetSeconds);

}  // namespace orlume
