// Hourly coverage of one day by a set of time spans. Stateless.
#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace orlume {

struct CoverageGrid {
  static constexpr int64_t hourNs = 3'600'000'000'000;

  // For each of the 24 hours from `dayStart`, the fraction of the hour that the spans cover,
  // capped at 1.0 (overlapping spans are each counted). Spans that do not end after they
  // start count for nothing.
  static std::array<double, 24> hourlyCoverage(const std::vector<std::pair<int64_t, int64_t>>& spans,
                                                int64_t dayStart);
};

}  // namespace orlume
