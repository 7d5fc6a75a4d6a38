// Screens that must never be recorded: a focused password field and the windows of password
// managers. Turns an application identifier and the focused element's state into a skip reason
// for the capture signals. Pure functions and plain values; callable from any thread.
#pragma once

#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "OrlumeCore/Capture/CaptureDecision.hpp"

namespace orlume {

struct PrivacyConfig {
  std::set<std::string> blockedBundleIDs;  // application identifiers, compared exactly
  bool skipSecureFields = true;

  // Password managers: "1password", "com.agilebits.onepassword7", "com.agilebits.onepassword",
  // "bitwarden", "org.keepassxc.KeePassXC", "com.dashlane.dashlanephonefinal", "in.sinew.Walletx",
  // "com.lastpass.LastPass".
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
