#include "orlumed/SegmentationLoop.hpp"

#include <string>

#include "OrlumeCore/Knowledge/EpisodeStore.hpp"

namespace orlume::daemon {

LoopSpec makeSegmentationLoop(RebuildLoopServices services) {
  auto store = std::make_shared<std::optional<EpisodeStore>>();
  const std::shared_ptr<DatabaseWriter> pool = services.pool;
  return makeIdleRebuildLoop(
      std::move(services),
      {.name = "segmentation",
       .cadence = std::chrono::seconds(30),
       .idleThresholdSeconds = 60,
       .minSpacingNanos = segmentationSpacingNanos,
       .readyLine = "segmentation loop ready (idle-rebuilt episodes; gap/app/pause/boot boundaries)",
       .rebuiltLine = [](int64_t n) { return "segmented " + std::to_string(n) + " episode(s) during idle"; },
       .setUp = [store, pool] {
         store->emplace(pool, EpisodeSegmenter(EpisodeSegmenter::Config{.maxIntraGapNanos = 300'000'000'000,
                                                                         .minAppRunMoments = 3}));
       },
       // Moment ids are capture times: the newest one moves with every capture.
       .signature = [store] { return (*store)->newestMomentId(); },
       .rebuild = [store] { return (*store)->rebuild(); }});
}

}  // namespace orlume::daemon
