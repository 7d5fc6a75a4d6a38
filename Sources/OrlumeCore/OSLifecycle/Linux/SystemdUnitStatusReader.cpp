#include "OrlumeCore/OSLifecycle/Linux/SystemdUnitStatusReader.hpp"

#include <systemd/sd-bus.h>

#include <cstdint>
#include <cstdlib>

#include "OrlumeCore/OSLifecycle/Linux/SessionBusConnection.hpp"

namespace orlume {

namespace {

constexpr const char* kManagerService = "org.freedesktop.systemd1";
constexpr const char* kManagerPath = "/org/freedesktop/systemd1";
constexpr const char* kManagerInterface = "org.freedesktop.systemd1.Manager";
constexpr const char* kUnitInterface = "org.freedesktop.systemd1.Unit";

std::optional<std::string> stringProperty(sd_bus* bus, const char* path, const char* name) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  char* value = nullptr;
  const int r = sd_bus_get_property_string(bus, kManagerService, path, kUnitInterface, name, &error, &value);
  sd_bus_error_free(&error);
  if (r < 0) return std::nullopt;
  std::string text(value != nullptr ? value : "");
  std::free(value);
  return text;
}

}  // namespace

SystemdUnitStatusReader::~SystemdUnitStatusReader() {
  if (bus_ != nullptr) sd_bus_flush_close_unref(bus_);
}

std::optional<UnitFileStatus> SystemdUnitStatusReader::read(const std::string& unitName) const {
  std::lock_guard guard(mu_);
  if (bus_ == nullptr) {
    bus_ = session_bus::connect(options_.busAddress);
    if (bus_ == nullptr) return std::nullopt;
    sd_bus_set_method_call_timeout(bus_, static_cast<uint64_t>(options_.timeoutMs > 0 ? options_.timeoutMs : 1) * 1000);
  }
  auto status = readLocked(unitName);
  if (!status) {
    sd_bus_flush_close_unref(bus_);
    bus_ = nullptr;
  }
  return status;
}

std::optional<UnitFileStatus> SystemdUnitStatusReader::readLocked(const std::string& unitName) const {
  // LoadUnit answers for a unit without a file too (its load state is then "not-found"),
  // as `systemctl show` does.
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  int r = sd_bus_call_method(bus_, kManagerService, kManagerPath, kManagerInterface, "LoadUnit", &error, &reply, "s",
                             unitName.c_str());
  sd_bus_error_free(&error);
  if (r < 0) return std::nullopt;
  const char* path = nullptr;
  r = sd_bus_message_read(reply, "o", &path);
  const std::string unitPath = r >= 0 && path != nullptr ? path : "";
  sd_bus_message_unref(reply);
  if (unitPath.empty()) return std::nullopt;

  auto loadState = stringProperty(bus_, unitPath.c_str(), "LoadState");
  auto unitFileState = stringProperty(bus_, unitPath.c_str(), "UnitFileState");
  if (!loadState || !unitFileState) return std::nullopt;
  return UnitFileStatus{.loadState = std::move(*loadState), .unitFileState = std::move(*unitFileState)};
}

std::shared_ptr<const UnitStatusReader> makeSystemUnitStatusReader() {
  return std::make_shared<SystemdUnitStatusReader>();
}

}  // namespace orlume
