// The daemon's single writer of the readiness file. Keeps what only the running daemon knows
// (boot grants, model download progress and failures, whether a download runs, an announced
// restart, the latest capture-health alert, what capture waits for, why the screen is
// skipped), measures the rest at every publish (what holds the screen back for the app's
// windows among it), and rewrites the file when its content changed (time and pid aside) or
// more than 15 s after the last write, so the file's age is the daemon's heartbeat for the app.
// A grant that changes from what the log last said (the boot line's grants first) is logged as
// it is published, so that the log never leaves a grant standing that readiness contradicts; so is
// whether the daemon can tell which program has the keyboard.
// Thread-safe: every operation runs whole under one mutex, publishes included.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "OrlumeCore/OSLifecycle/DaemonLifecycle.hpp"
#include "OrlumeCore/OSLifecycle/ModelAsset.hpp"
#include "OrlumeCore/OSLifecycle/ModelAssetState.hpp"
#include "OrlumeCore/OSLifecycle/PermissionPreflight.hpp"
#include "OrlumeCore/Observability/CaptureHealthAlert.hpp"
#include "OrlumeCore/Observability/OwnWindowsPause.hpp"
#include "OrlumeCore/Observability/Readiness.hpp"
#include "OrlumeCore/Observability/ReadinessState.hpp"
#include "orlumed/DaemonLog.hpp"

namespace orlume::daemon {

class ReadinessPublisher {
 public:
  static constexpr int64_t rewriteFloorNanos = 15'000'000'000;

  // What a publish measures and where it writes; each called under the publisher's mutex.
  struct Services {
    std::function<PermissionPreflight()> readPermissions;
    std::function<std::vector<Readiness::ModelStatus>()> modelStatuses;  // measured in the models folder
    std::function<DaemonLifecycle::Status()> registration;
    std::function<void(const ReadinessState&)> write;  // throws on failure
    std::function<int64_t()> now;                      // wall-clock nanoseconds
    int32_t pid = 0;
    Log log;
    // A screen grant that arrives after boot takes effect only at a restart (an X display made
    // reachable to the service); false where it takes effect as it arrives (a Wayland screen
    // cast, which is granted by opening).
    bool restartAdoptsScreenGrant = true;
    // The screen is not read while a window of the app shows (Wayland; X11 masks them out).
    bool screenPausesForOwnWindows = false;
    // Whether windows of the app hold the screen back now, since when and which; empty where
    // they never do.
    std::function<std::optional<OwnWindowsPause>()> screenHeldBack{};
    // Whether the daemon can tell which program has the keyboard now (ReadinessState); empty:
    // it does not say.
    std::function<std::optional<bool>()> knowsKeyboardProgram{};
    // The daemon's words for whether it can tell which program has the keyboard, logged as that
    // changes from what the log last said (`loggedKnowsKeyboardProgram`, the boot line's); empty:
    // a change is not logged.
    // Its second argument: whether the session has an accessibility bus (nothing: not said),
    // which decides what a blind daemon still keeps out; a bus that comes or goes while the
    // daemon cannot tell is logged too.
    std::function<std::string(bool, std::optional<bool>)> keyboardProgramLine{};
    std::optional<bool> loggedKnowsKeyboardProgram{};
    // Whether the session has an accessibility bus (ReadinessState::accessibilityBusAnswers), and
    // what the boot line said of it; empty: the daemon does not say.
    std::function<std::optional<bool>()> accessibilityBusAnswers{};
    std::optional<bool> loggedAccessibilityBusAnswers{};
    // The daemon's words for a set of grants, one line each for the screen, accessibility and
    // the microphone (Readiness::permissionLines), as its boot line says them; empty: a grant
    // that changes is not logged.
    std::function<std::vector<std::string>(const PermissionPreflight&)> permissionLines{};
    // The grants the log said before this publisher came (the daemon's boot line); nothing:
    // the boot permissions given to the constructor.
    std::optional<ReadinessState::Permissions> loggedPermissions{};
  };

  // Writes nothing yet. `bootPermissions` are the grants the boot line said.
  ReadinessPublisher(Services services, ReadinessState::Permissions bootPermissions);
  ReadinessPublisher(const ReadinessPublisher&) = delete;
  ReadinessPublisher& operator=(const ReadinessPublisher&) = delete;

  bool prefetchRunning() const;
  // Each setter ends by publishing.
  void setProgress(ModelAsset asset, double fraction);  // also clears the model's failure
  void setOutcome(ModelAsset asset, const ModelAssetState& state, const std::optional<std::string>& failure);
  void setPrefetchRunning(bool running);
  // When the download of the models still missing is tried again; nothing: no try planned.
  void setRetryAt(std::optional<int64_t> retryAtNs);
  void setCaptureHealth(const CaptureHealthAlert& alert);  // a healthy alert clears it
  void setCaptureWaiting(const std::optional<CaptureWaiting>& waiting);  // nothing once capture started
  void setScreenSkip(const std::optional<ScreenSkip>& skip);  // nothing while the screen is read
  // Announces a restart once, when a screen-recording grant arrived after boot and a restart
  // is what adopts it; publishes and returns whether it announced one now.
  bool tick();
  void publish();

  // The document last written successfully.
  std::optional<ReadinessState> lastPublished() const;

 private:
  ReadinessState buildLocked(int64_t now, const PermissionPreflight& permissions) const;  // needs mu_
  void publishLocked(std::optional<PermissionPreflight> permissions = std::nullopt);       // needs mu_

  const Services services_;
  const ReadinessState::Permissions bootPermissions_;
  mutable std::mutex mu_;
  std::map<ModelAsset, double> progress_;         // guarded by mu_
  std::map<ModelAsset, std::string> failures_;    // guarded by mu_
  bool prefetchRunning_ = false;                  // guarded by mu_
  std::optional<int64_t> retryAtNs_;              // guarded by mu_
  bool restartAnnounced_ = false;                 // guarded by mu_
  std::optional<ReadinessState> lastPublished_;   // guarded by mu_
  int64_t lastWriteNs_ = 0;                       // guarded by mu_
  std::optional<CaptureHealthAlert> captureHealth_;  // guarded by mu_
  std::optional<CaptureWaiting> captureWaiting_;     // guarded by mu_
  std::optional<ScreenSkip> screenSkip_;             // guarded by mu_
  ReadinessState::Permissions saidPermissions_;      // guarded by mu_; the grants the log said last
  std::optional<bool> saidKnowsKeyboardProgram_;     // guarded by mu_; what the log said last
  std::optional<bool> saidAccessibilityBusAnswers_;  // guarded by mu_; what the log said last
};

}  // namespace orlume::daemon
