// Screens that must never be recorded: a focused password field and the windows of password
// managers. Turns an application identifier and the focused element's state into a skip reason
// for the capture signals. Pure functions and plain values; callable from any thread.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "OrlumeCore/Capture/CaptureContext.hpp"
#include "OrlumeCore/Capture/CaptureDecision.hpp"

namespace orlume {

// The bytes of a built-in data file of the blocklist by its file name ("password-managers.txt");
// nothing for another name.
std::optional<std::string_view> embeddedBlocklistFile(std::string_view fileName);

// One application of the default blocklist: the name the user knows it by (empty for
// identifiers of another platform, never named to the user), and every name its windows give on
// this system (desktop-file ids, window classes, process names, names on the accessibility bus),
// compared exactly.
struct BlockedApplication {
  std::string name;
  std::vector<std::string> identifiers;

  bool operator==(const BlockedApplication&) const = default;
};

struct PrivacyConfig {
  std::set<std::string> blockedBundleIDs;  // application identifiers, compared exactly
  bool skipSecureFields = true;

  // The password managers of the built-in list "password-managers.txt" (beside this code), in
  // its order.
  static const std::vector<BlockedApplication>& defaultBlockedApplications();
  // The names of defaultBlockedApplications() the user is told of, in the list's order.
  static std::vector<std::string> defaultBlockedApplicationNames();
  // Every identifier of defaultBlockedApplications().
  static const std::set<std::string>& defaultBlocklist();
  // The default blocklist, skipping secure fields.
  static const PrivacyConfig& defaults();

  bool operator==(const PrivacyConfig&) const = default;
};

namespace PrivacyGate {

// First match wins: a focused secure field (when skipSecureFields) is passwordField; then an
// identifier on the blocklist is excluded; otherwise nothing.
std::optional<CaptureDecision::SkipReason> exclusion(const std::optional<std::string>& appBundleID,
                                                     bool secureFieldFocused, const PrivacyConfig& config);
// The same for a window known by more than one name: an application is blocked by any name its
// window gives, its identifier, its application name or any of its other names (either part of
// its window class, its desktop-file id, its process's command, executable and started names,
// its name on the accessibility bus), so that no form of its name lets it through.
std::optional<CaptureDecision::SkipReason> exclusion(const CaptureContext& window, bool secureFieldFocused,
                                                     const PrivacyConfig& config);
bool isAllowed(const std::optional<std::string>& appBundleID, bool secureFieldFocused, const PrivacyConfig& config);

// The instance and class name (WM_CLASS) of the app's windows.
inline constexpr std::string_view ownAppWindowClass = "orlume";

// Whether a window with this WM_CLASS instance and class is one of the app's own: either part
// is "orlume", in any letter case. Its windows show the user's queries and what was already
// recorded; capturing them would store the queries and feed the results back as new sightings.
// Whatever the blocklist holds, such a window is skipped like a blocked application.
bool isOwnAppWindow(const std::optional<std::string>& instance, const std::optional<std::string>& windowClass);

}  // namespace PrivacyGate

}  // namespace orlume
