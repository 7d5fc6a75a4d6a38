// Serves the assistant tools to the program that started this process, over its standard input
// and output: one JSON-RPC message per line in, one reply per line out, strictly in order. A
// watchdog ends the process when the parent that started it has gone or when no request has come
// for the idle limit, so a forgotten server does not keep the database open. Nothing but replies
// reaches the output; log lines go to the given log (standard error).
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <istream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "OrlumeCore/Search/MCPDispatcher.hpp"

namespace orlume {

// The monotonic instant of the last request line; written by the line loop, read by the watchdog.
class ActivityClock {
 public:
  explicit ActivityClock(int64_t start) : last_(start) {}
  void touch(int64_t now) {
    std::lock_guard lock(mutex_);
    last_ = now;
  }
  int64_t last() const {
    std::lock_guard lock(mutex_);
    return last_;
  }

 private:
  mutable std::mutex mutex_;
  int64_t last_;
};

class MCPStdioHost {
 public:
  static constexpr int64_t defaultIdleSeconds = 600;
  static constexpr std::chrono::seconds defaultCheckPeriod{30};

  // One message without prefix or line break; each call must write one whole line.
  using Log = std::function<void(std::string_view)>;
  // One reply line without its line break; the writer adds it and writes the line at once.
  using WriteLine = std::function<void(std::string_view)>;

  struct Options {
    // Seconds without a request after which the host ends; 0 or below ends it at the first check.
    int64_t idleLimitSeconds = defaultIdleSeconds;
    std::chrono::milliseconds checkPeriod = defaultCheckPeriod;
    // Monotonic nanoseconds; defaults to the system's monotonic clock.
    std::function<int64_t()> monotonicNow{};
    // Whether the process that started this one has gone; defaults to parentWatch() made when
    // the host is built.
    std::function<bool()> parentGone{};
    // Ends the process with status 0; defaults to flushing the standard streams and leaving at
    // once, also in the middle of a request (the database is only read).
    std::function<void()> exitProcess{};
  };

  MCPStdioHost(const MCPDispatcher& dispatcher, Log log, Options options);

  // Whether the parent of this process has changed since this call: an orphan is adopted by init
  // or by a subreaper, whatever that one's pid, so the parent's id is compared and not tested
  // for 1. Make it as early as possible, before the parent could have gone.
  static std::function<bool()> parentWatch();

  // The idle limit from the text of ORLUME_MCP_IDLE_SECONDS: an optional sign and decimal
  // digits; absent, empty or anything else is the default. Values beyond 64 bits saturate.
  static int64_t idleLimitFrom(const std::optional<std::string>& text);

  // Answers the lines of `in` until it ends, with the watchdog running meanwhile. Empty and blank
  // lines are skipped without counting as activity. Returns after logging "stdin closed —
  // exiting"; throws std::runtime_error when reading fails.
  void run(std::istream& in, const WriteLine& write);

  // What one check of the watchdog finds: the log line of the reason to shut down (the parent
  // gone first, then the idle limit passed), or nothing.
  std::optional<std::string> shutdownReason(const ActivityClock& activity) const;

 private:

  const MCPDispatcher& dispatcher_;
  Log log_;
  Options options_;
};

}  // namespace orlume
