// A time budget for one phase of a capture cycle: the phase runs on a worker thread of its own
// and the caller waits at most the budget. The caller is never blocked past it; a phase that
// overruns keeps running on its worker, its late result dropped, so the operation must own
// (or share) everything it touches. Callable from any thread.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <type_traits>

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
  using Result = std::invoke_result_t<Operation&>;
  struct Shared {
    std::mutex mu;
    std::condition_variable ended;
    bool done = false;                // guarded by mu
    std::optional<Result> value;      // guarded by mu
    std::exception_ptr error;         // guarded by mu
  };
  auto shared = std::make_shared<Shared>();
  std::thread([shared, operation = std::move(operation)]() mutable {
    std::optional<Result> value;
    std::exception_ptr error;
    try {
      value.emplace(operation());
    } catch (...) {
      error = std::current_exception();
    }
    {
      std::lock_guard lock(shared->mu);
      shared->value = std::move(value);
      shared->error = error;
      shared->done = true;
    }
    shared->ended.notify_all();
  }).detach();

  std::unique_lock lock(shared->mu);
  const auto budget = std::chrono::nanoseconds(budgetNanos < 0 ? 0 : budgetNanos);
  if (!shared->ended.wait_for(lock, budget, [&] { return shared->done; })) throw CaptureTimedOut(phase);
  if (shared->error) std::rethrow_exception(shared->error);
  return std::move(*shared->value);
}

}  // namespace orlume
