// A time budget for one phase of a capture cycle: the phase runs on a worker thread of its own
// and the caller waits at most the budget. The caller is never blocked past it; a phase that
// overruns keeps running on its worker, its late result dropped, so the operation must own
// (or share) everything it touches. Callable from any thread.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <type_traits>

#include "OrlumeCore/Common/WorkerDeadline.hpp"

namespace orlume {

// A phase ran past its budget. what() reads CaptureTimedOut(phase: "<phase>").
class CaptureTimedOut : public std::runtime_error {
 public:
  explicit CaptureTimedOut(std::string phase)
      : std::runtime_error("CaptureTimedOut(phase: \"" + phase + "\")"), phase_(std::move(phase)) {}
  const std::string& phase() const noexcept { return phase_; }

 private:
  std::string phase_;
};

// Runs `operation` (no arguments, returning a value) and returns its result, or rethrows its
// error, when it ends within `budgetNanos` (a negative budget counts as 0); throws
// CaptureTimedOut naming `phase` otherwise. Throws std::system_error when no worker can start.
template <class Operation>
std::invoke_result_t<Operation&> withPhaseTimeout(int64_t budgetNanos, const std::string& phase,
                                                  Operation operation) {
  auto result = runWithDeadline(std::chrono::nanoseconds(budgetNanos),
                                [operation = std::move(operation)](std::stop_token) mutable { return operation(); });
  if (!result) throw CaptureTimedOut(phase);
  return std::move(*result);
}

}  // namespace orlume
