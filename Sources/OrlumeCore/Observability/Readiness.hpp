// Whether the system can do its whole job: the three grants, every model's presence and the
// daemon's registration, with the reasons it is not ready and a text report in words (never the
// values' coded names), the screen in the terms of the session kind. An immutable plain value,
// never written to a file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "OrlumeCore/OSLifecycle/DaemonLifecycle.hpp"
#include "OrlumeCore/OSLifecycle/DesktopSession.hpp"
#include "OrlumeCore/OSLifecycle/ModelAsset.hpp"
#include "OrlumeCore/OSLifecycle/ModelAssetState.hpp"
#include "OrlumeCore/OSLifecycle/PermissionPreflight.hpp"
#include "OrlumeCore/Observability/CaptureWaiting.hpp"
#include "OrlumeCore/Observability/ReadinessState.hpp"

namespace orlume {

struct Readiness {
  struct ModelStatus {
    ModelAsset asset = ModelAsset::transcription;
    ModelAssetState state = ModelAssetState::missing();
    // Why the running daemon's last download of a missing model failed and when it tries again
    // (ReadinessState::Model::downloadProblem); nothing when no download failed.
    std::optional<std::string> downloadFailure{};

    bool operator==(const ModelStatus&) const = default;
  };

  PermissionPreflight permissions;
  std::vector<ModelStatus> models;  // normally one per asset, in allModelAssets() order
  DaemonLifecycle::Status daemon = DaemonLifecycle::Status::unknown;
  // The screen is an X display's on X11 and the desktop portal's screen cast on Wayland.
  DesktopSession session = DesktopSession::x11;
  // What the running daemon's screen cast waits for on a Wayland session (its open share
  // dialog, or why the screen is not shared); nothing without one.
  std::optional<CaptureWaiting> screenCastWait{};
  // The process id of the daemon that runs now (its readiness file is fresh); nothing when
  // none does. A running daemon captures whatever its registration says.
  std::optional<int32_t> runningDaemonPid{};
  // The programs read over the accessibility bus (PermissionProbe::accessiblePrograms).
  std::vector<std::string> accessiblePrograms{};
  // While the running daemon holds a shared screen back for the app's windows, what it says of
  // that ("not recorded since 16:28 while Orlume's browse window is open"): the screen is
  // marked as not read now, and readiness is not lost by it.
  std::optional<std::string> screenHeldBack{};
  // On a Wayland session: sway runs it, and tells which program has the keyboard and its title
  // whatever the accessibility bus says.
  bool sway = false;
  // Whether the session has an accessibility bus (PermissionProbe::accessibilityBusAnswers);
  // nothing where it is not known, read as one that answers.
  std::optional<bool> accessibilityBusAnswers{};

  // One line per grant, each its mark and the grant in words in the terms of the session kind
  // ("✓ screen (X display): readable"), without indentation or line feeds.
  std::vector<std::string> permissionLines() const;

  // One reason per unmet condition: the screen, then models in list order, then registration
  // (unless the daemon runs). The accessibility bus and the microphone are lines of the report
  // but no reasons: setup lets the user go on without either, and capture goes on without them.
  std::vector<std::string> notReadyReasons() const;
  bool isReady() const { return notReadyReasons().empty(); }
  // The multi-line report, joined by line feeds, no final line feed.
  std::string render() const;

  // For a surface that finds nothing where the screen would have shown it: "The screen is not
  // recorded on this desktop: <what the report says of the screen>." while it is not granted;
  // nothing while it is.
  std::optional<std::string> screenNotRecorded() const;

  // The grants and the screen cast's wait as the daemon last wrote them, in a session of `session`.
  static Readiness ofDaemon(const ReadinessState& state, DesktopSession session);

  // What names the windows here: the X server, sway, or the accessibility bus.
  WindowTeller teller() const;

  bool operator==(const Readiness&) const = default;
};

}  // namespace orlume
