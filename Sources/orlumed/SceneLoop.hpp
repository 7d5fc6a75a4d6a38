// The scene loop. Each pass asks its own governor for a batch of sceneClassification work
// (postpone: no work, 15 s), queues a classification job for each of up to 500 moments that
// still lack scene tags, then runs up to the batch of them (1 under throttle, 1 + 15 × headroom
// under proceed, 16 while draining): each reads its frame back from the video chunks, classifies
// it and stores the ranked tags. After a pass that ran a job it logs one line and sleeps 2 s,
// otherwise 15 s. A failed sweep counts as none queued; a failed drain ends the pass silently.
// Off for an encrypted database without its media key: sealed frames cannot be read then, and
// classifying them would mark every moment "no_frame" for good.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>

#include "OrlumeCore/Crypto/MediaVault.hpp"
#include "OrlumeCore/Governance/ResourceGovernor.hpp"
#include "OrlumeCore/Knowledge/SceneClassifier.hpp"
#include "OrlumeCore/Storage/DatabasePool.hpp"
#include "OrlumeCore/Video/FrameExtractor.hpp"
#include "orlumed/BackgroundLoop.hpp"
#include "orlumed/DaemonLog.hpp"
#include "orlumed/LoopFrame.hpp"

namespace orlume::daemon {

inline constexpr int64_t sceneSweepLimit = 500;
inline constexpr BatchSizing sceneBatchSizing{.throttleBatch = 1, .drainBatch = 16};

struct SceneLoopServices {
  std::shared_ptr<DatabaseWriter> pool{};
  std::filesystem::path baseDir{};    // the database's folder, against which chunk paths resolve
  std::optional<MediaVault> vault{};  // present: chunks are sealed; absent: a plaintext database
  bool mayReadMedia = true;           // false: an encrypted database without its media key
  std::function<bool()> isDraining{};
  // The loop's own governor. Default: the system probe with the default budget.
  std::function<std::shared_ptr<ResourceGovernor>()> makeGovernor{};
  // Default: frames read back from the chunks under baseDir, through the vault when present.
  std::function<std::shared_ptr<FrameExtractor>()> makeExtractor{};
  // Default: the screen classifier with a minimum confidence of 0.15 and at most 3 tags.
  std::function<std::shared_ptr<SceneClassifier>()> makeClassifier{};
  Log log{};
  // Wall-clock nanoseconds for the loop's job times and its pass gate. Default: the capture clock.
  std::function<int64_t()> now{};
};

LoopSpec makeSceneLoop(SceneLoopServices services);

}  // namespace orlume::daemon
