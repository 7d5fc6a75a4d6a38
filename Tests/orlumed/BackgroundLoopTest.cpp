#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include "orlumed/BackgroundLoop.hpp"
#include "Support/WaitForCondition.hpp"

namespace orlume::daemon {
namespace {

using namespace std::chrono_literals;

// Records each sleep and returns at once; asks for the loop's end after `stopAfter` sleeps.
struct ScriptedSleep {
  std::vector<std::chrono::nanoseconds> sleeps;
  size_t stopAfter = 3;
  std::stop_source* loopStop = nullptr;

  LoopSleep function() {
    return [this](std::chrono::nanoseconds d, std::stop_token) {
      sleeps.push_back(d);
      if (sleeps.size() >= stopAfter && loopStop) loopStop->request_stop();
    };
  }
};

TEST(BackgroundLoop, RunsAPassAtOnceThenSleepsWhatTheStepAsksOrItsCadence) {
  std::stop_source stop;
  ScriptedSleep sleep;
  sleep.loopStop = &stop;
  int passes = 0;
  LoopSpec spec{.name = "test",
                .cadence = 15s,
                .setUp = {},
                .step = [&](std::stop_token) -> std::optional<std::chrono::nanoseconds> {
                  ++passes;
                  if (passes == 1) return 2s;
                  if (passes == 2) throw std::runtime_error("pass failed");  // the loop goes on
                  return std::nullopt;
                },
                .passLimit = std::nullopt};
  runLoop(spec, sleep.function(), {}, stop.get_token());
  EXPECT_EQ(passes, 3);
  EXPECT_EQ(sleep.sleeps, (std::vector<std::chrono::nanoseconds>{2s, 15s, 15s}));
}

TEST(BackgroundLoop, ASetUpThatDeclinesOrAStopBeforeTheFirstPassRunsNoPass) {
  int passes = 0;
  const LoopSpec::Step step = [&](std::stop_token) -> std::optional<std::chrono::nanoseconds> {
    ++passes;
    return std::nullopt;
  };
  ScriptedSleep sleep;
  runLoop({.name = "off", .cadence = 1s, .setUp = [](std::stop_token) { return false; }, .step = step},
          sleep.function(), {}, {});
  std::stop_source stop;
  runLoop({.name = "stopped",
           .cadence = 1s,
           .setUp = [&](std::stop_token) {
             stop.request_stop();  // stopped right after its ready line
             return true;
           },
           .step = step},
          sleep.function(), {}, stop.get_token());
  EXPECT_EQ(passes, 0);
  EXPECT_TRUE(sleep.sleeps.empty());
}

TEST(BackgroundLoop, AnOverrunningPassIsLoggedAbandonedAndTheLoopGoesOn) {
  std::stop_source stop;
  std::vector<std::string> lines;
  std::atomic<int> passes = 0;
  const LoopSleep sleep = [&](std::chrono::nanoseconds d, std::stop_token token) {
    if (d == 10ms) {  // the watchdog's timer: wait for the pass to end on its own or the limit
      std::this_thread::sleep_for(30ms);
      return;
    }
    if (passes >= 2) stop.request_stop();
    (void)token;
  };
  LoopSpec spec{.name = "slow",
                .cadence = 1s,
                .setUp = {},
                .step = [&](std::stop_token passStop) -> std::optional<std::chrono::nanoseconds> {
                  ++passes;
                  while (!passStop.stop_requested()) std::this_thread::sleep_for(1ms);
                  return std::nullopt;
                },
                .passLimit = 10ms};
  runLoop(spec, sleep, [&](std::string_view line) { lines.emplace_back(line); }, stop.get_token());
  EXPECT_EQ(passes.load(), 2);
  EXPECT_EQ(lines, (std::vector<std::string>(2, "slow loop: \u26A0\uFE0F pass overran 0s \u2014 abandoned")));
}

TEST(LoopGroup, StartsInTableOrderAndStopsInReverse) {
  std::mutex mu;
  std::vector<std::string> ended;
  std::atomic<int> running = 0;
  {
    LoopGroup group([](std::chrono::nanoseconds, std::stop_token) {}, {});
    for (const std::string name : {"first", "second", "third"}) {
      group.start({.name = name,
                   .cadence = 1s,
                   .setUp = {},
                   .step = [&, name](std::stop_token stop) -> std::optional<std::chrono::nanoseconds> {
                     ++running;
                     // Holds its thread until its own stop, then records when it ended.
                     std::mutex m;
                     std::condition_variable_any cv;
                     std::unique_lock lock(m);
                     cv.wait(lock, stop, [] { return false; });
                     std::lock_guard guard(mu);
                     ended.push_back(name);
                     return std::nullopt;
                   }});
    }
    EXPECT_EQ(group.names(), (std::vector<std::string>{"first", "second", "third"}));
    ASSERT_TRUE(testing::waitForCondition([&] { return running == 3; }, 5s));
  }
  EXPECT_EQ(ended, (std::vector<std::string>{"third", "second", "first"}));
}

}  // namespace
}  // namespace orlume::daemon
