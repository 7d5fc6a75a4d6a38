#include "OrlumeCore/Search/MCPStdioHost.hpp"

#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <stop_token>
#include <thread>

#include "OrlumeCore/Storage/CaptureClock.hpp"

namespace orlume {

namespace {

constexpr int64_t kNanosPerSecond = 1'000'000'000;

bool isBlank(std::string_view line) {
  return line.find_first_not_of(" \t\r\n\v\f") == std::string_view::npos;
}

}  // namespace

MCPStdioHost::MCPStdioHost(const MCPDispatcher& dispatcher, Log log, Options options)
    : dispatcher_(dispatcher), log_(std::move(log)), options_(std::move(options)) {
  if (!options_.monotonicNow) options_.monotonicNow = [] { return CaptureClock::monotonicNanosNow(); };
  if (!options_.parentGone) options_.parentGone = parentWatch();
  if (!options_.exitProcess) {
    options_.exitProcess = [] {
      std::fflush(stdout);
      std::fflush(stderr);
      std::_Exit(0);
    };
  }
}

std::function<bool()> MCPStdioHost::parentWatch() {
  return [parent = ::getppid()] { return ::getppid() != parent; };
}

int64_t MCPStdioHost::idleLimitFrom(const std::optional<std::string>& text) {
  if (!text || text->empty()) return defaultIdleSeconds;
  std::string_view digits = *text;
  const bool negative = digits.front() == '-';
  if (digits.front() == '+' || digits.front() == '-') digits.remove_prefix(1);
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string_view::npos) return defaultIdleSeconds;
  int64_t value = 0;
  for (const char digit : digits) {
    if (value > (std::numeric_limits<int64_t>::max() - (digit - '0')) / 10) {
      return negative ? std::numeric_limits<int64_t>::min() : std::numeric_limits<int64_t>::max();
    }
    value = value * 10 + (digit - '0');
  }
  return negative ? -value : value;
}

std::optional<std::string> MCPStdioHost::shutdownReason(const ActivityClock& activity) const {
  if (options_.parentGone()) return "parent exited (orphaned) — shutting down";
  const int64_t idle = options_.monotonicNow() - activity.last();
  const int64_t limit = options_.idleLimitSeconds;
  // A limit too large for nanoseconds is never reached.
  const bool expired = limit < 0 || (limit <= std::numeric_limits<int64_t>::max() / kNanosPerSecond &&
                                     idle > limit * kNanosPerSecond);
  if (expired) return "idle " + std::to_string(limit) + "s with no request — shutting down";
  return std::nullopt;
}

void MCPStdioHost::run(std::istream& in, const WriteLine& write) {
  ActivityClock activity(options_.monotonicNow());
  std::mutex mutex;
  std::condition_variable_any wake;
  std::jthread watchdog([&](std::stop_token stop) {
    std::unique_lock lock(mutex);
    while (!stop.stop_requested()) {
      if (wake.wait_for(lock, stop, options_.checkPeriod, [] { return false; }) || stop.stop_requested()) return;
      if (const std::optional<std::string> reason = shutdownReason(activity)) {
        log_(*reason);
        options_.exitProcess();
        return;
      }
    }
  });

  std::string line;
  while (std::getline(in, line)) {
    if (isBlank(line)) continue;
    activity.touch(options_.monotonicNow());
    if (const std::optional<std::string> reply = dispatcher_.handle(line)) write(*reply);
  }
  if (in.bad()) throw std::runtime_error("reading standard input failed");
  log_("stdin closed — exiting");
}

}  // namespace orlume
