#include "OrlumeCore/OSLifecycle/Linux/LinuxPermissionProbe.hpp"

#include "OrlumeCore/OSLifecycle/Linux/AccessibilityBusStatus.hpp"
#include "OrlumeCore/OSLifecycle/Linux/PulseDefaultSource.hpp"
#include "OrlumeCore/OSLifecycle/Linux/X11ScreenAccess.hpp"

namespace orlume {

namespace {

PermissionState grantedWhen(bool condition) {
  return condition ? PermissionState::granted : PermissionState::denied;
}

}  // namespace

LinuxPermissionProbe::LinuxPermissionProbe(Options options)
    : options_(std::move(options)),
      microphoneCheck_(std::make_unique<pulse_default_source::InputSourceCheck>(options_.soundServer, options_.timeoutMs)),
      screenCheck_(std::make_unique<x11_screen_access::RootWindowCheck>(options_.display)),
      accessibilityCheck_(
          std::make_unique<accessibility_bus_status::StatusCheck>(options_.sessionBusAddress, options_.timeoutMs)) {}

LinuxPermissionProbe::~LinuxPermissionProbe() = default;

PermissionState LinuxPermissionProbe::screenRecording() const {
  if (options_.session.value_or(currentDesktopSession()) == DesktopSession::wayland) {
    return options_.screenCastGrant ? options_.screenCastGrant() : PermissionState::notDetermined;
  }
  return grantedWhen(screenCheck_->canRead());
}

PermissionState LinuxPermissionProbe::accessibility() const {
  // What the daemon can really read: with the desktop's setting off, programs that register
  // anyway are still read over the bus.
  return grantedWhen(accessibilityCheck_->isEnabled().value_or(false) || !accessibilityCheck_->programsRead().empty());
}

std::vector<std::string> LinuxPermissionProbe::accessiblePrograms() const { return accessibilityCheck_->programsRead(); }

std::optional<bool> LinuxPermissionProbe::accessibilitySettingOn() const { return accessibilityCheck_->isEnabled(); }

std::optional<bool> LinuxPermissionProbe::accessibilityBusAnswers() const {
  return accessibilityCheck_->isEnabled().has_value();
}

PermissionState LinuxPermissionProbe::microphone() const {
  // A server that answers without an input still records what the computer plays: that is no
  // microphone, not a sound server out of reach, and every surface says which.
  switch (microphoneCheck_->ask()) {
    case pulse_default_source::InputSourceCheck::Answer::input: return PermissionState::granted;
    case pulse_default_source::InputSourceCheck::Answer::noInput: return PermissionState::denied;
    case pulse_default_source::InputSourceCheck::Answer::unreachable: break;
  }
  return PermissionState::unknown;
}

std::unique_ptr<PermissionProbe> makeSystemPermissionProbe(std::function<PermissionState()> screenCastGrant) {
  LinuxPermissionProbe::Options options;
  options.screenCastGrant = std::move(screenCastGrant);
  return std::make_unique<LinuxPermissionProbe>(std::move(options));
}

}  // namespace orlume
