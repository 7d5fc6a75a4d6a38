#include "OrlumeCore/Capture/PrivacyGate.hpp"

#include <algorithm>
#include <cctype>
#include <stdexcept>

namespace orlume {

namespace {

std::string_view trimmed(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

// "name | identifier | identifier …" per line; empty lines and lines starting with "#" say nothing.
std::vector<BlockedApplication> parseBlockedApplications(std::string_view contents) {
  std::vector<BlockedApplication> applications;
  while (!contents.empty()) {
    const size_t end = contents.find('\n');
    const std::string_view line = trimmed(contents.substr(0, end));
    contents = end == std::string_view::npos ? std::string_view{} : contents.substr(end + 1);
    if (line.empty() || line.front() == '#') continue;
    BlockedApplication application;
    std::string_view rest = line;
    for (bool first = true;; first = false) {
      const size_t bar = rest.find('|');
      const std::string_view field = trimmed(rest.substr(0, bar));
      if (first) {
        application.name = field;
      } else if (!field.empty()) {
        application.identifiers.emplace_back(field);
      }
      if (bar == std::string_view::npos) break;
      rest.remove_prefix(bar + 1);
    }
    // A line without identifiers would block nothing while Settings named it: a fault of the list.
    if (application.identifiers.empty()) {
      throw std::logic_error("the built-in blocklist has a line without an identifier: " + std::string(line));
    }
    applications.push_back(std::move(application));
  }
  return applications;
}

}  // namespace

const std::vector<BlockedApplication>& PrivacyConfig::defaultBlockedApplications() {
  static const std::vector<BlockedApplication> applications = [] {
    const auto contents = embeddedBlocklistFile("password-managers.txt");
    if (!contents) throw std::logic_error("the built-in blocklist is missing");
    return parseBlockedApplications(*contents);
  }();
  return applications;
}

std::vector<std::string> PrivacyConfig::defaultBlockedApplicationNames() {
  std::vector<std::string> names;
  for (const BlockedApplication& application : defaultBlockedApplications()) {
    if (!application.name.empty()) names.push_back(application.name);
  }
  return names;
}

const std::set<std::string>& PrivacyConfig::defaultBlocklist() {
  static const std::set<std::string> blocklist = [] {
    std::set<std::string> identifiers;
    for (const BlockedApplication& application : defaultBlockedApplications()) {
      identifiers.insert(application.identifiers.begin(), application.identifiers.end());
    }
    return identifiers;
  }();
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

std::optional<CaptureDecision::SkipReason> PrivacyGate::exclusion(const CaptureContext& window,
                                                                  bool secureFieldFocused,
                                                                  const PrivacyConfig& config) {
  if (auto reason = exclusion(window.appBundleId, secureFieldFocused, config)) return reason;
  if (auto reason = exclusion(window.appName, false, config)) return reason;
  for (const std::string& name : window.otherNames) {
    if (auto reason = exclusion(name, false, config)) return reason;
  }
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
