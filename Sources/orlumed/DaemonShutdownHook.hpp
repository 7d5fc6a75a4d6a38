// What a clean stop must run before the process exits: armed once the capture engine exists,
// taken by the first stop signal. Thread-safe: take() reads and clears under the lock, so
// exactly one signal gets the finalisation. Once a stop signal took it, stopBegan() holds for the
// rest of the process, so that no loop starts anything (a restart least of all) while the
// process winds down.
#pragma once

#include <functional>
#include <mutex>

namespace orlume::daemon {

class DaemonShutdownHook {
 public:
  using Finalize = std::function<void()>;

  DaemonShutdownHook() = default;
  DaemonShutdownHook(const DaemonShutdownHook&) = delete;
  DaemonShutdownHook& operator=(const DaemonShutdownHook&) = delete;

  // Sets the operation, replacing one not yet taken.
  void arm(Finalize finalize);
  // The armed operation, cleared; empty when nothing was armed or it was already taken. Marks the
  // stop as begun either way.
  Finalize take();
  bool stopBegan() const;

 private:
  mutable std::mutex lock_;
  Finalize finalize_;        // guarded by lock_
  bool stopBegan_ = false;   // guarded by lock_
};

}  // namespace orlume::daemon
