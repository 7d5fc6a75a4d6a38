// The start time of the running capture cycle, shared between the run loop (which marks the
// cycle's start and end) and the audio supervisor's stall watchdog (which reports a hung cycle
// once). Thread-safe; the lock is held only for the reads and writes of these fields.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>

namespace orlume {

class CycleLiveness {
 public:
  void cycleStarted(int64_t nowNanos) {
    std::lock_guard lock(lock_);
    inProgressSince_ = nowNanos;
  }
  // Also re-arms the report for the next hung cycle.
  void cycleEnded() {
    std::lock_guard lock(lock_);
    inProgressSince_.reset();
    stallLogged_ = false;
  }
  // The running cycle's age when it has run at least `thresholdNanos` and was not reported
  // yet; marks it reported. Nothing otherwise.
  std::optional<int64_t> claimStallReport(int64_t nowNanos, int64_t thresholdNanos) {
    std::lock_guard lock(lock_);
    if (!inProgressSince_ || stallLogged_) return std::nullopt;
    const int64_t elapsed = nowNanos - *inProgressSince_;
    if (elapsed < thresholdNanos) return std::nullopt;
    stallLogged_ = true;
    return elapsed;
  }
  std::optional<int64_t> inProgressSince() const {
    std::lock_guard lock(lock_);
    return inProgressSince_;
  }

 private:
  mutable std::mutex lock_;
  std::optional<int64_t> inProgressSince_;  // guarded by lock_
  bool stallLogged_ = false;                // guarded by lock_
};

}  // namespace orlume
