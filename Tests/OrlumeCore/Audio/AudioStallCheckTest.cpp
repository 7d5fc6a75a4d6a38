#include "OrlumeCore/Audio/AudioStallCheck.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace orlume {
namespace {

constexpr int64_t kMs = 1'000'000;
constexpr int64_t kThreshold = 2'000 * kMs;
constexpr int64_t kGrace = 10'000 * kMs;
constexpr int64_t kStart = 1'700'000'000'000'000'000;

struct Delivery {
  int64_t atMs;  // after the start
  int64_t frames;
  double sampleRate;
};

struct StallCase {
  const char* name;
  std::vector<Delivery> deliveries;
  int64_t askedAtMs;  // after the start
  bool stalled;
};

// A stream's first seconds: what counts as a stall before it has kept up with real time for
// the threshold's length, and after.
TEST(AudioStallCheck, AStartIsGivenItsGraceUntilTheStreamHasKeptUpForTheThreshold) {
  const StallCase cases[] = {
      {"nothing yet, just inside the grace", {}, 9'999, false},
      {"nothing yet, at the grace", {}, 10'000, true},
      {"a fifth of a second, then a 2 s pause: still starting", {{200, 8'880, 44'100}}, 2'300, false},
      {"a fifth of a second, then the grace without a buffer", {{200, 8'880, 44'100}}, 10'200, true},
      {"a fifth of a second, just inside the grace", {{200, 8'880, 44'100}}, 10'199, false},
      {"one frame short of the threshold's sound: still starting",
       {{100, 48'000, 48'000}, {1'100, 47'999, 48'000}}, 3'200, false},
      {"the threshold's sound exactly: settled, stalled at the threshold",
       {{100, 48'000, 48'000}, {1'100, 48'000, 48'000}}, 3'100, true},
      {"settled, just inside the threshold", {{100, 48'000, 48'000}, {1'100, 48'000, 48'000}}, 3'099, false},
      {"settled at 44.1 kHz", {{2'000, 88'200, 44'100}}, 4'000, true},
      {"one frame short at 44.1 kHz", {{2'000, 88'199, 44'100}}, 4'000, false},
      {"two seconds late in one block, settled at once", {{2'100, 96'000, 48'000}}, 4'099, false},
      {"buffers without frames or rate carry no sound", {{100, 0, 48'000}, {200, 96'000, 0}}, 2'300, false},
  };
  for (const StallCase& c : cases) {
    AudioStallCheck check(kThreshold, kGrace);
    check.started(kStart);
    for (const Delivery& d : c.deliveries) check.delivered(kStart + d.atMs * kMs, d.frames, d.sampleRate);
    EXPECT_EQ(check.isStalled(kStart + c.askedAtMs * kMs), c.stalled) << c.name;
  }
}

TEST(AudioStallCheck, ARestartStartsTheGraceAgain) {
  AudioStallCheck check(kThreshold, kGrace);
  check.started(kStart);
  check.delivered(kStart + 2'000 * kMs, 96'000, 48'000);
  ASSERT_TRUE(check.isSettled());
  check.started(kStart + 5'000 * kMs);
  EXPECT_FALSE(check.isSettled());
  EXPECT_FALSE(check.isStalled(kStart + 14'999 * kMs));
  EXPECT_TRUE(check.isStalled(kStart + 15'000 * kMs));
}

TEST(AudioStallCheck, AGraceShorterThanTheThresholdIsTheThreshold) {
  AudioStallCheck check(kThreshold, kThreshold / 2);
  check.started(kStart);
  EXPECT_FALSE(check.isStalled(kStart + kThreshold - 1));
  EXPECT_TRUE(check.isStalled(kStart + kThreshold));
}

}  // namespace
}  // namespace orlume
