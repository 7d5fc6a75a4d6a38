// The capture clock: one instant = wall clock, monotonic clock, time-zone offset and boot
// session, taken together. Thread-safe; the boot session is read once per process.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

namespace orlume {

struct CaptureInstant {
  int64_t wallclockNanos = 0;   // since 1970-01-01 00:00 UTC
  int64_t monotonicNanos = 0;   // CLOCK_MONOTONIC: stands still while the machine sleeps
  int64_t tzOffsetSeconds = 0;  // east of GMT, at that date
  int64_t bootSession = 0;      // the kernel's boot time in whole seconds, 0 when unknown

  auto operator<=>(const CaptureInstant&) const = default;
};

// A time zone as the clock needs it: its offset from GMT at a given moment.
class TimeZone {
 public:
  using OffsetAt = std::function<int64_t(int64_t unixSeconds)>;

  // The process's local zone (TZ / /etc/localtime), daylight saving included.
  static TimeZone current();
  static TimeZone fixed(int64_t offsetSeconds);

  int64_t offsetSeconds(int64_t unixSeconds) const { return offsetAt_(unixSeconds); }

 private:
  explicit TimeZone(OffsetAt offsetAt) : offsetAt_(std::move(offsetAt)) {}
  OffsetAt offsetAt_;
};

class CaptureClock {
 public:
  using Date = std::chrono::time_point<std::chrono::system_clock, std::chrono::nanoseconds>;

  // An instant for `date` in `timeZone`. The monotonic part is always the present reading.
  static CaptureInstant now(const TimeZone& timeZone, Date date);
  // The present instant in the local zone.
  static CaptureInstant now();
  // Wall-clock nanoseconds of the present instant: the default clock of queues and loops.
  static int64_t wallclockNanosNow();
  static int64_t monotonicNanosNow();

  // The cached boot session of this process.
  static int64_t bootSession();
};

}  // namespace orlume
