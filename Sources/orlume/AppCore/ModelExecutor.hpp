// Where the app's view models run their work: blocking reads and actions on a worker, results
// and timer ticks on the main (GUI) thread. The app gives Qt-backed functions; tests give
// queues they drain by hand and timers they fire themselves. Every function may be called from
// the main thread only.
#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace orlume::app {

// Cancels what it stands for when destroyed (a repeating timer, an observer registration).
class ScheduledWork {
 public:
  ScheduledWork() = default;
  virtual ~ScheduledWork() = default;
  ScheduledWork(const ScheduledWork&) = delete;
  ScheduledWork& operator=(const ScheduledWork&) = delete;
};

struct ModelExecutor {
  using Task = std::function<void()>;
  // Runs the task on a worker thread, some time later.
  std::function<void(Task)> background;
  // Runs the task on the main thread, after the current event (safe from any thread).
  std::function<void(Task)> main;
  // Runs the task on the main thread every interval until the handle is destroyed.
  std::function<std::unique_ptr<ScheduledWork>(std::chrono::milliseconds interval, Task)> every;
  // Runs the task once on the main thread after the delay; it cannot be cancelled.
  std::function<void(std::chrono::milliseconds delay, Task)> after;
  // Runs the task on the main thread each time the app becomes the active one, until the handle
  // is destroyed.
  std::function<std::unique_ptr<ScheduledWork>(Task)> onAppActivated;
};

}  // namespace orlume::app
