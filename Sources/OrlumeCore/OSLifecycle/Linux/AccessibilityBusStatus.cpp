#include "OrlumeCore/OSLifecycle/Linux/AccessibilityBusStatus.hpp"

#include <systemd/sd-bus.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string_view>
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

// The process behind a bus name, as the bus knows it; nothing when it does not say.
std::optional<uint32_t> processOf(sd_bus* bus, const std::string& busName) {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  sd_bus_message* reply = nullptr;
  std::optional<uint32_t> pid;
  if (sd_bus_call_method(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                         "GetConnectionUnixProcessID", &error, &reply, "s", busName.c_str()) >= 0) {
    uint32_t value = 0;
    if (sd_bus_message_read(reply, "u", &value) >= 0 && value > 0) pid = value;
  }
  sd_bus_message_unref(reply);
  sd_bus_error_free(&error);
  return pid;
}

// The program file a process runs; empty when it cannot be read (gone, or not ours to see).
std::filesystem::path executableOf(uint32_t pid) {
  std::error_code error;
  const auto path = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", error);
  return error ? std::filesystem::path() : path;
}

std::string lowered(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return lower;
}

// The name as status texts may show it: no control characters, and short.
std::string shownName(std::string_view name) {
  std::string shown;
  for (const unsigned char c : name) {
    if (shown.size() >= 40) break;
    shown.push_back(c < 0x20 || c == 0x7f ? ' ' : static_cast<char>(c));
  }
  return shown;
}

// Orlume's own app may be on the bus too; reading it is no reading of the user's programs.
constexpr std::string_view kOwnApplicationName = "orlume";

// The desktop's own programs that register on the bus whatever the user runs: shells and
// panels, and the helpers of input methods.
constexpr std::array<std::string_view, 11> kDesktopPrograms{
    "gnome-shell", "mutter-x11-frames", "gnome-flashback", "plasmashell", "kwin_wayland", "kwin_x11",
    "xfce4-panel", "xfdesktop", "ibus-ui-gtk3", "ibus-extension-gtk3", "ibus-x11"};

// Name prefixes of the desktop's services: its portal back-ends (which show the share and file
// dialogs) and GNOME's settings daemons.
constexpr std::array<std::string_view, 2> kDesktopServicePrefixes{"xdg-desktop-portal", "gsd-"};

}  // namespace

bool isUsersProgram(std::string_view name, const std::filesystem::path& executable) {
  const std::string lower = lowered(name);
  if (lower.find_first_not_of(" \t") == std::string::npos) return false;
  if (lower == kOwnApplicationName || executable.filename() == kOwnApplicationName) return false;
  if (std::find(kDesktopPrograms.begin(), kDesktopPrograms.end(), lower) != kDesktopPrograms.end()) return false;
  for (const std::string_view prefix : kDesktopServicePrefixes) {
    if (lower.starts_with(prefix)) return false;
  }
  // A libexec folder holds programs that other programs start, never the user.
  for (const auto& part : executable.parent_path()) {
    if (part == "libexec") return false;
  }
  return true;
}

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

std::optional<bool> StatusCheck::isEnabled() {
  std::lock_guard lock(mu_);
  if (bus_ == nullptr) bus_ = connectWithTimeout(busAddress_, timeoutMs_);
  if (bus_ == nullptr) return std::nullopt;
  const std::optional<bool> enabled = ask(bus_);
  // Messages nobody asked for (the bus's own signals) are read and dropped, so that the kept
  // connection's queue does not grow.
  while (enabled && sd_bus_process(bus_, nullptr) > 0) {
  }
  if (!enabled || !sd_bus_is_open(bus_)) {
    sd_bus_flush_close_unref(bus_);
    bus_ = nullptr;
  }
  return enabled;
}

std::vector<std::string> StatusCheck::programsRead() {
  std::lock_guard lock(mu_);
  const auto drop = [](sd_bus*& bus) {
    if (bus != nullptr) sd_bus_flush_close_unref(bus);
    bus = nullptr;
  };
  if (accessibilityBus_ == nullptr) {
    if (bus_ == nullptr) bus_ = connectWithTimeout(busAddress_, timeoutMs_);
    if (bus_ == nullptr) return {};
    const std::optional<std::string> address = accessibilityBusAddress(bus_);
    if (!address) {
      if (!sd_bus_is_open(bus_)) drop(bus_);
      return {};
    }
    accessibilityBus_ = connectWithTimeout(address, timeoutMs_);
    if (accessibilityBus_ == nullptr) return {};
  }
  const auto applications = registeredApplications(accessibilityBus_);
  if (!applications) {
    // The bus may have gone with its launcher; the next question asks the session bus anew.
    drop(accessibilityBus_);
    return {};
  }
  // One program that hangs must not hold the answer up for long.
  sd_bus_set_method_call_timeout(accessibilityBus_, static_cast<uint64_t>(std::clamp(timeoutMs_, 1, 500)) * 1000);
  std::vector<std::string> names;
  for (const auto& [busName, path] : *applications) {
    const auto name = applicationName(accessibilityBus_, busName, path);
    if (!name) continue;
    const auto pid = processOf(accessibilityBus_, busName);
    if (!isUsersProgram(*name, pid ? executableOf(*pid) : std::filesystem::path())) continue;
    names.push_back(shownName(*name));
  }
  sd_bus_set_method_call_timeout(accessibilityBus_, static_cast<uint64_t>(timeoutMs_ > 0 ? timeoutMs_ : 1) * 1000);
  while (sd_bus_process(accessibilityBus_, nullptr) > 0) {
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  return names;
}

}  // namespace orlume::accessibility_bus_status
