// An executor for view-model tests that runs nothing by itself: worker and main-thread tasks
// wait in queues until the test runs them (in order, or one picked out to overtake the others),
// repeating timers tick when the test fires them, delayed tasks run when the test moves its
// millisecond clock, and the app "becomes active" when the test says so. Single-threaded.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <vector>

#include "orlume/AppCore/ModelExecutor.hpp"

namespace orlume::testing {

class ManualExecutor {
 public:
  using Task = std::function<void()>;

  app::ModelExecutor executor() {
    return app::ModelExecutor{
        .background = [this](Task task) { background_.push_back(std::move(task)); },
        .main = [this](Task task) { main_.push_back(std::move(task)); },
        .every = [this](std::chrono::milliseconds, Task task) -> std::unique_ptr<app::ScheduledWork> {
          return std::make_unique<Registration>(timers_, std::move(task));
        },
        .after =
            [this](std::chrono::milliseconds delay, Task task) {
              delayed_.push_back({nowMs_ + delay.count(), std::move(task)});
            },
        .onAppActivated = [this](Task task) -> std::unique_ptr<app::ScheduledWork> {
          return std::make_unique<Registration>(activations_, std::move(task));
        }};
  }

  size_t pendingBackground() const { return background_.size(); }
  size_t pendingMain() const { return main_.size(); }
  size_t liveTimers() const { return timers_->size(); }
  size_t liveActivationWatches() const { return activations_->size(); }

  // Runs the worker task at `index`, which may queue main-thread work.
  void runBackground(size_t index = 0) {
    Task task = std::move(background_.at(index));
    background_.erase(background_.begin() + static_cast<std::ptrdiff_t>(index));
    task();
  }
  void runMain(size_t index = 0) {
    Task task = std::move(main_.at(index));
    main_.erase(main_.begin() + static_cast<std::ptrdiff_t>(index));
    task();
  }
  // Everything queued, and what that queues, until both queues are empty.
  void drain() {
    while (!background_.empty() || !main_.empty()) {
      if (!background_.empty()) runBackground();
      else runMain();
    }
  }

  void fireTimers() {
    const auto copy = *timers_;
    for (const auto& entry : copy) entry->task();
  }
  void activateApp() {
    const auto copy = *activations_;
    for (const auto& entry : copy) entry->task();
  }

  // Moves the clock of the delayed tasks and runs those that fall due, in due order.
  void advanceMs(int64_t ms) {
    nowMs_ += ms;
    for (;;) {
      auto due = std::find_if(delayed_.begin(), delayed_.end(), [&](const Delayed& d) { return d.dueMs <= nowMs_; });
      if (due == delayed_.end()) return;
      for (auto it = due; it != delayed_.end(); ++it) {
        if (it->dueMs <= nowMs_ && it->dueMs < due->dueMs) due = it;
      }
      Task task = std::move(due->task);
      delayed_.erase(due);
      task();
    }
  }
  size_t pendingDelayed() const { return delayed_.size(); }

 private:
  struct Entry {
    Task task;
  };
  using Entries = std::vector<std::shared_ptr<Entry>>;

  class Registration final : public app::ScheduledWork {
   public:
    Registration(std::shared_ptr<Entries> entries, Task task)
        : entries_(std::move(entries)), entry_(std::make_shared<Entry>(Entry{std::move(task)})) {
      entries_->push_back(entry_);
    }
    ~Registration() override { std::erase(*entries_, entry_); }

   private:
    std::shared_ptr<Entries> entries_;
    std::shared_ptr<Entry> entry_;
  };

  struct Delayed {
    int64_t dueMs;
    Task task;
  };

  std::deque<Task> background_;
  std::deque<Task> main_;
  std::shared_ptr<Entries> timers_ = std::make_shared<Entries>();
  std::shared_ptr<Entries> activations_ = std::make_shared<Entries>();
  std::vector<Delayed> delayed_;
  int64_t nowMs_ = 0;
};

}  // namespace orlume::testing
