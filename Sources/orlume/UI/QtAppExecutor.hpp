// The app's executor on Qt: background work on the global thread pool, main-thread work queued
// to the application object's event loop. Callable from any thread once the QApplication
// exists.
#pragma once

#include "orlume/AppCore/AppExecutor.hpp"

namespace orlume::app {

class QtAppExecutor final : public AppExecutor {
 public:
  void inBackground(std::function<void()> work) override;
  void onMain(std::function<void()> work) override;
  void onMainAfter(int64_t delayMs, std::function<void()> work) override;
};

}  // namespace orlume::app
