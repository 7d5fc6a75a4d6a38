#include "OrlumeCore/Summaries/CoverageReport.hpp"

#include <cstdio>

namespace orlume {

namespace {

constexpr int64_t kNanosPerSecond = 1'000'000'000;
constexpr const char* kNoCapture = "no capture in window";

int64_t floorDiv(int64_t a, int64_t b) {
  const int64_t q = a / b;
  return (a % b != 0 && ((a < 0) != (b < 0))) ? q - 1 : q;
}

}  // namespace

std::string clockText(int64_t wallclockNanos, int64_t offsetSeconds) {
  const int64_t local = floorDiv(wallclockNanos, kNanosPerSecond) + offsetSeconds;
  const int64_t secondOfDay = local - floorDiv(local, 86'400) * 86'400;
  char text[8];
  std::snprintf(text, sizeof text, "%02d:%02d", static_cast<int>(secondOfDay / 3600),
                static_cast<int>(secondOfDay % 3600 / 60));
  return text;
}

CoverageReport CoverageReport::compute(const std::vector<int64_t>& times, int64_t start, int64_t end, int64_t tzOffset,
                                       int64_t bucketNanos, int64_t minGapNanos,
                                       const TimeZone::OffsetAt& labelOffset) {
  if (end <= start) {
    return times.empty() ? CoverageReport{0, kNoCapture} : CoverageReport{0, std::nullopt};
  }
  if (times.empty()) return {0, kNoCapture};
  // A zero or negative bucket is outside the contract; answering "nothing measured" keeps the
  // caller alive instead of dividing by zero.
  if (bucketNanos < 1) return {0, std::nullopt};
  const int64_t span = end - start;
  const int64_t n = span / bucketNanos + (span % bucketNanos != 0 ? 1 : 0);
  std::vector<bool> covered(static_cast<size_t>(n), false);
  bool any = false;
  for (const int64_t t : times) {
    if (t < start || t >= end) continue;
    covered[static_cast<size_t>((t - start) / bucketNanos)] = true;
    any = true;
  }
  if (!any) return {0, kNoCapture};

  int64_t first = 0;
  while (!covered[static_cast<size_t>(first)]) ++first;
  int64_t last = n - 1;
  while (!covered[static_cast<size_t>(last)]) --last;
  int64_t coveredCount = 0;
  for (int64_t k = first; k <= last; ++k) coveredCount += covered[static_cast<size_t>(k)] ? 1 : 0;

  const auto label = [&](int64_t bucket) {
    const int64_t instant = start + bucket * bucketNanos;
    const int64_t offset = labelOffset ? labelOffset(floorDiv(instant, kNanosPerSecond)) : tzOffset;
    return clockText(instant, offset);
  };
  std::string gaps;
  int64_t gapStart = -1;
  for (int64_t k = first; k <= last; ++k) {
    if (!covered[static_cast<size_t>(k)]) {
      if (gapStart < 0) gapStart = k;
      continue;
    }
    if (gapStart >= 0 && (k - gapStart) * bucketNanos >= minGapNanos) {
      if (!gaps.empty()) gaps += ", ";
      gaps += label(gapStart) + "\u2013" + label(k);
    }
    gapStart = -1;
  }
  CoverageReport report;
  report.ratio = static_cast<double>(coveredCount) / static_cast<double>(last - first + 1);
  if (!gaps.empty()) report.gaps = gaps;
  return report;
}

}  // namespace orlume
