// Cancellable main-thread tasks of the app's view models: the model keeps each kind of work (a
// debounce, a search, a fetch) in one slot, starting a new one cancels the one before, and the
// work tests its handle after every wait, so a stale result never lands. Handles are shared
// flags: copies see one cancellation; cancelling is safe from any thread.
#pragma once

#include <atomic>
#include <memory>

namespace orlume::app {

class TaskHandle {
 public:
  TaskHandle() : flag_(std::make_shared<std::atomic<bool>>(false)) {}

  void cancel() const noexcept { flag_->store(true); }
  bool isCancelled() const noexcept { return flag_->load(); }

 private:
  std::shared_ptr<std::atomic<bool>> flag_;
};

class TaskSlot {
 public:
  // An empty slot holds an already-cancelled handle: nothing is pending.
  TaskSlot() { current_.cancel(); }

  TaskHandle start() {
    cancel();
    current_ = TaskHandle();
    return current_;
  }
  void cancel() const noexcept { current_.cancel(); }
  bool isPending() const noexcept { return !current_.isCancelled(); }

 private:
  TaskHandle current_;
};

}  // namespace orlume::app
