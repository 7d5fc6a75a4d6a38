// The Linux permission probe. X11 needs no grants, so each "grant" is whether the service is
// there for this process: the X display's root window can be read (screen recording), the
// accessibility bus is enabled (accessibility), the sound server has a default input source
// (microphone). On a Wayland session the screen is there when the desktop portal offers screen
// casts of whole monitors (its permission then is granted already or can be asked; a refusal
// shows as capture's waiting reason). Never prompts and keeps no answer, only its connections
// to the sound server, the X display and the session bus; any thread may call it.
#pragma once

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
  };

  LinuxPermissionProbe() : LinuxPermissionProbe(Options{}) {}
  ~LinuxPermissionProbe() override;
  explicit LinuxPermissionProbe(Options options);

  // granted or denied.
  PermissionState screenRecording() const override;
  // granted or denied.
  PermissionState accessibility() const override;
  // granted or denied.
  PermissionState microphone() const override;

 private:
  Options options_;
  std::unique_ptr<pulse_default_source::InputSourceCheck> microphoneCheck_;
  std::unique_ptr<x11_screen_access::RootWindowCheck> screenCheck_;
  std::unique_ptr<accessibility_bus_status::StatusCheck> accessibilityCheck_;
};

std::unique_ptr<PermissionProbe> makeSystemPermissionProbe();

}  // namespace orlume
