// On sway the window with the keyboard is asked of sway itself, whatever the desktop's
// accessibility setting: a terminal that names itself as a password manager (its app_id) is read
// as the front window and skipped by the privacy gate; with the keyboard on another terminal it
// is not, and the daemon's context follows.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "OrlumeCore/Capture/Linux/SwayFocus.hpp"
#include "OrlumeCore/Capture/Linux/WaylandContextProvider.hpp"
#include "OrlumeCore/Capture/OwnWindowsFlag.hpp"
#include "OrlumeCore/Capture/PrivacyGate.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "Support/WaitForCondition.hpp"
#include "Support/WaylandSession.hpp"

namespace orlume {
namespace {

using namespace std::chrono_literals;

TEST(SwayFocusIntegrationTest, ThePasswordManagerWithTheKeyboardIsToldBySwayAndSkipped) {
  if (testing::WaylandSession::isInsideSession()) GTEST_SKIP() << "starts sessions; not inside one";
  if (!testing::WaylandSession::isAvailable()) GTEST_SKIP() << "the headless Wayland desktop is not installed";
  testing::WaylandSession session(testing::WaylandSession::Options{.portal = false});
  const std::string socket = session.environment().at("SWAYSOCK");
  testing::TemporaryDirectory state;
  WaylandContextProvider provider(nullptr, nullptr,
                                  WaylandContextProvider::Options{
                                      .windowDeadline = 2s,
                                      .ownWindows = std::make_shared<OwnWindowsWatch>(state.path() / "runtime"),
                                      .swaySocket = socket});
  EXPECT_TRUE(sway_focus::ask(socket, 2s).answered);
  EXPECT_EQ(provider.currentContext().appBundleId, std::nullopt) << "nothing open yet";

  session.start({"foot", "--app-id=org.keepassxc.KeePassXC", "--title=Passwords", "sh", "-c", "exec sleep 600"}, "vault");
  CaptureContext front;
  ASSERT_TRUE(testing::waitForCondition(
      [&] {
        front = provider.currentContext();
        return front.appBundleId == "org.keepassxc.KeePassXC";
      },
      20s, 250ms))
      << front.appBundleId.value_or("nothing in front");
  EXPECT_EQ(front.windowTitle, "Passwords");
  EXPECT_EQ(front.appName, "foot") << "the process drawing it";
  EXPECT_EQ(PrivacyGate::exclusion(front, false, PrivacyConfig::defaults()), CaptureDecision::SkipReason::excluded);

  session.start({"foot", "--app-id=notes", "--title=Notes", "sh", "-c", "exec sleep 600"}, "notes");
  ASSERT_TRUE(testing::waitForCondition(
      [&] {
        front = provider.currentContext();
        return front.appBundleId == "notes";
      },
      20s, 250ms))
      << front.appBundleId.value_or("nothing in front");
  EXPECT_EQ(PrivacyGate::exclusion(front, false, PrivacyConfig::defaults()), std::nullopt);

  ASSERT_EQ(session.swaymsg({"[app_id=org.keepassxc.KeePassXC]", "focus"}), 0);
  EXPECT_TRUE(testing::waitForCondition(
      [&] {
        return PrivacyGate::exclusion(provider.currentContext(), false, PrivacyConfig::defaults()).has_value();
      },
      10s, 250ms))
      << "the password manager has the keyboard again";
}

}  // namespace
}  // namespace orlume
