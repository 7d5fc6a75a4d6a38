// The knowledge-graph loop. Wakes every 45 s (continuous clock). While the user has been idle
// 90 s or the drain flag is set, and the governor lets maintenance work proceed, it reads the
// live mention and episode counts and, when they moved and the last attempt lies 300 s of
// uptime back, rebuilds the graph's edges and logs how many it wrote. A failed read counts as a
// signature of its own (-1); a failed rebuild logs 0 edges and waits for the inputs to move.
#pragma once

#include "orlumed/IdleRebuildLoop.hpp"

namespace orlume::daemon {

inline constexpr int64_t knowledgeGraphSpacingNanos = 300'000'000'000;

LoopSpec makeKnowledgeGraphLoop(RebuildLoopServices services);

}  // namespace orlume::daemon
