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

PermissionState LinuxPermissionProbe::screenRecording() const {
  return grantedWhen(x11_screen_access::canReadRootWindow(options_.display));
}

PermissionState LinuxPermissionProbe::accessibility() const {
  return grantedWhen(accessibility_bus_status::isEnabled(options_.sessionBusAddress, options_.timeoutMs));
}

PermissionState LinuxPermissionProbe::microphone() const {
  return grantedWhen(pulse_default_source::hasInputSource(options_.soundServer, options_.timeoutMs));
}

std::unique_ptr<PermissionProbe> makeSystemPermissionProbe() {
  return std::make_unique<LinuxPermissionProbe>();
}

}  // namespace orlume
