#include "OrlumeCore/Storage/CaptureClock.hpp"

#include <ctime>
#include <fstream>
#include <limits>
#include <string>

namespace orlume {

namespace {

// The kernel's boot time from the "btime" line of /proc/stat; 0 when it cannot be read.
int64_t readBootTime() {
  std::ifstream stat("/proc/stat");
  std::string key;
  while (stat >> key) {
    if (key == "btime") {
      long long seconds = -1;
      if (!(stat >> seconds) || seconds < 0) return 0;
      return static_cast<int64_t>(seconds);
    }
    stat.ignore(std::numeric_limits<std::streamsize>::max(), '\n');
  }
  return 0;
}

}  // namespace

TimeZone TimeZone::current() {
  return TimeZone([](int64_t unixSeconds) -> int64_t {
    const time_t t = static_cast<time_t>(unixSeconds);
    struct tm local {};
    if (localtime_r(&t, &local) == nullptr) return 0;
    return static_cast<int64_t>(local.tm_gmtoff);
  });
}

TimeZone TimeZone::fixed(int64_t offsetSeconds) {
  return TimeZone([offsetSeconds](int64_t) { return offsetSeconds; });
}

int64_t CaptureClock::monotonicNanosNow() {
  struct timespec ts {};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

int64_t CaptureClock::wallclockNanosNow() {
  struct timespec ts {};
  clock_gettime(CLOCK_REALTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

CaptureInstant CaptureClock::now(const TimeZone& timeZone, Date date) {
  const int64_t wallclock = date.time_since_epoch().count();
  // Floor division, so that an instant just before 1970 belongs to second -1.
  int64_t seconds = wallclock / 1'000'000'000;
  if (wallclock % 1'000'000'000 < 0) --seconds;
  return CaptureInstant{wallclock, monotonicNanosNow(), timeZone.offsetSeconds(seconds), bootSession()};
}

CaptureInstant CaptureClock::now() {
  return now(TimeZone::current(), Date(std::chrono::nanoseconds(wallclockNanosNow())));
}

int64_t CaptureClock::bootSession() {
  static const int64_t cached = readBootTime();  // thread-safe one-time initialisation
  return cached;
}

}  // namespace orlume
