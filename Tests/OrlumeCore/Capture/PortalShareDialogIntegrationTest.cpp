// A share dialog nobody answers yet, played by a stand-in portal on a private session bus: a
// request given up (no answer in time, or a stop) is closed through the portal's own Close
// methods rather than left to a vanishing connection; a stop ends the wait at once, whether the
// call that asked waits for the answer or the attempt goes on by itself; and an answer that
// comes after the asking call returned is taken by a later call, without a second dialog.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "OrlumeCore/Capture/Linux/PortalFrameGrabber.hpp"
#include "OrlumeCore/Capture/Linux/PortalScreenCast.hpp"
#include "Support/DetachedCall.hpp"
#include "Support/PrivateSessionBus.hpp"
#include "Support/StandInScreenCastPortal.hpp"
#include "Support/WaitForCondition.hpp"

namespace orlume {
namespace {

using namespace std::chrono_literals;

// Far beyond what a stop may take on a loaded machine, far below the portal's own two minutes.
constexpr auto kStopWithin = 20s;

class PortalShareDialogIntegrationTest : public ::testing::Test {
 protected:
  PortalShareDialogIntegrationTest() : portal_({.busAddress = bus_.address(), .pipeWireSocket = {}, .monitors = {}}) {
    portal_.answerStartWith(testing::StandInScreenCastPortal::noAnswer);
  }

  PortalFrameGrabber::Options grabberOptions(std::optional<std::chrono::milliseconds> answerWaitInCall) const {
    PortalFrameGrabber::Options options;
    options.portal.busAddress = bus_.address();
    options.portal.answerTimeout.reset();
    options.answerWaitInCall = answerWaitInCall;
    options.retryAfter = 0ms;
    return options;
  }

  bool dialogOpens() {
    return testing::waitForCondition([&] { return portal_.openStarts().size() == 1; }, 30s);
  }

  testing::PrivateSessionBus bus_;
  testing::StandInScreenCastPortal portal_;
};

TEST_F(PortalShareDialogIntegrationTest, AStartNobodyAnswersInTimeIsClosedThroughThePortal) {
  PortalScreenCast::Options options;
  options.busAddress = bus_.address();
  options.answerTimeout = 1s;
  try {
    PortalScreenCast::open(options, std::nullopt);
    FAIL() << "a Start nobody answered opened a session";
  } catch (const PortalError& error) {
    EXPECT_EQ(error.code(), PortalError::Code::failed) << error.what();
    EXPECT_NE(std::string(error.what()).find("did not answer Start in time"), std::string::npos) << error.what();
  }
  EXPECT_EQ(portal_.starts(), 1);
  EXPECT_TRUE(portal_.openStarts().empty()) << "the dialog was left open";
  ASSERT_EQ(portal_.closedRequests().size(), 1u);
  EXPECT_NE(portal_.closedRequests().front().find("/org/freedesktop/portal/desktop/request/"), std::string::npos);
  EXPECT_EQ(portal_.closedSessions().size(), 1u);
}

TEST_F(PortalShareDialogIntegrationTest, AStopEndsTheWaitForTheShareDialogAtOnceAndClosesIt) {
  struct Case {
    const char* name;
    std::optional<std::chrono::milliseconds> answerWaitInCall;
  };
  for (const Case& c : {Case{"the asking call waits for the answer", std::nullopt},
                        Case{"the attempt waits on its own thread", 300ms}}) {
    SCOPED_TRACE(c.name);
    portal_.answerStartWith(testing::StandInScreenCastPortal::noAnswer);
    const size_t closedBefore = portal_.closedRequests().size();
    const int startsBefore = portal_.starts();
    // Shared with the calls waited for: one that hangs keeps it while the test fails at once.
    const auto shared = std::make_shared<PortalFrameGrabber>(grabberOptions(c.answerWaitInCall));
    PortalFrameGrabber& grabber = *shared;
    auto asked = testing::callDetached([shared] { return shared->ensureSession(); });
    ASSERT_TRUE(dialogOpens());
    const std::string dialog = portal_.openStarts().front();
    EXPECT_TRUE(grabber.isAsking());
    if (c.answerWaitInCall) {
      ASSERT_EQ(asked.wait_for(kStopWithin), std::future_status::ready) << "the asking call waited for the dialog";
      EXPECT_FALSE(asked.get());
      const auto problem = grabber.problem();
      ASSERT_TRUE(problem.has_value());
      EXPECT_EQ(problem->kind, ScreenCastProblem::Kind::awaitingAnswer);
      EXPECT_FALSE(grabber.nextAttempt().has_value()) << "no try is due while the dialog is open";
      // Later calls only look: the open dialog is the question, also when the user asks again.
      grabber.askAgain();
      EXPECT_FALSE(grabber.ensureSession());
      EXPECT_EQ(portal_.starts(), startsBefore + 1);
    }

    auto stopped = testing::callDetached([shared] { shared->stop(); });
    ASSERT_EQ(stopped.wait_for(kStopWithin), std::future_status::ready) << "stop waited for the dialog";
    if (!c.answerWaitInCall) {
      ASSERT_EQ(asked.wait_for(kStopWithin), std::future_status::ready) << "the asking call outlived the stop";
      EXPECT_FALSE(asked.get());
    }
    EXPECT_FALSE(grabber.isAsking());
    EXPECT_TRUE(portal_.openStarts().empty()) << "the dialog was left open";
    ASSERT_EQ(portal_.closedRequests().size(), closedBefore + 1);
    EXPECT_EQ(portal_.closedRequests().back(), dialog);
    // Stopped for good: nothing asks again.
    grabber.askAgain();
    EXPECT_FALSE(grabber.ensureSession());
    EXPECT_EQ(portal_.starts(), startsBefore + 1);
  }
}

TEST_F(PortalShareDialogIntegrationTest, AnAnswerThatComesAfterTheAskingCallReturnedIsTakenByALaterCall) {
  PortalFrameGrabber grabber(grabberOptions(200ms));
  EXPECT_FALSE(grabber.ensureSession());
  ASSERT_TRUE(dialogOpens());
  portal_.answerOpenStarts(1);  // the user declines, a while later
  ASSERT_TRUE(testing::waitForCondition(
      [&] {
        grabber.ensureSession();
        return !grabber.isAsking();
      },
      30s, 50ms));
  const auto problem = grabber.problem();
  ASSERT_TRUE(problem.has_value());
  EXPECT_EQ(problem->kind, ScreenCastProblem::Kind::refused);
  EXPECT_FALSE(grabber.nextAttempt().has_value()) << "a refusal waits for the user";
  EXPECT_EQ(portal_.starts(), 1);
  EXPECT_TRUE(portal_.closedRequests().empty()) << "an answered request is not closed again";
}

}  // namespace
}  // namespace orlume
