#include "OrlumeCore/Summaries/CoverageReport.hpp"

#include <gtest/gtest.h>

#include "SummariesFixture.hpp"

namespace orlume {
namespace {

using testing::kDay;
using testing::kDayStart;
using testing::kHour;
using testing::kMinute;

constexpr int64_t kBucket = CoverageReport::dayBucketNanos;
constexpr int64_t kMinGap = CoverageReport::dayMinGapNanos;

// One capture in every half hour of [from, to) hours after the day's start.
std::vector<int64_t> capturesBetween(double from, double to, int64_t dayStart = kDayStart) {
  std::vector<int64_t> times;
  for (double h = from; h < to; h += 0.5) times.push_back(dayStart + static_cast<int64_t>(h * kHour) + kMinute);
  return times;
}

std::vector<int64_t> joined(std::vector<int64_t> a, const std::vector<int64_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(CoverageReportTest, Table) {
  struct Case {
    const char* name;
    std::vector<int64_t> times;
    int64_t start;
    int64_t end;
    int64_t tzOffset;
    CoverageReport expected;
  };
  const Case cases[] = {
      {"worked example", joined(capturesBetween(9, 10), capturesBetween(12, 17)), kDayStart, kDayStart + kDay, 0,
       {0.75, "10:00\u201312:00"}},
      {"labels follow the offset", joined(capturesBetween(9, 10), capturesBetween(12, 17)), kDayStart,
       kDayStart + kDay, 3600, {0.75, "11:00\u201313:00"}},
      {"one capture", {kDayStart + 5 * kHour}, kDayStart, kDayStart + kDay, 0, {1.0, std::nullopt}},
      {"captures only outside", {kDayStart - 1, kDayStart + kDay}, kDayStart, kDayStart + kDay, 0,
       {0, "no capture in window"}},
      {"nothing captured", {}, kDayStart, kDayStart + kDay, 0, {0, "no capture in window"}},
      {"empty window, no captures", {}, kDayStart, kDayStart, 0, {0, "no capture in window"}},
      {"empty window with captures", {kDayStart}, kDayStart, kDayStart - 1, 0, {0, std::nullopt}},
      {"three empty buckets are a gap", joined(capturesBetween(9, 9.5), capturesBetween(11, 11.5)), kDayStart,
       kDayStart + kDay, 0, {0.4, "09:30\u201311:00"}},
      {"two are not", joined(capturesBetween(9, 9.5), capturesBetween(10.5, 11)), kDayStart, kDayStart + kDay, 0,
       {0.5, std::nullopt}},
      {"two gaps in time order",
       joined(joined(capturesBetween(8, 8.5), capturesBetween(10, 10.5)), capturesBetween(13, 13.5)), kDayStart,
       kDayStart + kDay, 0, {3.0 / 11.0, "08:30\u201310:00, 10:30\u201313:00"}},
      {"start is bucket 0, end is outside", {kDayStart, kDayStart + kDay}, kDayStart, kDayStart + kDay, 0,
       {1.0, std::nullopt}},
      {"a short last bucket counts", {kDayStart, kDayStart + kDay + 5 * kMinute}, kDayStart,
       kDayStart + kDay + 10 * kMinute, 0, {2.0 / 49.0, "00:30\u201300:00"}},
  };
  for (const Case& c : cases) {
    const CoverageReport report = CoverageReport::compute(c.times, c.start, c.end, c.tzOffset, kBucket, kMinGap);
    EXPECT_DOUBLE_EQ(report.ratio, c.expected.ratio) << c.name;
    EXPECT_EQ(report.gaps, c.expected.gaps) << c.name;
  }
}

TEST(CoverageReportTest, ABucketLengthBelowOneMeasuresNothing) {
  EXPECT_EQ(CoverageReport::compute({kDayStart}, kDayStart, kDayStart + kDay, 0, 0, kMinGap),
            (CoverageReport{0, std::nullopt}));
}

TEST(CoverageReportTest, GapLabelsReadTheWallClockAfterAClockChange) {
  // Berlin, 2025-03-30: 23 hours, midnight at UTC+1, the afternoon at UTC+2.
  const int64_t start = kDayStart + 16 * kDay - kHour;
  const int64_t end = start + 23 * kHour;
  const auto times = joined(capturesBetween(8, 9, start), capturesBetween(12, 13, start));
  // 12 hours after midnight is 13:00 on the wall, 8 hours after is 09:00 (the clock skipped 02:00).
  const auto berlin = [](int64_t unixSeconds) {
    return unixSeconds < 1'743'296'400 ? int64_t{3600} : int64_t{7200};  // 2025-03-30 01:00 UTC
  };
  const CoverageReport fixed = CoverageReport::compute(times, start, end, 3600, kBucket, kMinGap);
  EXPECT_EQ(fixed.gaps, "09:00\u201312:00");
  const CoverageReport zoned =
      CoverageReport::compute(times, start, end, 3600, kBucket, kMinGap, berlin);
  EXPECT_EQ(zoned.gaps, "10:00\u201313:00");
  EXPECT_EQ(fixed.ratio, zoned.ratio);
}

}  // namespace
}  // namespace orlume
