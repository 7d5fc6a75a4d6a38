// Runs one operation on a worker thread of its own and waits for it at most a time budget. The
// caller is never blocked past the budget; an operation that overruns is asked to stop through
// its stop token and keeps running on its worker until it ends, its late result dropped, so it
// must own (or share) everything it touches. Callable from any thread.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>
#include <type_traits>

namespace orlume {

// The value of `operation(stopToken)`, or its error rethrown, when it ends within `budget` (a
// negative budget counts as 0); nothing otherwise, after a stop was requested on the token.
// Throws std::system_error when no worker can start.
template <class Operation>
std::optional<std::invoke_result_t<Operation&, std::stop_token>> runWithDeadline(std::chrono::nanoseconds budget,
                                                                               Operation operation) {
  using Result = std::invoke_result_t<Operation&, std::stop_token>;
  struct Shared {
    std::mutex mu;
    std::condition_variable ended;
    bool done = false;            // guarded by mu
    std::optional<Result> value;  // guarded by mu
    std::exception_ptr error;     // guarded by mu
  };
  auto shared = std::make_shared<Shared>();
  std::stop_source stop;
  std::thread([shared, operation = std::move(operation), token = stop.get_token()]() mutable {
    std::optional<Result> value;
    std::exception_ptr error;
    try {
      value.emplace(operation(token));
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
  if (!shared->ended.wait_for(lock, std::max(budget, std::chrono::nanoseconds(0)), [&] { return shared->done; })) {
    stop.request_stop();
    return std::nullopt;
  }
  if (shared->error) std::rethrow_exception(shared->error);
  return std::move(shared->value);
}

}  // namespace orlume
