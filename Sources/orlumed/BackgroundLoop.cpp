#include "orlumed/BackgroundLoop.hpp"

#include <pthread.h>

#include <cstdint>
#include <exception>
#include <string>

#include "orlumed/LoopFrame.hpp"

namespace orlume::daemon {

namespace {

std::optional<std::chrono::nanoseconds> guardedStep(const LoopSpec& spec, std::stop_token stop) {
  try {
    return spec.step(stop);
  } catch (...) {
    // A failing pass never ends its loop; the step logs what it wants to be known.
    return std::nullopt;
  }
}

}  // namespace

void runLoop(const LoopSpec& spec, const LoopSleep& sleep, const Log& log, std::stop_token stop) {
  if (spec.setUp) {
    bool running = false;
    try {
      running = spec.setUp(stop);
    } catch (...) {
      running = false;
    }
    if (!running) return;
  }
  while (!stop.stop_requested()) {
    std::optional<std::chrono::nanoseconds> next;
    if (spec.passLimit) {
      const auto limit = *spec.passLimit;
      const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
      const std::function<std::optional<std::chrono::nanoseconds>(std::stop_token)> pass =
          [&spec](std::stop_token passStop) { return guardedStep(spec, passStop); };
      const auto outcome = withWatchdog<std::optional<std::chrono::nanoseconds>>(
          limit,
          [&] {
            // A stop of the loop itself is no overrun.
            if (log && !stop.stop_requested()) log(spec.name + " loop: \u26A0\uFE0F pass overran " + std::to_string(seconds) + "s \u2014 abandoned");
          },
          pass, sleep, stop);
      if (outcome) next = *outcome;
    } else {
      next = guardedStep(spec, stop);
    }
    if (stop.stop_requested()) return;
    sleep(next.value_or(spec.cadence), stop);
  }
}

void LoopGroup::start(LoopSpec spec) {
  auto running = std::make_unique<Running>();
  running->name = spec.name;
  running->thread = std::jthread([spec = std::move(spec), sleep = sleep_, log = log_](std::stop_token stop) {
    // Thread names are at most 15 characters.
    ::pthread_setname_np(::pthread_self(), spec.name.substr(0, 15).c_str());
    runLoop(spec, sleep, log, stop);
  });
  std::lock_guard guard(mu_);
  loops_.push_back(std::move(running));
}

void LoopGroup::stopAll() {
  std::vector<std::unique_ptr<Running>> loops;
  {
    std::lock_guard guard(mu_);
    loops.swap(loops_);
  }
  // One at a time, last started first: a loop never outlives one it depends on.
  for (auto it = loops.rbegin(); it != loops.rend(); ++it) {
    (*it)->thread.request_stop();
    if ((*it)->thread.joinable()) (*it)->thread.join();
  }
}

std::vector<std::string> LoopGroup::names() const {
  std::lock_guard guard(mu_);
  std::vector<std::string> names;
  for (const auto& loop : loops_) names.push_back(loop->name);
  return names;
}

}  // namespace orlume::daemon
