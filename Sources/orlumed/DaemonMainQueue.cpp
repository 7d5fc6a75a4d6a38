#include "orlumed/DaemonMainQueue.hpp"

#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "OrlumeCore/Common/ContinuousClock.hpp"

namespace orlume::daemon {

namespace {

sigset_t stopSignals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGINT);
  return set;
}

}  // namespace

void blockStopSignals() {
  const sigset_t set = stopSignals();
  if (const int error = ::pthread_sigmask(SIG_BLOCK, &set, nullptr); error != 0) {
    throw std::system_error(error, std::generic_category(), "cannot block SIGTERM and SIGINT");
  }
  ::signal(SIGPIPE, SIG_IGN);
}

DaemonMainQueue::DaemonMainQueue(Handlers handlers) : handlers_(std::move(handlers)) {
  const sigset_t set = stopSignals();
  signalFd_ = ::signalfd(-1, &set, SFD_CLOEXEC | SFD_NONBLOCK);
  if (signalFd_ < 0) throw std::system_error(errno, std::generic_category(), "signalfd");
  wakeFd_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (wakeFd_ < 0) {
    const int error = errno;
    ::close(signalFd_);
    throw std::system_error(error, std::generic_category(), "eventfd");
  }
  thread_ = std::jthread([this](std::stop_token stop) { serve(stop); });
}

DaemonMainQueue::~DaemonMainQueue() {
  thread_.request_stop();
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(wakeFd_, &one, sizeof one);
  if (thread_.joinable()) thread_.join();
  ::close(signalFd_);
  ::close(wakeFd_);
}

void DaemonMainQueue::serve(std::stop_token stop) {
  ::pthread_setname_np(::pthread_self(), "orlumed-main");
  const int64_t interval = handlers_.heartbeatInterval.count();
  int64_t nextBeat = ContinuousClock::nowNanos() + interval;
  while (!stop.stop_requested()) {
    const int64_t remaining = nextBeat - ContinuousClock::nowNanos();
    if (remaining <= 0) {
      if (handlers_.heartbeat) handlers_.heartbeat();
      nextBeat += interval;
      // After a long suspend, one beat rather than a burst of the missed ones.
      if (nextBeat <= ContinuousClock::nowNanos()) nextBeat = ContinuousClock::nowNanos() + interval;
      continue;
    }
    pollfd fds[2] = {{signalFd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    const int timeoutMs = static_cast<int>((remaining + 999'999) / 1'000'000);
    if (::poll(fds, 2, timeoutMs) <= 0) continue;
    if ((fds[0].revents & POLLIN) == 0) continue;
    signalfd_siginfo info{};
    while (::read(signalFd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
      if (handlers_.stopSignal) handlers_.stopSignal(static_cast<int>(info.ssi_signo));
    }
  }
}

}  // namespace orlume::daemon
