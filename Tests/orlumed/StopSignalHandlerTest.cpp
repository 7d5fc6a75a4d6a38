#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "orlumed/StopSignalHandler.hpp"
#include "Support/WaitForCondition.hpp"

namespace orlume::daemon {
namespace {

using namespace std::chrono_literals;

struct Recorder {
  std::mutex mu;
  std::vector<std::string> lines;
  std::vector<int> exits;

  Log log(std::string prefix = "") {
    return [this, prefix](std::string_view line) {
      std::lock_guard guard(mu);
      lines.push_back(prefix + std::string(line));
    };
  }
  std::function<void(int)> exit() {
    return [this](int status) {
      std::lock_guard guard(mu);
      exits.push_back(status);
    };
  }
  std::vector<std::string> snapshotLines() {
    std::lock_guard guard(mu);
    return lines;
  }
  std::vector<int> snapshotExits() {
    std::lock_guard guard(mu);
    return exits;
  }
};

TEST(StopSignalHandler, WithNothingArmedLogsAndExitsAtOnce) {
  Recorder recorder;
  auto hook = std::make_shared<DaemonShutdownHook>();
  StopSignalHandler handler({hook, recorder.log(), recorder.log("final: "), recorder.exit()});
  EXPECT_FALSE(hook->stopBegan());

  handler(15);

  EXPECT_TRUE(hook->stopBegan()) << "a stop with nothing to finalise is a stop all the same";
  EXPECT_EQ(recorder.snapshotLines(), std::vector<std::string>{"signal 15 \u2014 clean stop"});
  EXPECT_EQ(recorder.snapshotExits(), std::vector<int>{0});
}

TEST(StopSignalHandler, FinalizesOnceThenExitsAndASecondSignalWhileFinalizingExitsAtOnce) {
  Recorder recorder;
  auto hook = std::make_shared<DaemonShutdownHook>();
  std::mutex gateMu;
  std::condition_variable gate;
  bool release = false;
  std::atomic<int> finalized = 0;
  std::atomic<bool> stopSeenWhileFinalizing = false;
  hook->arm([&] {
    stopSeenWhileFinalizing = hook->stopBegan();
    std::unique_lock lock(gateMu);
    gate.wait(lock, [&] { return release; });
    ++finalized;
  });
  StopSignalHandler handler({hook, recorder.log(), recorder.log("final: "), recorder.exit()});
  EXPECT_FALSE(hook->stopBegan()) << "armed is not stopping";

  handler(2);
  handler(15);  // arrives while the first is still finalising
  EXPECT_EQ(recorder.snapshotExits(), std::vector<int>{0});
  {
    std::lock_guard lock(gateMu);
    release = true;
  }
  gate.notify_all();
  ASSERT_TRUE(testing::waitForCondition([&] { return recorder.snapshotExits().size() == 2; }, 5s));

  EXPECT_EQ(finalized.load(), 1);
  EXPECT_TRUE(stopSeenWhileFinalizing) << "the loops see the stop while the media are finalised";
  EXPECT_EQ(recorder.snapshotLines(),
            (std::vector<std::string>{"signal 2 \u2014 clean stop, finalizing open media\u2026",
                                      "signal 15 \u2014 clean stop", "final: finalized; exiting"}));
  EXPECT_EQ(recorder.snapshotExits(), (std::vector<int>{0, 0}));
  EXPECT_FALSE(hook->take());
}

TEST(StopSignalHandler, AFinalizationThatThrowsStillEndsTheProcess) {
  Recorder recorder;
  auto hook = std::make_shared<DaemonShutdownHook>();
  hook->arm([] { throw std::runtime_error("disk gone"); });
  StopSignalHandler handler({hook, recorder.log(), recorder.log("final: "), recorder.exit()});

  handler(15);

  ASSERT_TRUE(testing::waitForCondition([&] { return recorder.snapshotExits().size() == 1; }, 5s));
  EXPECT_EQ(recorder.snapshotExits(), std::vector<int>{0});
  const auto lines = recorder.snapshotLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], "final: finalizing failed: disk gone");
  EXPECT_EQ(lines[2], "final: finalized; exiting");
}

}  // namespace
}  // namespace orlume::daemon
