#include "OrlumeCore/Observability/HealthMonitor.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "Support/FakeClock.hpp"

namespace orlume {
namespace {

using testing::FakeClock;
constexpr int64_t kSecond = 1'000'000'000;

class HealthMonitorTest : public ::testing::Test {
 protected:
  FakeClock clock{1'700'000'000 * kSecond};
  HealthMonitor monitor{clock.function()};
};

TEST_F(HealthMonitorTest, AgeEqualToTheAllowanceIsHealthyOneNanosecondMoreIsStale) {
  monitor.registerComponent("capture", 10 * kSecond);
  monitor.beat("capture");
  clock.advance(10 * kSecond);
  EXPECT_EQ(monitor.report(), (std::vector<SubsystemReport>{{"capture", SubsystemStatus::healthy(10 * kSecond)}}));
  EXPECT_TRUE(monitor.unhealthy().empty());

  clock.advance(1);
  const SubsystemReport stale{"capture", SubsystemStatus::stale(10 * kSecond + 1)};
  EXPECT_EQ(monitor.report(), std::vector<SubsystemReport>{stale});
  EXPECT_EQ(monitor.unhealthy(), std::vector<SubsystemReport>{stale});
  EXPECT_FALSE(stale.isHealthy());
}

TEST_F(HealthMonitorTest, ReportsAreSortedByNameAndOnlyUnhealthyOnesAreListedAsSuch) {
  monitor.registerComponent("beta", kSecond);
  monitor.registerComponent("alpha", kSecond);
  monitor.registerComponent("Zulu", kSecond);  // upper case sorts first: plain byte order
  monitor.beat("alpha");
  monitor.beat("Zulu");
  clock.advance(2 * kSecond);
  monitor.beat("alpha");

  EXPECT_EQ(monitor.report(), (std::vector<SubsystemReport>{
                                  {"Zulu", SubsystemStatus::stale(2 * kSecond)},
                                  {"alpha", SubsystemStatus::healthy(0)},
                                  {"beta", SubsystemStatus::neverReported()},
                              }));
  EXPECT_EQ(monitor.unhealthy(), (std::vector<SubsystemReport>{
                                     {"Zulu", SubsystemStatus::stale(2 * kSecond)},
                                     {"beta", SubsystemStatus::neverReported()},
                                 }));
}

TEST_F(HealthMonitorTest, ReRegistrationKeepsTheLastBeatAndUnregisteredBeatsNeverGoStale) {
  monitor.registerComponent("ocr", kSecond);
  monitor.beat("ocr");
  clock.advance(5 * kSecond);
  EXPECT_FALSE(monitor.report()[0].isHealthy());
  monitor.registerComponent("ocr", 60 * kSecond);
  EXPECT_EQ(monitor.report()[0].status, SubsystemStatus::healthy(5 * kSecond));

  monitor.beat("stray");
  clock.advance(std::numeric_limits<int64_t>::max() / 4);
  EXPECT_EQ(monitor.unhealthy().size(), 1u);
  EXPECT_EQ(monitor.unhealthy()[0].name, "ocr");
}

TEST_F(HealthMonitorTest, ABeatFromTheFutureGivesANegativeHealthyAge) {
  monitor.registerComponent("audio", kSecond);
  monitor.beat("audio");
  clock.advance(-3 * kSecond);
  EXPECT_EQ(monitor.report()[0].status, SubsystemStatus::healthy(-3 * kSecond));
}

TEST_F(HealthMonitorTest, AnEmptyMonitorReportsNothing) {
  EXPECT_TRUE(monitor.report().empty());
  EXPECT_TRUE(monitor.unhealthy().empty());
}

}  // namespace
}  // namespace orlume
