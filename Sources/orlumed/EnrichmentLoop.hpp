// The enrichment loop. Each pass asks its governor for a batch permit for enrichment work; on a
// postpone it does nothing and sleeps 15 s. Otherwise it sweeps up to 500 unenriched screen-text
// and 500 transcript rows into "enrichment" jobs, then drains a batch of them (8 under throttle,
// 8 to 64 by headroom, 64 while the drain flag is set), which stores the people, organisations,
// places, links and action items found and stamps each row. A pass that ran jobs logs a line
// and sleeps 2 s; one that ran none sleeps 15 s silently. Rows whose jobs failed for good are
// revived only by the first pass after start, so a failing row neither runs on every pass nor
// keeps the loop busy. A failed sweep counts as none swept; a failed drain ends the pass.
#pragma once

#include <functional>
#include <memory>

#include "OrlumeCore/Governance/ResourceGovernor.hpp"
#include "OrlumeCore/Knowledge/EnrichmentEngine.hpp"
#include "OrlumeCore/Storage/DatabasePool.hpp"
#include "orlumed/BackgroundLoop.hpp"
#include "orlumed/DaemonLog.hpp"

namespace orlume::daemon {

struct EnrichmentLoopServices {
  std::shared_ptr<DatabaseWriter> pool{};
  std::function<bool()> isDraining{};
  // The loop's own governor. Default: the system probe with the default budget.
  std::function<std::shared_ptr<ResourceGovernor>()> makeGovernor{};
  // Default: the on-device NLEnrichmentEngine.
  std::shared_ptr<const EnrichmentEngine> engine{};
  Log log{};
  // Wall-clock nanoseconds for the loop's job times and its pass gate. Default: the capture clock.
  std::function<int64_t()> now{};
};

LoopSpec makeEnrichmentLoop(EnrichmentLoopServices services);

}  // namespace orlume::daemon
