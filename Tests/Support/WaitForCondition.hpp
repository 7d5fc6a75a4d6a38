// Polls a condition until it holds or a deadline passes, instead of sleeping a fixed time.
#pragma once

#include <chrono>
#include <thread>

namespace orlume::testing {

template <class Predicate>
bool waitForCondition(Predicate&& holds, std::chrono::milliseconds timeout,
                      std::chrono::milliseconds interval = std::chrono::milliseconds(20)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (true) {
    if (holds()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(interval);
  }
}

}  // namespace orlume::testing
