#include "orlume/AppCore/LaunchSurface.hpp"

#include <fstream>
#include <system_error>

#include "OrlumeCore/Observability/ReadinessStateFile.hpp"

namespace orlume::app {

LaunchSurface launchSurfaceFrom(std::optional<std::string_view> value) {
  if (!value) return LaunchSurface::none;
  if (*value == "browse") return LaunchSurface::browse;
  if (*value == "setup") return LaunchSurface::setup;
  if (*value == "settings") return LaunchSurface::settings;
  if (*value == "recall") return LaunchSurface::recall;
  return LaunchSurface::none;
}

LaunchSurface handedOverSurface(std::optional<std::string_view> request) {
  const LaunchSurface named = launchSurfaceFrom(request);
  return named == LaunchSurface::none ? LaunchSurface::status : named;
}

bool captureGrantsGiven(const ReadinessState::Permissions& permissions, DesktopSession session) {
  (void)session;
  return PermissionPreflight{permissions.screenRecording, permissions.accessibility, permissions.microphone}
      .readyForCapture();
}

bool setupWaitsForShareDialog(const std::optional<CaptureWaiting>& waiting) {
  return waiting && waiting->cause == CaptureWaiting::Cause::screenCastUnavailable && waiting->dialogOpen;
}

bool onboardingNeeded(const std::optional<ReadinessState>& readiness, DesktopSession session) {
  return !readiness || !captureGrantsGiven(readiness->permissions, session) || readiness->restartPending;
}

std::optional<std::filesystem::path> SetupDecision::defaultURL(const XdgDirectories& directories, const char* name) {
  try {
    return ReadinessStateFile::url(directories).parent_path() / name;
  } catch (...) {
    return std::nullopt;
  }
}

bool SetupDecision::given() const noexcept {
  if (!url_) return false;
  std::error_code error;
  return std::filesystem::exists(*url_, error);
}

bool SetupDecision::record() const noexcept {
  if (!url_) return false;
  try {
    std::error_code ignored;
    std::filesystem::create_directories(url_->parent_path(), ignored);
    std::ofstream out(*url_, std::ios::binary | std::ios::trunc);
    out << "decided\n";
    out.close();
    return static_cast<bool>(out);
  } catch (...) {
    return false;
  }
}

bool setupOpensAtLaunch(const std::optional<ReadinessState>& readiness, DesktopSession session, bool decisionGiven) {
  return !decisionGiven && onboardingNeeded(readiness, session);
}

}  // namespace orlume::app
