#include "OrlumeCore/OSLifecycle/Linux/AccessibilityBusStatus.hpp"

#include <systemd/sd-bus.h>

#include <cstdint>

#include "OrlumeCore/OSLifecycle/Linux/SessionBusConnection.hpp"

namespace orlume::accessibility_bus_status {

namespace {

sd_bus* connectWithTimeout(const std::optional<std::string>& busAddress, int timeoutMs) {
  sd_bus* bus = session_bus::connect(busAddress);
  if (bus != nullptr) {
    sd_bus_set_method_call_timeout(bus, static_cast<uint64_t>(timeoutMs > 0 ? timeoutMs : 1) * 1000);
  }
  return bus;
}

// The property's value; nothing when the question failed.
std::optional<bool> ask(sd_bus* bus) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  int enabled = 0;
  const int rc = sd_bus_get_property_trivial(bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Status",
                                             "IsEnabled", &error, 'b', &enabled);
  sd_bus_error_free(&error);
  if (rc < 0) return std::nullopt;
  return enabled != 0;
}

}  // namespace

bool isEnabled(const std::optional<std::string>& busAddress, int timeoutMs) {
  sd_bus* bus = connectWithTimeout(busAddress, timeoutMs);
  if (bus == nullptr) return false;
  const std::optional<bool> enabled = ask(bus);
  sd_bus_flush_close_unref(bus);
  return enabled.value_or(false);
}

StatusCheck::~StatusCheck() {
  if (bus_ != nullptr) sd_bus_flush_close_unref(bus_);
}

bool StatusCheck::isEnabled() {
  std::lock_guard lock(mu_);
  if (bus_ == nullptr) bus_ = connectWithTimeout(busAddress_, timeoutMs_);
  if (bus_ == nullptr) return false;
  const std::optional<bool> enabled = ask(bus_);
  // Messages nobody asked for (the bus's own signals) are read and dropped, so that the kept
  // connection's queue does not grow.
  while (enabled && sd_bus_process(bus_, nullptr) > 0) {
  }
  if (!enabled || !sd_bus_is_open(bus_)) {
    sd_bus_flush_close_unref(bus_);
    bus_ = nullptr;
  }
  return enabled.value_or(false);
}

}  // namespace orlume::accessibility_bus_status
