#include "OrlumeCore/Capture/PrivacyGate.hpp"

namespace orlume {

const std::set<std::string>& PrivacyConfig::defaultBlocklist() {
  // Desktop-file ids of the Linux builds where the application has one; the others keep the
  // identifiers of their other platforms, harmless where nothing reports them.
  static const std::set<std::string> blocklist = {
      "1password",
      "com.agilebits.onepassword7",
      "com.agilebits.onepassword",
      "bitwarden",
      "org.keepassxc.KeePassXC",
      "com.dashlane.dashlanephonefinal",
      "in.sinew.Walletx",
      "com.lastpass.LastPass",
  };
  return blocklist;
}

const PrivacyConfig& PrivacyConfig::defaults() {
  static const PrivacyConfig config{defaultBlocklist(), true};
  return config;
}

std::optional<CaptureDecision::SkipReason> PrivacyGate::exclusion(const std::optional<std::string>& appBundleID,
                                                                  bool secureFieldFocused,
                                                                  const PrivacyConfig& config) {
  if (config.skipSecureFields && secureFieldFocused) return CaptureDecision::SkipReason::passwordField;
  if (appBundleID && config.blockedBundleIDs.contains(*appBundleID)) return CaptureDecision::SkipReason::excluded;
  return std::nullopt;
}

bool PrivacyGate::isAllowed(const std::optional<std::string>& appBundleID, bool secureFieldFocused,
                            const PrivacyConfig& config) {
  return !exclusion(appBundleID, secureFieldFocused, config);
}

}  // namespace orlume
