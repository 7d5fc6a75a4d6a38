#include "OrlumeCore/OSLifecycle/Linux/AccessibilityBusStatus.hpp"

#include <systemd/sd-bus.h>

#include <cstdint>

namespace orlume::accessibility_bus_status {

namespace {

sd_bus* connect(const std::optional<std::string>& busAddress) {
  sd_bus* bus = nullptr;
  if (!busAddress) {
    return sd_bus_open_user(&bus) >= 0 ? bus : nullptr;
  }
  if (sd_bus_new(&bus) < 0) return nullptr;
  if (sd_bus_set_address(bus, busAddress->c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 ||
      sd_bus_start(bus) < 0) {
    sd_bus_unref(bus);
    return nullptr;
  }
  return bus;
}

}  // namespace

bool isEnabled(const std::optional<std::string>& busAddress, int timeoutMs) {
  sd_bus* bus = connect(busAddress);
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
