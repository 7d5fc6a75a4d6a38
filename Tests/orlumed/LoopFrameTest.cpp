#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

#include "OrlumeCore/Common/ContinuousClock.hpp"
#include "orlumed/LoopFrame.hpp"

namespace orlume::daemon {
namespace {

using namespace std::chrono_literals;

const LoopSleep realSleep = [](std::chrono::nanoseconds d, std::stop_token stop) { ContinuousClock::sleepFor(d, stop); };

TEST(LoopFrame, BatchFollowsVerdictHeadroomAndDrainFlag) {
  const BatchSizing sizing{2, 16};  // M = 14
  struct Case {
    const char* name;
    Verdict verdict;
    double headroom;
    bool draining;
    int64_t batch;
  };
  const Case cases[] = {
      {"no headroom", Verdict::proceed(), 0.0, false, 2},
      {"a half rounds away from zero", Verdict::proceed(), 0.25, false, 6},
      {"half headroom", Verdict::proceed(), 0.5, false, 9},
      {"full headroom", Verdict::proceed(), 1.0, false, 16},
      {"draining whatever the headroom", Verdict::proceed(), 0.1, true, 16},
      {"throttle", Verdict::throttle("hot"), 1.0, false, 2},
      {"drain overrides throttle", Verdict::throttle("hot"), 0.0, true, 16},
      {"drain never overrides postpone", Verdict::postpone("battery"), 1.0, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(passBatch(sizing, c.verdict, c.headroom, c.draining), c.batch);
  }
  EXPECT_EQ(proceedBatch({0, 0}, 0.0), 1);  // never below one
}

TEST(LoopFrame, BatchPassSleepsByOutcomeAndPostponeNeitherWorksNorReadsTheDrainFlag) {
  int drainReads = 0;
  int64_t lastBatch = -1;
  BatchPassServices services;
  services.sizing = {2, 16};
  services.isDraining = [&] {
    ++drainReads;
    return true;
  };
  services.permitBatch = [] { return ResourceGovernor::BatchPermit{Verdict::postpone("battery"), 1.0}; };
  services.work = [&](int64_t batch, std::stop_token) {
    lastBatch = batch;
    return int64_t{3};
  };

  EXPECT_EQ(runBatchPass(services, {}), 15s);
  EXPECT_EQ(drainReads, 0);
  EXPECT_EQ(lastBatch, -1);

  services.permitBatch = [] { return ResourceGovernor::BatchPermit{Verdict::throttle("hot"), 0.0}; };
  EXPECT_EQ(runBatchPass(services, {}), 2s);  // ran jobs
  EXPECT_EQ(lastBatch, 16);

  services.work = [](int64_t, std::stop_token) -> int64_t { return 0; };
  EXPECT_EQ(runBatchPass(services, {}), 15s);  // ran none

  services.work = [](int64_t, std::stop_token) -> int64_t { throw std::runtime_error("drain failed"); };
  EXPECT_EQ(runBatchPass(services, {}), 15s);  // a failed drain counts as no job
}

TEST(LoopFrame, IdleGatedPassWorksWhenDrainingOrIdleAndOnlyOnProceed) {
  struct Case {
    const char* name;
    bool draining;
    double idle;
    Verdict permit;
    bool works;
  };
  const Case cases[] = {
      {"user active", false, 10, Verdict::proceed(), false},
      {"idle long enough", false, 60, Verdict::proceed(), true},
      {"draining while active", true, 0, Verdict::proceed(), true},
      {"throttled", true, 0, Verdict::throttle("hot"), false},
      {"postponed", false, 600, Verdict::postpone("battery"), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int idleReads = 0;
    bool worked = false;
    IdleGatedPassServices services;
    services.idleThresholdSeconds = 60;
    services.isDraining = [&] { return c.draining; };
    services.idleSeconds = [&] {
      ++idleReads;
      return c.idle;
    };
    services.permitMaintenance = [&] { return c.permit; };
    services.work = [&](std::stop_token) { worked = true; };
    EXPECT_EQ(runIdleGatedPass(services, {}), c.works);
    EXPECT_EQ(worked, c.works);
    if (c.draining) {
      EXPECT_EQ(idleReads, 0);
    }
  }
}

TEST(LoopFrame, WatchdogReturnsTheValueOrRethrowsWithoutCallingOnTimeout) {
  int timeouts = 0;
  const std::function<int(std::stop_token)> quick = [](std::stop_token) { return 7; };
  EXPECT_EQ(withWatchdog<int>(10s, [&] { ++timeouts; }, quick, realSleep), std::optional<int>(7));

  const std::function<int(std::stop_token)> failing = [](std::stop_token) -> int {
    throw std::runtime_error("broken");
  };
  EXPECT_THROW(withWatchdog<int>(10s, [&] { ++timeouts; }, failing, realSleep), std::runtime_error);
  EXPECT_EQ(timeouts, 0);
}

TEST(LoopFrame, WatchdogAbandonsAnOverrunStopsTheOperationAndWaitsForIt) {
  std::atomic<int> timeouts = 0;
  std::atomic<bool> operationEnded = false;
  const std::function<int(std::stop_token)> slow = [&](std::stop_token stop) {
    while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(20ms);  // winding down after the stop
    operationEnded = true;
    return 1;
  };
  const auto result = withWatchdog<int>(50ms, [&] { ++timeouts; }, slow, realSleep);
  EXPECT_FALSE(result.has_value());
  EXPECT_EQ(timeouts.load(), 1);
  EXPECT_TRUE(operationEnded.load());  // returned only after the operation ended
}

TEST(LoopFrame, StoppingTheCallerEndsTheTimerAtOnce) {
  std::stop_source caller;
  std::atomic<int> timeouts = 0;
  const std::function<int(std::stop_token)> slow = [&](std::stop_token stop) {
    caller.request_stop();
    while (!stop.stop_requested()) std::this_thread::sleep_for(1ms);
    return 1;
  };
  // An hour-long limit: only the caller's stop can end this quickly.
  const auto result = withWatchdog<int>(std::chrono::hours(1), [&] { ++timeouts; }, slow, realSleep, caller.get_token());
  EXPECT_FALSE(result.has_value());
  EXPECT_EQ(timeouts.load(), 1);
}

TEST(ContinuousClock, SleepEndsAtOnceOnStopAndCountsForward) {
  std::stop_source stop;
  stop.request_stop();
  const int64_t before = ContinuousClock::nowNanos();
  ContinuousClock::sleepFor(std::chrono::hours(1), stop.get_token());  // already stopped
  std::stop_source later;
  std::jthread stopper([&] {
    std::this_thread::sleep_for(20ms);
    later.request_stop();
  });
  ContinuousClock::sleepFor(std::chrono::hours(1), later.get_token());
  ContinuousClock::sleepFor(5ms, {});
  EXPECT_GE(ContinuousClock::nowNanos() - before, 5'000'000);
}

}  // namespace
}  // namespace orlume::daemon
