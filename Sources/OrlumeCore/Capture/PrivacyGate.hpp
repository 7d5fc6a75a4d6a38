// Screens that must never be recorded: a focused password field and the windows of password
// managers. Turns an application identifier and the focused element's state into a skip reason
// for the capture signals. Pure functions and plain values; callable from any thread.
#pragma once

#include <optional>
#include <set>
#include <string>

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

}  // namespace PrivacyGate

}  // namespace orlume
