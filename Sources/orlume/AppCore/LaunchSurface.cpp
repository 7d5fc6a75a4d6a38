#include "orlume/AppCore/LaunchSurface.hpp"

#include "OrlumeCore/OSLifecycle/PermissionPreflight.hpp"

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
  const auto granted = [](PermissionState state) { return state == PermissionState::granted; };
  return granted(permissions.screenRecording) && granted(permissions.microphone) &&
         (!PermissionPreflight::captureNeedsAccessibility(session) || granted(permissions.accessibility));
}

bool setupWaitsForShareDialog(const std::optional<CaptureWaiting>& waiting) {
  return waiting && waiting->cause == CaptureWaiting::Cause::screenCastUnavailable && waiting->dialogOpen;
}

bool onboardingNeeded(const std::optional<ReadinessState>& readiness, DesktopSession session) {
  return !readiness || !captureGrantsGiven(readiness->permissions, session) || readiness->restartPending;
}

}  // namespace orlume::app
