// The segmentation loop. Wakes every 30 s (continuous clock). While the user has been idle 60 s
// or the drain flag is set, and the governor lets maintenance work proceed, it reads the newest
// live moment id and, when that moved and the last attempt lies 120 s of uptime back, rebuilds
// the episode table (300 s gaps, app runs of 3 moments) and logs how many episodes it wrote.
// A failed read skips the pass; a failed rebuild logs 0 episodes and waits for newer moments.
#pragma once

#include "orlumed/IdleRebuildLoop.hpp"

namespace orlume::daemon {

inline constexpr int64_t segmentationSpacingNanos = 120'000'000'000;

LoopSpec makeSegmentationLoop(RebuildLoopServices services);

}  // namespace orlume::daemon
