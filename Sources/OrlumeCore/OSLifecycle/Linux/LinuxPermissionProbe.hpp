// The Linux permission probe. X11 needs no grants, so each "grant" is whether the service is
// there for this process: the X display's root window can be read (screen recording), the
// accessibility bus is enabled (accessibility), the sound server has a default input source
// (microphone). Never prompts, caches nothing; any thread may call it.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "OrlumeCore/OSLifecycle/PermissionProbe.hpp"

namespace orlume {

class LinuxPermissionProbe final : public PermissionProbe {
 public:
  struct Options {
    std::optional<std::string> display;            // nothing: $DISPLAY
    std::optional<std::string> sessionBusAddress;  // nothing: the user's session bus
    std::optional<std::string> soundServer;        // nothing: the user's sound server
    int timeoutMs = 2'000;                         // per bus or sound-server question
  };

  LinuxPermissionProbe() : LinuxPermissionProbe(Options{}) {}
  explicit LinuxPermissionProbe(Options options) : options_(std::move(options)) {}

  // granted or denied.
  PermissionState screenRecording() const override;
  // granted or denied.
  PermissionState accessibility() const override;
  // granted or denied.
  PermissionState microphone() const override;

 private:
  Options options_;
};

std::unique_ptr<PermissionProbe> makeSystemPermissionProbe();

}  // namespace orlume
