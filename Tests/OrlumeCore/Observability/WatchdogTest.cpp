#include "OrlumeCore/Observability/Watchdog.hpp"

#include <gtest/gtest.h>

#include "Support/FakeClock.hpp"

namespace orlume {
namespace {

using testing::FakeClock;
constexpr int64_t kSecond = 1'000'000'000;
using Names = std::vector<std::string>;

class WatchdogTest : public ::testing::Test {
 protected:
  FakeClock clock{1'700'000'000 * kSecond};
  std::shared_ptr<HealthMonitor> monitor = std::make_shared<HealthMonitor>(clock.function());
  Watchdog watchdog{monitor};
  Names calls;

  Watchdog::Recovery recorder(const std::string& tag) {
    return [this, tag](std::string_view name) { calls.push_back(tag + ":" + std::string(name)); };
  }
};

TEST_F(WatchdogTest, WithoutRecoveriesNothingRuns) {
  monitor->registerComponent("capture", kSecond);
  EXPECT_EQ(watchdog.tick(), Names{});
}

TEST_F(WatchdogTest, RunsRecoveriesOfUnhealthyComponentsInNameOrderEveryTick) {
  monitor->registerComponent("zeta", kSecond);   // never beats
  monitor->registerComponent("alpha", kSecond);
  monitor->registerComponent("mid", kSecond);
  monitor->registerComponent("quiet", kSecond);  // unhealthy, but has no recovery
  monitor->beat("alpha");
  monitor->beat("mid");
  clock.advance(2 * kSecond);
  monitor->beat("mid");  // healthy again
  watchdog.registerRecovery("zeta", recorder("r"));
  watchdog.registerRecovery("mid", recorder("r"));
  watchdog.registerRecovery("alpha", recorder("r"));

  EXPECT_EQ(watchdog.tick(), (Names{"alpha", "zeta"}));
  EXPECT_EQ(watchdog.tick(), (Names{"alpha", "zeta"}));  // no beat in between: again
  EXPECT_EQ(calls, (Names{"r:alpha", "r:zeta", "r:alpha", "r:zeta"}));

  monitor->beat("alpha");
  EXPECT_EQ(watchdog.tick(), (Names{"zeta"}));
}

TEST_F(WatchdogTest, ALaterRegistrationReplacesTheRecovery) {
  monitor->registerComponent("ocr", kSecond);
  watchdog.registerRecovery("ocr", recorder("first"));
  watchdog.registerRecovery("ocr", recorder("second"));
  EXPECT_EQ(watchdog.tick(), (Names{"ocr"}));
  EXPECT_EQ(calls, (Names{"second:ocr"}));
}

TEST_F(WatchdogTest, ARecoveryMayBeatAndRegisterWithoutDeadlockAndIsSeenNextTick) {
  monitor->registerComponent("audio", kSecond);
  monitor->registerComponent("video", kSecond);
  watchdog.registerRecovery("audio", [this](std::string_view name) {
    monitor->beat(name);
    watchdog.registerRecovery("video", recorder("late"));
  });
  // The unhealthy list is taken once: the late registration still applies to video in this tick.
  EXPECT_EQ(watchdog.tick(), (Names{"audio", "video"}));
  EXPECT_EQ(watchdog.tick(), (Names{"video"}));  // audio beat during its recovery
}

}  // namespace
}  // namespace orlume
