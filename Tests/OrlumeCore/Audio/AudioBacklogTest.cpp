#include "OrlumeCore/Audio/AudioBacklog.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace orlume {
namespace {

using AudioBacklog::Mode;
using AudioBacklog::PCMSegment;

constexpr int64_t kMinute = 60'000'000'000;
constexpr int64_t kNow = 1'800'000'000'000'000'000;
constexpr int64_t kValve = 15 * kMinute;

TEST(AudioBacklogTest, SelectsByModeAgeAndEndOrder) {
  // Ended:           14 min ago, 15 min ago (exactly), 20 min ago, 1 min in the future.
  const PCMSegment young{1, kNow - 14 * kMinute, false};
  const PCMSegment atAge{2, kNow - kValve, false};
  const PCMSegment old{3, kNow - 20 * kMinute, false};
  const PCMSegment future{4, kNow + kMinute, false};
  const PCMSegment doneRecent{5, kNow - kMinute, true};
  const PCMSegment doneOld{6, kNow - 30 * kMinute, true};
  const std::vector<PCMSegment> all = {young, atAge, old, future, doneRecent, doneOld};

  struct Case {
    std::string name;
    Mode mode;
    int64_t maxAge;
    int64_t limit;
    std::vector<int64_t> expected;
  };
  const Case cases[] = {
      {"transcribed only, oldest end first", Mode::transcribed, kValve, 10, {6, 5}},
      {"aged untranscribed from exactly the age on", Mode::untranscribedAged, kValve, 10, {3, 2}},
      {"both is the union in end order", Mode::both, kValve, 10, {6, 3, 2, 5}},
      {"limit keeps the oldest ends", Mode::both, kValve, 2, {6, 3}},
      {"limit 0 selects nothing", Mode::both, kValve, 0, {}},
      {"negative limit selects nothing", Mode::transcribed, kValve, -1, {}},
      {"age 0 never lets untranscribed through", Mode::untranscribedAged, 0, 10, {}},
      {"negative age never lets untranscribed through", Mode::both, -kValve, 10, {6, 5}},
      {"transcribed mode ignores old untranscribed", Mode::transcribed, 1, 10, {6, 5}},
      {"aged mode ignores transcribed", Mode::untranscribedAged, 1, 10, {3, 2, 1}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AudioBacklog::selectForCompaction(all, c.mode, kNow, c.maxAge, c.limit), c.expected) << c.name;
  }
}

TEST(AudioBacklogTest, EqualEndsKeepTheirInputOrderAndExtremeEndsDoNotWrap) {
  const std::vector<PCMSegment> tied = {{30, 100, true}, {10, 100, true}, {20, 100, true}, {5, 50, true}};
  EXPECT_EQ(AudioBacklog::selectForCompaction(tied, Mode::transcribed, kNow, 0, 10),
            (std::vector<int64_t>{5, 30, 10, 20}));

  // now − end overflows 64 bits both ways: the far past is old, the far future is not.
  const std::vector<PCMSegment> extremes = {{1, INT64_MIN, false}, {2, INT64_MAX, false}};
  EXPECT_EQ(AudioBacklog::selectForCompaction(extremes, Mode::untranscribedAged, INT64_MAX, kValve, 10),
            (std::vector<int64_t>{1}));
  EXPECT_EQ(AudioBacklog::selectForCompaction(extremes, Mode::untranscribedAged, INT64_MIN, kValve, 10),
            (std::vector<int64_t>{}));
}

TEST(AudioBacklogTest, NextSelectableTimeIsNowForWorkLeftElseTheFirstComingOfAge) {
  const PCMSegment young{1, kNow - 14 * kMinute, false};   // of age in 1 minute
  const PCMSegment younger{2, kNow - 5 * kMinute, false};  // of age in 10 minutes
  const PCMSegment old{3, kNow - 20 * kMinute, false};
  const PCMSegment done{4, kNow - kMinute, true};
  const PCMSegment farFuture{5, std::numeric_limits<int64_t>::max() - kMinute, false};

  struct Case {
    std::string name;
    std::vector<PCMSegment> segments;
    Mode mode;
    int64_t maxAge;
    std::optional<int64_t> expected;
  };
  const Case cases[] = {
      {"nothing stored", {}, Mode::untranscribedAged, kValve, std::nullopt},
      {"an aged one is due now", {young, old}, Mode::untranscribedAged, kValve, kNow},
      {"else the soonest to come of age", {younger, young}, Mode::untranscribedAged, kValve, kNow + kMinute},
      {"a transcribed one never ages into the valve", {done}, Mode::untranscribedAged, kValve, std::nullopt},
      {"transcribed mode: due now or never", {done, young}, Mode::transcribed, kValve, kNow},
      {"transcribed mode ignores ages", {young}, Mode::transcribed, kValve, std::nullopt},
      {"both: the soonest of either", {young, done}, Mode::both, kValve, kNow},
      {"no age limit: untranscribed never comes due", {old}, Mode::untranscribedAged, 0, std::nullopt},
      {"an end near the top does not wrap", {farFuture}, Mode::untranscribedAged, kValve,
       std::numeric_limits<int64_t>::max()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(AudioBacklog::nextSelectableAt(c.segments, c.mode, kNow, c.maxAge), c.expected);
  }
}

}  // namespace
}  // namespace orlume
