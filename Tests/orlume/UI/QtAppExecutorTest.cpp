// The Qt executor: background work runs off the main thread, and what it hands back, delayed
// or not, runs on the main thread in the event loop.
#include "orlume/UI/QtAppExecutor.hpp"

#include <gtest/gtest.h>

#include <QThread>
#include <atomic>

#include "orlume/UI/QtTestApplication.hpp"

namespace orlume::app {
namespace {

using namespace std::chrono_literals;

TEST(QtAppExecutorTest, WorkHopsToTheBackgroundAndBackToTheMainThread) {
  QApplication& application = testing::qtTestApplication();
  auto executor = std::make_shared<QtAppExecutor>();
  std::atomic<bool> offMain = false;
  bool backOnMain = false;
  bool delayedOnMain = false;
  executor->inBackground([&, executor] {
    offMain = QThread::currentThread() != application.thread();
    executor->onMain([&] { backOnMain = QThread::currentThread() == application.thread(); });
    executor->onMainAfter(20, [&] { delayedOnMain = QThread::currentThread() == application.thread(); });
  });
  ASSERT_TRUE(testing::processEventsUntil([&] { return backOnMain && delayedOnMain; }, 5s));
  EXPECT_TRUE(offMain);
}

}  // namespace
}  // namespace orlume::app
