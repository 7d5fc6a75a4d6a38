#include "OrlumeCore/Capture/Linux/SessionIdleTime.hpp"

#include <gtest/gtest.h>

namespace orlume {
namespace {

TEST(SessionIdleTimeTest, LogindsHintsGiveTheTimeSinceTheSessionWentIdle) {
  struct Case {
    const char* what;
    bool idle;
    uint64_t sinceMicros;
    uint64_t nowMicros;
    double expected;
  };
  const Case cases[] = {
      {"not idle", false, 5'000'000, 95'000'000, 0.0},
      {"idle for 90 s", true, 5'000'000, 95'000'000, 90.0},
      {"idle, but no time recorded", true, 0, 95'000'000, 0.0},
      // A hint from the future (another clock, a bad value) must not read as a huge idle time.
      {"idle since a later time", true, 96'000'000, 95'000'000, 0.0},
  };
  for (const Case& c : cases) {
    EXPECT_DOUBLE_EQ(SessionIdleTimeReader::idleSecondsFromHints(c.idle, c.sinceMicros, c.nowMicros), c.expected) << c.what;
  }
}

}  // namespace
}  // namespace orlume
