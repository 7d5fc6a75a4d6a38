#include "orlume/AppCore/SetupFixes.hpp"

#include <gtest/gtest.h>

namespace orlume::app {
namespace {

using Cause = CaptureWaiting::Cause;
using Action = ControlChannel::SetupCommand::Action;

TEST(SetupFixesTest, TheScreenFixFitsTheKindOfSession) {
  const auto x11 = SetupFixes::grantHint(Action::requestScreenRecording, DesktopSession::x11);
  const auto wayland = SetupFixes::grantHint(Action::requestScreenRecording, DesktopSession::wayland);
  ASSERT_TRUE(x11 && wayland);
  EXPECT_NE(x11->find("DISPLAY"), std::string::npos) << *x11;
  EXPECT_NE(wayland->find("portal"), std::string::npos) << *wayland;
  EXPECT_EQ(wayland->find("DISPLAY"), std::string::npos) << "an X11 fix on a Wayland session: " << *wayland;
}

TEST(SetupFixesTest, EachWaitingCauseIsShownOnExactlyOnePage) {
  struct Case {
    Cause cause;
    bool keyring;
    bool store;
    bool screen;
  };
  const Case cases[] = {
      {Cause::keyringLocked, true, false, false},     {Cause::noSessionBus, true, false, false},
      {Cause::noKeyService, true, false, false},      {Cause::keyStoreFailed, true, false, false},
      {Cause::databaseUnavailable, false, true, false}, {Cause::screenCastUnavailable, false, false, true},
  };
  for (const Case& c : cases) {
    ReadinessState state;
    state.captureWaiting = CaptureWaiting{.cause = c.cause, .message = "m", .sinceNs = 1, .nextAttemptNs = 2};
    EXPECT_EQ(SetupFixes::keyringProblem(state).has_value(), c.keyring) << toString(c.cause);
    EXPECT_EQ(SetupFixes::storeProblem(state).has_value(), c.store) << toString(c.cause);
    EXPECT_EQ(SetupFixes::screenCastProblem(state).has_value(), c.screen) << toString(c.cause);
  }
}

}  // namespace
}  // namespace orlume::app
