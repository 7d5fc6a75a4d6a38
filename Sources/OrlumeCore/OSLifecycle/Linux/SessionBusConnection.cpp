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

std::optional<std::string> portalRequestPath(sd_bus* bus, const std::string& token) {
  const char* unique = nullptr;
  if (sd_bus_get_unique_name(bus, &unique) < 0 || unique == nullptr || unique[0] != ':') return std::nullopt;
  std::string sender = unique + 1;
  for (char& c : sender) {
    if (c == '.') c = '_';
  }
  return "/org/freedesktop/portal/desktop/request/" + sender + "/" + token;
}

}  // namespace orlume::session_bus
