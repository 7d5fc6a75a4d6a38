// What the loops that rebuild a derived table whole share: each pass, while the user is idle
// (or the drain flag is set) and the governor lets maintenance work proceed, reads a cheap
// signature of the table's inputs and rebuilds only when it moved and the last attempt lies at
// least the minimum spacing back on the monotonic clock (which stands still while the computer
// sleeps). A failed rebuild is logged as 0 items and still counts as an attempt. No error ends
// the loop. The state lives on the loop's own thread.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "OrlumeCore/Governance/ResourceGovernor.hpp"
#include "OrlumeCore/Storage/DatabasePool.hpp"
#include "orlumed/BackgroundLoop.hpp"
#include "orlumed/DaemonLog.hpp"

namespace orlume::daemon {

// What a rebuild loop needs from the daemon.
struct RebuildLoopServices {
  std::shared_ptr<DatabaseWriter> pool{};
  std::function<bool()> isDraining{};    // default: never draining
  std::function<double()> idleSeconds{};  // default: never idle
  // The loop's own governor. Default: the system probe with the default budget.
  std::function<std::shared_ptr<ResourceGovernor>()> makeGovernor{};
  std::function<int64_t()> monotonicNow{};  // default: the capture clock's monotonic reading
  // Replaces the store's rebuild (tests); returns the number of rows written, may throw.
  std::function<int64_t()> rebuild{};
  Log log{};
};

struct IdleRebuildPlan {
  std::string name;
  std::chrono::nanoseconds cadence{};
  double idleThresholdSeconds = 60;
  int64_t minSpacingNanos = 0;
  std::string readyLine;
  std::function<std::string(int64_t rebuilt)> rebuiltLine;
  // Built on the loop's thread at start-up, after the governor.
  std::function<void()> setUp{};
  // Nothing: no rebuild in this pass, the state unchanged.
  std::function<std::optional<int64_t>()> signature;
  std::function<int64_t()> rebuild;  // used when the services bring none
};

LoopSpec makeIdleRebuildLoop(RebuildLoopServices services, IdleRebuildPlan plan);

}  // namespace orlume::daemon
