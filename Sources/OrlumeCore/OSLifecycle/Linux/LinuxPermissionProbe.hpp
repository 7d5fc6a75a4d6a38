// The Linux permission probe. X11 needs no grants, so each "grant" is whether the service is
// there for this process: the X display's root window can be read (screen recording), programs'
// windows can be read over the accessibility bus (accessibility: the desktop's setting is on, or
// a program the user runs, not the desktop's own services nor Orlume's app, is registered there
// anyway), the sound server has a default input source (microphone: denied when the server
// answers without one, unknown when it cannot be reached). On a Wayland session the screen is granted only once the desktop portal's screen
// cast has opened: a portal that lists monitor sources may still refuse or fail to share them,
// and asking would show its dialog. So the answer comes from whoever runs the cast (the daemon's
// own cast, or the daemon's readiness for other processes), not yet determined without one.
// Never prompts and keeps no answer, only its connections to the sound server, the X display
// and the session bus; any thread may call it.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "OrlumeCore/OSLifecycle/PermissionProbe.hpp"

#include "OrlumeCore/OSLifecycle/DesktopSession.hpp"

namespace orlume {

namespace pulse_default_source {
class InputSourceCheck;
}
namespace x11_screen_access {
class RootWindowCheck;
}
namespace accessibility_bus_status {
class StatusCheck;
}

class LinuxPermissionProbe final : public PermissionProbe {
 public:
  struct Options {
    std::optional<std::string> display;            // nothing: $DISPLAY
    std::optional<std::string> sessionBusAddress;  // nothing: the user's session bus
    std::optional<std::string> soundServer;        // nothing: the user's sound server
    int timeoutMs = 2'000;                         // per bus or sound-server question
    std::optional<DesktopSession> session;         // nothing: this process's session
    // A Wayland session's screen grant as the screen cast's owner knows it; empty: not
    // determined. Called on every screenRecording(); must not block.
    std::function<PermissionState()> screenCastGrant{};
  };

  LinuxPermissionProbe() : LinuxPermissionProbe(Options{}) {}
  ~LinuxPermissionProbe() override;
  explicit LinuxPermissionProbe(Options options);

  // granted or denied; on Wayland also notDetermined (no cast tried yet).
  PermissionState screenRecording() const override;
  // granted or denied: whether any program's windows can be read over the accessibility bus.
  PermissionState accessibility() const override;
  // granted (an input source), denied (the sound server answers, with no input source) or
  // unknown (no sound server could be reached).
  PermissionState microphone() const override;
  std::vector<std::string> accessiblePrograms() const override;
  // Nothing when no accessibility bus answers: there is no setting to read then.
  std::optional<bool> accessibilitySettingOn() const override;
  // true or false, never nothing.
  std::optional<bool> accessibilityBusAnswers() const override;

 private:
  Options options_;
  std::unique_ptr<pulse_default_source::InputSourceCheck> microphoneCheck_;
  std::unique_ptr<x11_screen_access::RootWindowCheck> screenCheck_;
  std::unique_ptr<accessibility_bus_status::StatusCheck> accessibilityCheck_;
};

// `screenCastGrant` as in Options.
std::unique_ptr<PermissionProbe> makeSystemPermissionProbe(std::function<PermissionState()> screenCastGrant = {});

}  // namespace orlume
