#include "OrlumeCore/Timeline/CoverageGrid.hpp"

#include <algorithm>

namespace orlume {

std::array<double, 24> CoverageGrid::hourlyCoverage(const std::vector<std::pair<int64_t, int64_t>>& spans,
                                                    int64_t dayStart) {
  std::array<double, 24> fractions{};
  for (int hour = 0; hour < 24; ++hour) {
    const int64_t hourStart = dayStart + hour * hourNs;
    const int64_t hourEnd = hourStart + hourNs;
    int64_t covered = 0;
    for (const auto& [start, end] : spans) {
      if (end <= start) continue;
      const int64_t overlap = std::min(end, hourEnd) - std::max(start, hourStart);
      if (overlap > 0) covered += overlap;
    }
    fractions[hour] = std::min(1.0, static_cast<double>(covered) / 3.6e12);
  }
  return fractions;
}

}  // namespace orlume
