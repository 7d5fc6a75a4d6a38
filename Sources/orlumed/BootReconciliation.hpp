// The boot repair of the media folders, run once before the capture engine's first cycle:
// stranded audio segments first, then stranded video chunks. Both reconcilers arrive with
// their media writers; until then each step has nothing to repair.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "OrlumeCore/Audio/AudioReconciler.hpp"
#include "OrlumeCore/Jobs/JobQueue.hpp"
#include "OrlumeCore/Storage/DatabasePool.hpp"
#include "orlumed/DaemonLog.hpp"
#include "orlumed/MediaVaultChoice.hpp"

namespace orlume::daemon {

struct BootReconciliation {
  std::shared_ptr<DatabasePool> pool;
  std::filesystem::path audioDirectory;
  std::filesystem::path videoDirectory;
  const MediaPolicy* media = nullptr;
  Log log;

  // Stranded plaintext segments sealed, their rows and transcription jobs recovered.
  void reconcileStrandedAudio() const {
    JobQueue jobQueue(pool);
    const std::shared_ptr<const MediaVault> vault =
        media != nullptr && media->vault ? std::make_shared<const MediaVault>(*media->vault) : nullptr;
    const int64_t secured = AudioReconciler::reconcile(audioDirectory, pool, vault, "audio", &jobQueue,
                                                       5'000'000'000, {}, {}, log);
    if (secured < 1) {
      log("boot reconcile \u2014 no stranded plaintext audio (clean)");
    } else {
      log("boot reconcile secured " + std::to_string(secured) + " stranded plaintext segment(s) (#88)");
    }
  }
  // The video reconciler (stranded chunks sealed and recorded) joins here with the chunk
  // writer. Nothing to repair until then.
  void reconcileStrandedVideo() const {}

  void run() const {
    reconcileStrandedAudio();
    reconcileStrandedVideo();
  }
};

}  // namespace orlume::daemon
