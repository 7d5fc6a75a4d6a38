#include "OrlumeCore/OSLifecycle/Linux/SessionBusConnection.hpp"

#include <systemd/sd-bus.h>

namespace orlume::session_bus {

sd_bus* connect(const std::optional<std::string>& address) {
  sd_bus* bus = nullptr;
  if (!address) {
    return sd_bus_open_user(&bus) >= 0 ? bus : nullptr;
  }
  if (sd_bus_new(&bus) < 0) return nullptr;
  if (sd_bus_set_address(bus, address->c_str()) < 0 || sd_bus_set_bus_client(bus, 1) < 0 || sd_bus_start(bus) < 0) {
    sd_bus_unref(bus);
    return nullptr;
  }
  return bus;
}

}  // namespace orlume::session_bus
