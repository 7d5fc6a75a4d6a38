// The boot repair of the media folders, run once before the capture engine's first cycle:
// stranded audio segments first, then stranded video chunks. While this daemon holds the
// instance lock no other process writes our media, so every file last changed before this
// process started is stranded, however young (the service restarts seconds after a crash);
// without the lock, files younger than 5 s are left alone: another process may still be
// writing them. Runs on the capture thread; one call.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "OrlumeCore/Audio/AudioReconciler.hpp"
#include "OrlumeCore/Video/VideoReconciler.hpp"
#include "OrlumeCore/Jobs/JobQueue.hpp"
#include "OrlumeCore/Storage/CaptureClock.hpp"
#include "OrlumeCore/Storage/DatabasePool.hpp"
#include "orlumed/DaemonLog.hpp"
#include "orlumed/MediaVaultChoice.hpp"

namespace orlume::daemon {

struct BootReconciliation {
  static constexpr int64_t minAgeNanos = 5'000'000'000;

  std::shared_ptr<DatabasePool> pool;
  // Wall-clock start of this process, and whether it holds the instance lock.
  int64_t processStartedAtNs = 0;
  bool holdsInstanceLock = false;
  std::filesystem::path audioDirectory;
  std::filesystem::path videoDirectory;
  const MediaPolicy* media = nullptr;
  Log log;

  // The age below which a file is left alone, at wall-clock time `nowNs`.
  int64_t minimumAgeAt(int64_t nowNs) const {
    if (!holdsInstanceLock) return minAgeNanos;
    return nowNs > processStartedAtNs ? nowNs - processStartedAtNs : 0;
  }

  // Stranded plaintext segments sealed, their rows and transcription jobs recovered.
  void reconcileStrandedAudio() const {
    JobQueue jobQueue(pool);
    const int64_t now = CaptureClock::wallclockNanosNow();
    const int64_t secured = AudioReconciler::reconcile(audioDirectory, pool, vault(), "audio", &jobQueue,
                                                       minimumAgeAt(now), [now] { return now; }, {}, log);
    if (secured < 1) {
      log("boot reconcile \u2014 no stranded plaintext audio (clean)");
    } else {
      log("boot reconcile secured " + std::to_string(secured) + " stranded plaintext segment(s) (#88)");
    }
  }
  // Plaintext duplicates of sealed chunks dropped, empty strays deleted, the rest sealed (with
  // a vault) and their rows written or completed. Without a vault the chunks stay plaintext and
  // only their rows are completed; with media withheld there is none, and a later boot with
  // the key seals them.
  void reconcileStrandedVideo() const {
    const int64_t now = CaptureClock::wallclockNanosNow();
    const int64_t secured = VideoReconciler::reconcile(videoDirectory, pool, vault(), "video", minimumAgeAt(now),
                                                       [now] { return now; }, {}, log);
    if (secured < 1) {
      log("boot reconcile \u2014 no stranded plaintext video (clean)");
    } else {
      log("boot reconcile secured " + std::to_string(secured) + " stranded plaintext chunk(s) (#90)");
    }
  }

  void run() const {
    reconcileStrandedAudio();
    reconcileStrandedVideo();
  }

 private:
  std::shared_ptr<const MediaVault> vault() const {
    return media != nullptr && media->vault ? std::make_shared<const MediaVault>(*media->vault) : nullptr;
  }
};

}  // namespace orlume::daemon
