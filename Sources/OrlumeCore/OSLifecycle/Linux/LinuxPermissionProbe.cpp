#include "OrlumeCore/OSLifecycle/Linux/LinuxPermissionProbe.hpp"

#include "OrlumeCore/Capture/Linux/PortalScreenCast.hpp"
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
      microphoneCheck_(std::make_unique<pulse_default_source::InputSourceCheck>(options_.soundServer, options_.timeoutMs)) {}

LinuxPermissionProbe::~LinuxPermissionProbe() = default;

PermissionState LinuxPermissionProbe::screenRecording() const {
  if (options_.session.value_or(currentDesktopSession()) == DesktopSession::wayland) {
    PortalScreenCast::Options portal;
    portal.busAddress = options_.sessionBusAddress;
    portal.callTimeout = std::chrono::milliseconds(options_.timeoutMs);
    return grantedWhen(PortalScreenCast::isAvailable(portal));
  }
  return grantedWhen(x11_screen_access::canReadRootWindow(options_.display));
}

PermissionState LinuxPermissionProbe::accessibility() const {
  return grantedWhen(accessibility_bus_status::isEnabled(options_.sessionBusAddress, options_.timeoutMs));
}

PermissionState LinuxPermissionProbe::microphone() const {
  return grantedWhen(microphoneCheck_->hasInputSource());
}

std::unique_ptr<PermissionProbe> makeSystemPermissionProbe() {
  return std::make_unique<LinuxPermissionProbe>();
}

}  // namespace orlume
