#include "OrlumeCore/Common/ContinuousClock.hpp"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>

namespace orlume {

namespace {

// Closes a descriptor when it goes out of scope.
struct Descriptor {
  int fd = -1;
  explicit Descriptor(int value) : fd(value) {}
  ~Descriptor() {
    if (fd >= 0) ::close(fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
};

void steadyWait(std::chrono::nanoseconds duration, std::stop_token stop) {
  std::mutex mu;
  std::condition_variable_any wake;
  std::unique_lock lock(mu);
  wake.wait_for(lock, stop, duration, [] { return false; });
}

}  // namespace

int64_t ContinuousClock::nowNanos() noexcept {
  timespec ts{};
  ::clock_gettime(CLOCK_BOOTTIME, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1'000'000'000 + ts.tv_nsec;
}

void ContinuousClock::sleepFor(std::chrono::nanoseconds duration, std::stop_token stop) {
  if (duration.count() <= 0 || stop.stop_requested()) return;
  Descriptor timer(::timerfd_create(CLOCK_BOOTTIME, TFD_CLOEXEC));
  Descriptor wakeup(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (timer.fd < 0 || wakeup.fd < 0) return steadyWait(duration, stop);

  const int64_t deadline = nowNanos() + duration.count();
  itimerspec spec{};
  spec.it_value.tv_sec = static_cast<time_t>(deadline / 1'000'000'000);
  spec.it_value.tv_nsec = static_cast<long>(deadline % 1'000'000'000);
  if (::timerfd_settime(timer.fd, TFD_TIMER_ABSTIME, &spec, nullptr) != 0) return steadyWait(duration, stop);

  const int wakeFd = wakeup.fd;
  std::stop_callback onStop(stop, [wakeFd] {
    const uint64_t one = 1;
    [[maybe_unused]] const ssize_t written = ::write(wakeFd, &one, sizeof one);
  });
  pollfd fds[2] = {{timer.fd, POLLIN, 0}, {wakeup.fd, POLLIN, 0}};
  while (true) {
    const int ready = ::poll(fds, 2, -1);
    if (ready > 0) return;  // the timer expired or a stop was requested
    if (ready < 0 && errno != EINTR) return;
  }
}

}  // namespace orlume
