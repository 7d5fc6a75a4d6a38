#include "orlume/AppCore/LaunchSurface.hpp"

#include <gtest/gtest.h>

namespace orlume::app {
namespace {

TEST(LaunchSurfaceTest, OnlyTheExactNamesOpenASurface) {
  const struct {
    std::optional<std::string_view> value;
    LaunchSurface surface;
  } cases[] = {
      {"browse", LaunchSurface::browse}, {"setup", LaunchSurface::setup},   {"settings", LaunchSurface::settings},
      {"recall", LaunchSurface::recall}, {"Recall", LaunchSurface::none},   {" recall", LaunchSurface::none},
      {"", LaunchSurface::none},         {std::nullopt, LaunchSurface::none}, {"app", LaunchSurface::none},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(launchSurfaceFrom(c.value), c.surface) << (c.value ? std::string(*c.value) : "(absent)");
  }
}

// A later launch always shows something in the running app: what it names, else the popover.
TEST(LaunchSurfaceTest, AHandedOverLaunchShowsWhatItNamesElseTheStatusPopover) {
  const struct {
    std::optional<std::string_view> request;
    LaunchSurface surface;
  } cases[] = {
      {std::nullopt, LaunchSurface::status},       {"", LaunchSurface::status},
      {"Recall", LaunchSurface::status},           {"recall", LaunchSurface::recall},
      {"settings", LaunchSurface::settings},       {"browse", LaunchSurface::browse},
      {"setup", LaunchSurface::setup},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(handedOverSurface(c.request), c.surface) << (c.request ? std::string(*c.request) : "(absent)");
  }
}

TEST(LaunchSurfaceTest, SetupShowsUntilTheDaemonReportsItComplete) {
  EXPECT_TRUE(onboardingNeeded(std::nullopt));
  ReadinessState incomplete;  // grants unknown
  EXPECT_TRUE(onboardingNeeded(incomplete));
  ReadinessState complete;
  complete.permissions = {PermissionState::granted, PermissionState::granted, PermissionState::granted};
  ASSERT_TRUE(complete.setupComplete());
  EXPECT_FALSE(onboardingNeeded(complete));

  // Offline: the speech model never arrived. That alone does not reopen setup at every launch.
  ReadinessState offline = complete;
  offline.models = {{ModelAsset::transcription, ModelAssetState::missing(), 0.03, "host unreachable", {}}};
  EXPECT_FALSE(onboardingNeeded(offline));
  offline.restartPending = true;
  EXPECT_TRUE(onboardingNeeded(offline));

  // X11 captures without the accessibility bus; Wayland knows its windows only through it.
  ReadinessState noBus = complete;
  noBus.permissions.accessibility = PermissionState::denied;
  EXPECT_FALSE(onboardingNeeded(noBus, DesktopSession::x11));
  EXPECT_TRUE(onboardingNeeded(noBus, DesktopSession::wayland));
  noBus.permissions.microphone = PermissionState::denied;
  EXPECT_TRUE(onboardingNeeded(noBus, DesktopSession::x11));
}

}  // namespace
}  // namespace orlume::app
