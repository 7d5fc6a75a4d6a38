// An executor that runs nothing by itself: background work and main-thread work wait in queues
// until the test runs them, one by one or all, and delayed main-thread work waits for the test's
// clock. So a test decides exactly which load finishes first. The test thread runs everything;
// other threads (a sound server's callbacks) may queue work, so the queues are locked.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <utility>

#include "orlume/AppCore/AppExecutor.hpp"

namespace orlume::testing {

class ManualExecutor final : public app::AppExecutor {
 public:
  void inBackground(std::function<void()> work) override {
    std::lock_guard lock(mu_);
    background.push_back(std::move(work));
  }
  void onMain(std::function<void()> work) override {
    std::lock_guard lock(mu_);
    main.push_back(std::move(work));
  }
  void onMainAfter(int64_t delayMs, std::function<void()> work) override {
    std::lock_guard lock(mu_);
    delayed.emplace(std::make_pair(nowMs + delayMs, ++sequence), std::move(work));
  }

  // Runs the oldest background item (or the one at `index`); false when none waits.
  bool runBackground(size_t index = 0) {
    std::function<void()> work;
    {
      std::lock_guard lock(mu_);
      if (index >= background.size()) return false;
      work = std::move(background[index]);
      background.erase(background.begin() + static_cast<std::ptrdiff_t>(index));
    }
    work();
    return true;
  }
  // Runs the main-thread queue until it is empty.
  void runMain() {
    while (std::function<void()> work = take(main)) work();
  }
  // Runs everything queued, including what the work queues in turn (but nothing delayed).
  void drain() {
    while (true) {
      while (runBackground()) {
      }
      runMain();
      std::lock_guard lock(mu_);
      if (background.empty() && main.empty()) return;
    }
  }
  // Moves the clock on, running the delayed work that falls due in time order.
  void advanceMs(int64_t ms) {
    const int64_t until = nowMs + ms;
    while (true) {
      std::function<void()> work;
      {
        std::lock_guard lock(mu_);
        if (delayed.empty() || delayed.begin()->first.first > until) break;
        auto first = delayed.begin();
        nowMs = first->first.first;
        work = std::move(first->second);
        delayed.erase(first);
      }
      work();
    }
    std::lock_guard lock(mu_);
    nowMs = until;
  }

  // The queues; read them from the test thread only while no other thread queues work.
  std::deque<std::function<void()>> background;
  std::deque<std::function<void()>> main;
  std::map<std::pair<int64_t, uint64_t>, std::function<void()>> delayed;
  int64_t nowMs = 0;
  uint64_t sequence = 0;

 private:
  std::function<void()> take(std::deque<std::function<void()>>& queue) {
    std::lock_guard lock(mu_);
    if (queue.empty()) return {};
    std::function<void()> work = std::move(queue.front());
    queue.pop_front();
    return work;
  }

  std::mutex mu_;
};

}  // namespace orlume::testing
