// The one driver of the daemon's background loops. A loop is a name, a cadence and a step: the
// driver runs it on a thread of its own (named after the loop), runs its start-up, then a pass
// at once and one after each sleep, until its stop is requested. A step says how long to sleep
// before the next pass (the cadence unless it asks otherwise); a step that throws is logged
// only by the step itself and counts as a pass that asked for the cadence. A loop with a pass
// limit runs each pass under withWatchdog: an overrun is logged and abandoned, and the step is
// asked to stop through its stop token.
// LoopGroup owns running loops in start order and stops them in reverse. Thread-safe.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>

#include "orlumed/DaemonLog.hpp"

namespace orlume::daemon {

// Waits `duration` or until `stop` is requested; never throws.
using LoopSleep = std::function<void(std::chrono::nanoseconds duration, std::stop_token stop)>;

struct LoopSpec {
  // One pass; returns the sleep before the next one, nothing for the cadence.
  using Step = std::function<std::optional<std::chrono::nanoseconds>(std::stop_token stop)>;
  // Builds the loop's objects and logs its ready line; false ends the loop before any pass
  // (a loop that its configuration switches off). Runs on the loop's thread.
  using SetUp = std::function<bool(std::stop_token stop)>;

  std::string name{};                  // "readiness", "liveness", ...; the thread name
  std::chrono::nanoseconds cadence{};  // the sleep after a pass that names none
  SetUp setUp{};                       // may be empty
  Step step{};
  std::optional<std::chrono::nanoseconds> passLimit{};  // none: passes run unwatched
};

// Runs `spec` on the calling thread until `stop`: set-up, then passes and sleeps. `log` hears
// only about abandoned passes.
void runLoop(const LoopSpec& spec, const LoopSleep& sleep, const Log& log, std::stop_token stop);

class LoopGroup {
 public:
  explicit LoopGroup(LoopSleep sleep, Log log) : sleep_(std::move(sleep)), log_(std::move(log)) {}
  // Stops every loop, last started first.
  ~LoopGroup() { stopAll(); }
  LoopGroup(const LoopGroup&) = delete;
  LoopGroup& operator=(const LoopGroup&) = delete;

  void start(LoopSpec spec);
  void stopAll();
  // Names in start order.
  std::vector<std::string> names() const;

 private:
  struct Running {
    std::string name;
    std::jthread thread;
  };
  const LoopSleep sleep_;
  const Log log_;
  mutable std::mutex mu_;
  std::vector<std::unique_ptr<Running>> loops_;  // guarded by mu_; start order
};

}  // namespace orlume::daemon
