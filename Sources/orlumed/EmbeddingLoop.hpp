// The embedding loop. At start it makes the English embedding engine and prepares the vector
// tables for it (emptying them when the engine's name or dimension changed); when either fails
// it logs "embedding loop unavailable: <error>" once and does no embedding work for the rest of
// the process. Each pass asks its governor for a batch permit for embedding work; on a postpone
// it does nothing and sleeps 15 s. Otherwise it drops the vectors of rows deleted since, sweeps
// up to 500 unembedded rows per source into "embedding" jobs, then drains a batch of them (4
// under throttle, 4 to 32 by headroom, 32 while the drain flag is set). A pass that ran jobs
// logs a line and sleeps 2 s; one that ran none sleeps 15 s silently. Rows whose jobs failed for
// good are revived only by the first pass after start. A failed sweep counts as none swept; a
// failed drain ends the pass.
#pragma once

#include <functional>
#include <memory>

#include "OrlumeCore/Governance/ResourceGovernor.hpp"
#include "OrlumeCore/Search/EmbeddingEngine.hpp"
#include "OrlumeCore/Storage/DatabasePool.hpp"
#include "orlumed/BackgroundLoop.hpp"
#include "orlumed/DaemonLog.hpp"
#include "orlumed/LoopFrame.hpp"

namespace orlume::daemon {

inline constexpr BatchSizing embeddingBatchSizing{.throttleBatch = 4, .drainBatch = 32};

struct EmbeddingLoopServices {
  std::shared_ptr<DatabaseWriter> pool{};
  std::function<bool()> isDraining{};
  // The loop's own governor. Default: the system probe with the default budget.
  std::function<std::shared_ptr<ResourceGovernor>()> makeGovernor{};
  // Makes the engine at start; may throw. Default: the English WordNet engine.
  std::function<std::shared_ptr<const EmbeddingEngine>()> makeEngine{};
  Log log{};
  // Wall-clock nanoseconds for the loop's job times and its pass gate. Default: the capture clock.
  std::function<int64_t()> now{};
};

LoopSpec makeEmbeddingLoop(EmbeddingLoopServices services);

}  // namespace orlume::daemon
