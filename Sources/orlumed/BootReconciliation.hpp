// The boot repair of the media folders, run once before the capture engine's first cycle:
// stranded audio segments first, then stranded video chunks. Both reconcilers arrive with
// their media writers; until then each step has nothing to repair.
#pragma once

#include <filesystem>
#include <memory>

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

  // The audio reconciler (stranded plaintext segments sealed, rows and transcription jobs
  // recovered) joins here with the audio engine. Nothing to repair until then.
  void reconcileStrandedAudio() const {}
  // The video reconciler (stranded chunks sealed and recorded) joins here with the chunk
  // writer. Nothing to repair until then.
  void reconcileStrandedVideo() const {}

  void run() const {
    reconcileStrandedAudio();
    reconcileStrandedVideo();
  }
};

}  // namespace orlume::daemon
