#include "orlume/AppCore/LaunchSurface.hpp"

#include <gtest/gtest.h>

#include "Support/TemporaryDirectory.hpp"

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

  // Every session captures without the accessibility bus, which is read only while some program
  // is on it: a terminal-only user on Wayland can finish setup too.
  ReadinessState noBus = complete;
  noBus.permissions.accessibility = PermissionState::denied;
  EXPECT_FALSE(onboardingNeeded(noBus, DesktopSession::x11));
  EXPECT_FALSE(onboardingNeeded(noBus, DesktopSession::wayland));
  // Nor the microphone: a desktop without one still records what it plays, and so does one
  // whose sound server is out of reach for now; only the screen holds setup open.
  for (const PermissionState microphone : {PermissionState::denied, PermissionState::unknown}) {
    noBus.permissions.microphone = microphone;
    EXPECT_FALSE(onboardingNeeded(noBus, DesktopSession::x11)) << toString(microphone);
    EXPECT_FALSE(onboardingNeeded(noBus, DesktopSession::wayland)) << toString(microphone);
  }
  noBus.permissions.screenRecording = PermissionState::notDetermined;
  EXPECT_TRUE(onboardingNeeded(noBus, DesktopSession::x11));
  EXPECT_TRUE(onboardingNeeded(noBus, DesktopSession::wayland));
}

// Finished or set aside, setup is the user's decision, kept across launches: whatever the grants
// say at a later launch, no window opens by itself.
TEST(LaunchSurfaceTest, SetupOnceClosedNeverOpensByItselfAtLaunchAgain) {
  const testing::TemporaryDirectory folder;
  const SetupDecision decision(folder.path() / "state" / SetupDecision::fileName);
  EXPECT_FALSE(decision.given());
  EXPECT_FALSE(SetupDecision(std::nullopt).given());
  EXPECT_FALSE(SetupDecision(std::nullopt).record());

  ReadinessState noGrants;  // what a launch may find while the programs on the bus come and go
  for (const DesktopSession session : {DesktopSession::x11, DesktopSession::wayland}) {
    EXPECT_TRUE(setupOpensAtLaunch(std::nullopt, session, decision.given()));
    EXPECT_TRUE(setupOpensAtLaunch(noGrants, session, decision.given()));
  }
  ASSERT_TRUE(decision.record());
  EXPECT_TRUE(decision.given());
  EXPECT_TRUE(SetupDecision(folder.path() / "state" / SetupDecision::fileName).given()) << "kept for the next launch";
  for (const DesktopSession session : {DesktopSession::x11, DesktopSession::wayland}) {
    EXPECT_FALSE(setupOpensAtLaunch(std::nullopt, session, decision.given()));
    EXPECT_FALSE(setupOpensAtLaunch(noGrants, session, decision.given()));
  }
}

}  // namespace
}  // namespace orlume::app
