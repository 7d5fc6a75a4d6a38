// An executor that runs nothing by itself: background work and main-thread work wait in queues
// until the test runs them, one by one or all, and delayed main-thread work waits for the test's
// clock. So a test decides exactly which load finishes first. Single-threaded.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <utility>

#include "orlume/AppCore/AppExecutor.hpp"

namespace orlume::testing {

class ManualExecutor final : public app::AppExecutor {
 public:
  void inBackground(std::function<void()> work) override { background.push_back(std::move(work)); }
  void onMain(std::function<void()> work) override { main.push_back(std::move(work)); }
  void onMainAfter(int64_t delayMs, std::function<void()> work) override {
    delayed.emplace(std::make_pair(nowMs + delayMs, ++sequence), std::move(work));
  }

  // Runs the oldest background item (or the one at `index`); false when none waits.
  bool runBackground(size_t index = 0) {
    if (index >= background.size()) return false;
    std::function<void()> work = std::move(background[index]);
    background.erase(background.begin() + static_cast<std::ptrdiff_t>(index));
    work();
    return true;
  }
  // Runs the main-thread queue until it is empty.
  void runMain() {
    while (!main.empty()) {
      std::function<void()> work = std::move(main.front());
      main.pop_front();
      work();
    }
  }
  // Runs everything queued, including what the work queues in turn (but nothing delayed).
  void drain() {
    while (!background.empty() || !main.empty()) {
      while (runBackground()) {
      }
      runMain();
    }
  }
  // Moves the clock on, running the delayed work that falls due in time order.
  void advanceMs(int64_t ms) {
    const int64_t until = nowMs + ms;
    while (!delayed.empty() && delayed.begin()->first.first <= until) {
      auto first = delayed.begin();
      nowMs = first->first.first;
      std::function<void()> work = std::move(first->second);
      delayed.erase(first);
      work();
    }
    nowMs = until;
  }

  std::deque<std::function<void()>> background;
  std::deque<std::function<void()>> main;
  std::map<std::pair<int64_t, uint64_t>, std::function<void()>> delayed;
  int64_t nowMs = 0;
  uint64_t sequence = 0;
};

}  // namespace orlume::testing
