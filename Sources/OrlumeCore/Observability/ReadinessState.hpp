// The daemon-to-app status document: grants at boot and now, model downloads, the daemon's
// registration, a pending self-restart, the capture health alert, what capture waits for and
// what holds the screen back now. Its write time doubles as the daemon's heartbeat. Plain
// values; the JSON form sorts its keys and leaves absent values out. Any thread may use them.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "OrlumeCore/OSLifecycle/DaemonLifecycle.hpp"
#include "OrlumeCore/OSLifecycle/ModelAsset.hpp"
#include "OrlumeCore/OSLifecycle/ModelAssetState.hpp"
#include "OrlumeCore/OSLifecycle/PermissionPreflight.hpp"
#include "OrlumeCore/Observability/CaptureHealthAlert.hpp"
#include "OrlumeCore/Observability/CaptureWaiting.hpp"
#include "OrlumeCore/Observability/ScreenSkip.hpp"
#include "OrlumeCore/Observability/OwnWindowsPause.hpp"

namespace orlume {

struct ReadinessState {
  struct Permissions {
    PermissionState screenRecording = PermissionState::unknown;
    PermissionState accessibility = PermissionState::unknown;
    PermissionState microphone = PermissionState::unknown;

    Permissions() = default;
    Permissions(PermissionState screenRecording, PermissionState accessibility, PermissionState microphone)
        : screenRecording(screenRecording), accessibility(accessibility), microphone(microphone) {}
    explicit Permissions(const PermissionPreflight& preflight)
        : Permissions(preflight.screenRecording, preflight.accessibility, preflight.microphone) {}

    bool allGranted() const;
    bool operator==(const Permissions&) const = default;
  };

  struct Model {
    ModelAsset asset = ModelAsset::transcription;
    ModelAssetState state = ModelAssetState::missing();
    std::optional<double> progress;     // download fraction 0…1 while a download reports progress
    std::optional<std::string> failure;  // the last prefetch outcome's failure text
    std::optional<int64_t> retryAtNs;    // wall-clock nanoseconds of the next try after a failure

    // "<failure> — retrying in 4 min" (or "within a minute", "now"; without a planned try, how to
    // retry by hand) after a failed download; nothing without a failure.
    std::optional<std::string> downloadProblem(int64_t nowNs) const;
    // The same sentence as every surface shows it: while the daemon runs, as above; while it
    // does not, nothing downloads or retries, so it says the download goes on once the capture
    // service runs again, never a time the last report promised. Nothing without a failure.
    std::optional<std::string> downloadProblem(int64_t nowNs, bool daemonRuns) const;
    // "— its download goes on once the capture service runs again": what a model missing under
    // a stopped daemon waits for.
    static const char* const waitsForServiceWords;

    bool operator==(const Model&) const = default;
  };

  int64_t writtenAtNs = 0;  // wall-clock nanoseconds of the write
  int32_t daemonPid = 0;
  Permissions bootPermissions;  // as read when this daemon process started
  Permissions permissions;      // as read for this write
  std::vector<Model> models;    // one per asset, in allModelAssets() order
  DaemonLifecycle::Status registration = DaemonLifecycle::Status::unknown;
  bool restartPending = false;  // the daemon is about to restart to adopt a screen grant
  std::optional<CaptureHealthAlert> captureHealth;  // only while a contract is violated
  std::optional<CaptureWaiting> captureWaiting;     // only while the daemon cannot start capturing
  // The daemon reads no screen while a window of the app shows (a Wayland session, where the
  // windows cannot be masked out of a frame).
  bool screenPausesForOwnWindows = false;
  // Why the screen is skipped now and since when; only while it is.
  std::optional<ScreenSkip> screenSkip;
  // Only while windows of the app hold the screen back now: since when, and which.
  std::optional<OwnWindowsPause> screenHeldBack;
  // Whether the daemon can tell which program has the keyboard, which the blocklist of password
  // managers relies on: always on X11 (the active window) and on sway (its IPC); on other Wayland
  // desktops only while the desktop's accessibility setting is on. Absent when the daemon does
  // not say.
  std::optional<bool> knowsKeyboardProgram;
  // Whether the session has an accessibility bus (PermissionProbe::accessibilityBusAnswers): a
  // denied accessibility grant with the bus there still reads the programs that join it whatever
  // the setting; with none, no program. Absent (a daemon that does not say, or an older one):
  // read as a bus that answers.
  std::optional<bool> accessibilityBusAnswers;

  // The daemon says that no accessibility bus answers in its session.
  bool noAccessibilityBus() const { return accessibilityBusAnswers == false; }

  // A screen-recording grant arrived after boot: the daemon restarts once to adopt it.
  static bool grantAdoptionRequiresRestart(const Permissions& boot, const Permissions& current);

  // Every model present (true for an empty list).
  bool allModelsPresent() const;
  // Current grants all given, every model present and no restart pending.
  bool setupComplete() const;
  // Written between 0 and maxAgeSeconds before `now` (wall-clock nanoseconds). A write time in
  // the future, or one so far from `now` that the difference leaves the 64-bit range (a damaged
  // file), is never fresh.
  bool isFresh(int64_t now, double maxAgeSeconds) const;

  bool operator==(const ReadinessState&) const = default;
};

void to_json(nlohmann::json& json, const ReadinessState::Permissions& permissions);
void from_json(const nlohmann::json& json, ReadinessState::Permissions& permissions);
// Writing throws ValueCodingError for a non-finite progress.
void to_json(nlohmann::json& json, const ReadinessState::Model& model);
void from_json(const nlohmann::json& json, ReadinessState::Model& model);
void to_json(nlohmann::json& json, const ReadinessState& state);
// Throws ValueCodingError for a missing required key, a wrong type, an integer that does not fit
// its width or an unknown word. Unknown keys are ignored; null counts as absent.
void from_json(const nlohmann::json& json, ReadinessState& state);

}  // namespace orlume
