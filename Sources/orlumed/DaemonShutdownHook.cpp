#include "orlumed/DaemonShutdownHook.hpp"

#include <utility>

namespace orlume::daemon {

void DaemonShutdownHook::arm(Finalize finalize) {
  std::lock_guard guard(lock_);
  finalize_ = std::move(finalize);
}

DaemonShutdownHook::Finalize DaemonShutdownHook::take() {
  std::lock_guard guard(lock_);
  stopBegan_ = true;
  return std::exchange(finalize_, nullptr);
}

bool DaemonShutdownHook::stopBegan() const {
  std::lock_guard guard(lock_);
  return stopBegan_;
}

}  // namespace orlume::daemon
