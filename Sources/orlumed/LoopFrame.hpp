// What the daemon's background loops share beyond their driver: the batch a pass may run from
// the governor's verdict and headroom and the drain flag, the idle gate of the rebuild loops,
// the two pass shapes, and withWatchdog, which races one operation against a time limit.
// Stateless functions; any thread.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <thread>

#include "OrlumeCore/Governance/ResourceGovernor.hpp"
#include "OrlumeCore/Governance/Verdict.hpp"
#include "OrlumeCore/Governance/WorkClass.hpp"
#include "OrlumeCore/Jobs/JobWorker.hpp"
#include "orlumed/BackgroundLoop.hpp"
#include "orlumed/PassGate.hpp"

namespace orlume::daemon {

struct BatchSizing {
  int64_t throttleBatch = 1;  // T: the batch under throttle, the smallest proceed batch
  int64_t drainBatch = 1;     // D: the batch while draining, the largest proceed batch
};

// T + round(M × headroom) with M = D − T, halves away from zero, at least 1.
int64_t proceedBatch(const BatchSizing& sizing, double headroom);
// D while draining (unless postponed), T under throttle, the proceed batch under proceed, and 0
// under postpone.
int64_t passBatch(const BatchSizing& sizing, const Verdict& verdict, double headroom, bool draining);

// The governor a loop was given, or one over the machine's own load with the default budget.
std::shared_ptr<ResourceGovernor> loopGovernor(const std::function<std::shared_ptr<ResourceGovernor>()>& make);

// Open while draining, else when the user has been idle at least `thresholdSeconds`. The idle
// time is not read while draining.
bool idleGateOpen(const std::function<bool()>& isDraining, const std::function<double()>& idleSeconds,
                  double thresholdSeconds);

// What the batch pass of a job-driven loop needs.
struct BatchPassServices {
  WorkClass workClass = WorkClass::maintenance;
  BatchSizing sizing;
  std::function<ResourceGovernor::BatchPermit()> permitBatch;
  std::function<bool()> isDraining;
  // The loop's sweep and drain with the pass's batch; returns how many jobs ran. May throw.
  std::function<int64_t(int64_t batch, std::stop_token stop)> work;
  std::chrono::nanoseconds workInterval = std::chrono::seconds(2);
  std::chrono::nanoseconds idleInterval = std::chrono::seconds(15);
  // Optional, with nextDue: a pass the gate holds back reads nothing and sleeps the idle
  // interval; a pass whose work ran without throwing records nextDue() with it.
  PassGate* gate = nullptr;
  // The soonest wall-clock time at which the loop's jobs become due with time alone; may throw
  // (the gate then lets the next pass run).
  std::function<std::optional<int64_t>()> nextDue;
};

// The work of a job-driven pass: the sweep (one that throws counts as none swept), then a drain
// of up to `batch` jobs; `report` hears how many ran and were swept when at least one ran.
// Returns how many ran; a failing drain throws.
int64_t sweepThenDrain(const std::function<int64_t()>& sweep, JobWorker& worker, int64_t batch,
                       const std::function<void(int64_t ran, int64_t swept)>& report);

// One batch pass; returns the sleep before the next. A pass the gate holds back, or postpone: no
// work, the drain flag unread, the idle interval. Work that throws counts as no job run.
std::chrono::nanoseconds runBatchPass(const BatchPassServices& services, std::stop_token stop);

// What the idle-gated pass of a rebuild loop needs.
struct IdleGatedPassServices {
  double idleThresholdSeconds = 60;
  std::function<bool()> isDraining;
  std::function<double()> idleSeconds;
  std::function<Verdict()> permitMaintenance;
  std::function<void(std::stop_token stop)> work;  // may throw; the error is dropped
};

// One idle-gated pass: works only when the gate is open and the maintenance permit proceeds.
// Returns whether the work ran.
bool runIdleGatedPass(const IdleGatedPassServices& services, std::stop_token stop);

// Runs `operation` on a thread of its own against a limit of `duration` on the sleep's clock.
// Finishes first: its value (or its exception, rethrown; onTimeout is not called). The limit
// (or a stop of the caller) comes first: requests the operation's stop, calls onTimeout once,
// waits until the operation has ended and returns nothing. Whatever the operation returns or
// throws after that is dropped.
template <class T>
std::optional<T> withWatchdog(std::chrono::nanoseconds duration, const std::function<void()>& onTimeout,
                              const std::function<T(std::stop_token)>& operation, const LoopSleep& sleep,
                              std::stop_token caller = {}) {
  std::stop_source timer;
  std::optional<T> result;
  std::exception_ptr error;
  std::atomic<bool> finished = false;
  std::stop_callback callerStopped(caller, [&timer] { timer.request_stop(); });
  std::jthread worker([&](std::stop_token stop) {
    try {
      result.emplace(operation(stop));
    } catch (...) {
      error = std::current_exception();
    }
    finished = true;
    timer.request_stop();
  });
  sleep(duration, timer.get_token());
  const bool inTime = finished.load();
  if (!inTime) {
    worker.request_stop();
    if (onTimeout) onTimeout();
  }
  worker.join();
  if (!inTime) return std::nullopt;
  if (error) std::rethrow_exception(error);
  return result;
}

}  // namespace orlume::daemon
