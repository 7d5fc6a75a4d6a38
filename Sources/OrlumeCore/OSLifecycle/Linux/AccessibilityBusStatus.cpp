#include "OrlumeCore/OSLifecycle/Linux/AccessibilityBusStatus.hpp"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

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

// The accessibility bus's address, as its launcher on the session bus gives it.
std::optional<std::string> accessibilityBusAddress(sd_bus* bus) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  std::optional<std::string> address;
  if (sd_bus_call_method(bus, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", &error, &reply, "") >= 0) {
    const char* text = nullptr;
    if (sd_bus_message_read(reply, "s", &text) >= 0 && text != nullptr && text[0] != '\0') address = text;
  }
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
  return address;
}

// The registry's applications as (bus name, object path); nothing when it did not answer.
std::optional<std::vector<std::pair<std::string, std::string>>> registeredApplications(sd_bus* bus) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  std::optional<std::vector<std::pair<std::string, std::string>>> applications;
  if (sd_bus_call_method(bus, "org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root",
                         "org.a11y.atspi.Accessible", "GetChildren", &error, &reply, "") >= 0 &&
      sd_bus_message_enter_container(reply, 'a', "(so)") >= 0) {
    applications.emplace();
    const char* name = nullptr;
    const char* path = nullptr;
    while (sd_bus_message_read(reply, "(so)", &name, &path) > 0) applications->emplace_back(name, path);
  }
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
  return applications;
}

// What an application calls itself on the accessibility bus; nothing when it does not say.
std::optional<std::string> applicationName(sd_bus* bus, const std::string& busName, const std::string& path) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  char* name = nullptr;
  const int rc = sd_bus_get_property_string(bus, busName.c_str(), path.c_str(), "org.a11y.atspi.Accessible", "Name",
                                            &error, &name);
  sd_bus_error_free(&error);
  if (rc < 0 || name == nullptr) return std::nullopt;
  std::string text(name);
  std::free(name);
  return text;
}

// Orlume's own app may be on the bus too; reading it is no reading of the user's programs.
constexpr const char* kOwnApplicationName = "orlume";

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
  if (accessibilityBus_ != nullptr) sd_bus_flush_close_unref(accessibilityBus_);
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

bool StatusCheck::readsAnyProgram() {
  std::lock_guard lock(mu_);
  const auto drop = [](sd_bus*& bus) {
    if (bus != nullptr) sd_bus_flush_close_unref(bus);
    bus = nullptr;
  };
  if (accessibilityBus_ == nullptr) {
    if (bus_ == nullptr) bus_ = connectWithTimeout(busAddress_, timeoutMs_);
    if (bus_ == nullptr) return false;
    const std::optional<std::string> address = accessibilityBusAddress(bus_);
    if (!address) {
      if (!sd_bus_is_open(bus_)) drop(bus_);
      return false;
    }
    accessibilityBus_ = connectWithTimeout(address, timeoutMs_);
    if (accessibilityBus_ == nullptr) return false;
  }
  const auto applications = registeredApplications(accessibilityBus_);
  if (!applications) {
    // The bus may have gone with its launcher; the next question asks the session bus anew.
    drop(accessibilityBus_);
    return false;
  }
  // One program that hangs must not hold the answer up for long.
  sd_bus_set_method_call_timeout(accessibilityBus_, static_cast<uint64_t>(std::clamp(timeoutMs_, 1, 500)) * 1000);
  bool found = false;
  for (const auto& [busName, path] : *applications) {
    const auto name = applicationName(accessibilityBus_, busName, path);
    if (name && *name != kOwnApplicationName) {
      found = true;
      break;
    }
  }
  sd_bus_set_method_call_timeout(accessibilityBus_, static_cast<uint64_t>(timeoutMs_ > 0 ? timeoutMs_ : 1) * 1000);
  while (sd_bus_process(accessibilityBus_, nullptr) > 0) {
  }
  return found;
}

}  // namespace orlume::accessibility_bus_status
