// The clock that keeps counting while the computer sleeps (CLOCK_BOOTTIME), and a sleep on it
// that a stop request ends at once. Background loops sleep on it, so a pass that was due during
// a suspend runs right after resume instead of a whole interval later. Stateless; any thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <stop_token>

namespace orlume {

class ContinuousClock {
 public:
  ContinuousClock() = delete;

  // Nanoseconds since boot, suspended time included.
  static int64_t nowNanos() noexcept;

  // Returns when `duration` has passed on this clock, or as soon as `stop` is requested
  // (also when it was requested before the call). A duration of zero or less returns at once.
  // Never throws: should the kernel refuse the timer, it falls back to a steady-clock wait.
  static void sleepFor(std::chrono::nanoseconds duration, std::stop_token stop);
};

}  // namespace orlume
