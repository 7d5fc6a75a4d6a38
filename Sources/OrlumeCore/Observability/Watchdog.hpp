// Pairs the heartbeat monitor with recovery actions: each tick runs, once, the recovery of every
// component that the monitor reports as not healthy and that has one. Thread-safe: ticks run one
// at a time (tickMu_), so recoveries never overlap; registration may happen at any time, also
// from inside a recovery, and is seen by lookups made after it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "OrlumeCore/Observability/HealthMonitor.hpp"

namespace orlume {

class Watchdog {
 public:
  // Gets the component's name; must not throw. Called on the ticking thread.
  using Recovery = std::function<void(std::string_view name)>;

  // `monitor` must not be null; the watchdog never beats or registers anything in it.
  explicit Watchdog(std::shared_ptr<HealthMonitor> monitor) : monitor_(std::move(monitor)) {}
  Watchdog(const Watchdog&) = delete;
  Watchdog& operator=(const Watchdog&) = delete;

  // A later registration for the same name replaces the earlier action.
  void registerRecovery(std::string_view name, Recovery recovery);

  // Takes the unhealthy list once, then runs the recoveries of its components in name order,
  // each to completion before the next. Returns the names whose recovery ran, in that order. A
  // component stays unhealthy until it beats again, so every tick recovers it again.
  std::vector<std::string> tick();

 private:
  const std::shared_ptr<HealthMonitor> monitor_;
  std::mutex tickMu_;  // held for a whole tick
  std::mutex mu_;
  std::map<std::string, Recovery, std::less<>> recoveries_;  // guarded by mu_
};

}  // namespace orlume
