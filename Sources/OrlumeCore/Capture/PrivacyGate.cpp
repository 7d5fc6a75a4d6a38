#include "OrlumeCore/Capture/PrivacyGate.hpp"

#include <algorithm>
#include <cctype>

namespace orlume {

const std::set<std::string>& PrivacyConfig::defaultBlocklist() {
  // The Linux builds appear under their desktop-file id or, where the window names none, under
  // their window class: both forms are listed. The others keep the identifiers of their other
  // platforms, harmless where nothing reports them.
  static const std::set<std::string> blocklist = {
      "1password",
      "1Password",
      "com.agilebits.onepassword7",
      "com.agilebits.onepassword",
      "bitwarden",
      "Bitwarden",
      "org.keepassxc.KeePassXC",
      "KeePassXC",
      "keepassxc",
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

bool PrivacyGate::isOwnAppWindow(const std::optional<std::string>& instance,
                                 const std::optional<std::string>& windowClass) {
  const auto ours = [](const std::optional<std::string>& name) {
    return name && std::ranges::equal(*name, ownAppWindowClass, [](char a, char b) {
             return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
  };
  return ours(instance) || ours(windowClass);
}

bool PrivacyGate::isAllowed(const std::optional<std::string>& appBundleID, bool secureFieldFocused,
                            const PrivacyConfig& config) {
  return !exclusion(appBundleID, secureFieldFocused, config);
}

}  // namespace orlume
