// Whether the foreground display was excluded (blocked application or focused password field)
// in the last finished capture cycle: written by the cycle, read every second by the audio
// supervisor. Thread-safe; the lock is held only for the single read or write.
#pragma once

#include <mutex>

namespace orlume {

class PrivacyLatch {
 public:
  bool isExcluded() const {
    std::lock_guard lock(lock_);
    return excluded_;
  }
  void setExcluded(bool excluded) {
    std::lock_guard lock(lock_);
    excluded_ = excluded;
  }

 private:
  mutable std::mutex lock_;
  bool excluded_ = false;  // guarded by lock_
};

}  // namespace orlume
