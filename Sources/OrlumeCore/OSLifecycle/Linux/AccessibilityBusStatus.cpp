#include "OrlumeCore/OSLifecycle/Linux/AccessibilityBusStatus.hpp"

#include <systemd/sd-bus.h>

#include <cstdint>

#include "OrlumeCore/OSLifecycle/Linux/SessionBusConnection.hpp"

namespace orlume::accessibility_bus_status {

bool isEnabled(const std::optional<std::string>& busAddress, int timeoutMs) {
  sd_bus* bus = session_bus::connect(busAddress);
  if (bus == nullptr) return false;
  sd_bus_set_method_call_timeout(bus, static_cast<uint64_t>(timeoutMs > 0 ? timeoutMs : 1) * 1000);
  sd_bus_error error = SD_BUS_ERROR_NULL;
  int enabled = 0;
  const int rc = sd_bus_get_property_trivial(bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Status",
                                             "IsEnabled", &error, 'b', &enabled);
  sd_bus_error_free(&error);
  sd_bus_flush_close_unref(bus);
  return rc >= 0 && enabled != 0;
}

}  // namespace orlume::accessibility_bus_status
