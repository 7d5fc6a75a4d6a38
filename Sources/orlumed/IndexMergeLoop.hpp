// The full-text index merge loop. Wakes every 60 s (continuous clock). While the user has been
// idle 60 s (or the drain flag is set) and the governor lets maintenance work proceed, a pass
// merges the full-text indexes for up to `stepsPerPass` bounded steps; while work is
// left it comes back after 5 s, so an index that many captures split up is merged within
// minutes of idle time and the searches read one segment per index. Logs the end of each merge
// with its step count, and a failure (the next pass tries again). No error ends the loop.
#pragma once

#include <functional>
#include <memory>

#include "OrlumeCore/Governance/ResourceGovernor.hpp"
#include "OrlumeCore/Storage/DatabasePool.hpp"
#include "orlumed/BackgroundLoop.hpp"
#include "orlumed/DaemonLog.hpp"

namespace orlume::daemon {

struct IndexMergeLoopServices {
  std::shared_ptr<DatabaseWriter> pool{};
  std::function<bool()> isDraining{};     // default: never draining
  std::function<double()> idleSeconds{};  // default: never idle
  // The loop's own governor. Default: the system probe with the default budget.
  std::function<std::shared_ptr<ResourceGovernor>()> makeGovernor{};
  int pagesPerStep = 0;        // 0: the merger's default
  int64_t stepsPerPass = 8;    // about 8 MB written per pass at the default step
  Log log{};
};

LoopSpec makeIndexMergeLoop(IndexMergeLoopServices services);

}  // namespace orlume::daemon
