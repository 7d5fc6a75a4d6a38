// A share dialog nobody answers yet, played by a stand-in portal on a private session bus: a
// request given up (no answer in time, or a stop) is closed through the portal's own Close
// methods rather than left to a vanishing connection; a stop ends the wait at once, whether the
// call that asked waits for the answer or the attempt goes on by itself; and an answer that
// comes after the asking call returned is taken by a later call, without a second dialog.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <future>
#include <memory>
#include <optional>
#include <string>

#include "OrlumeCore/Capture/Linux/PortalFrameGrabber.hpp"
#include "OrlumeCore/Capture/Linux/PortalScreenCast.hpp"
#include "Support/DetachedCall.hpp"
#include "Support/PrivateSessionBus.hpp"
#include "Support/StandInScreenCastPortal.hpp"
#include "Support/TemporaryDirectory.hpp"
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

TEST_F(PortalShareDialogIntegrationTest, TheDialogIsToldWhileTheAskingCallStillWaitsForItsAnswer) {
  struct Case {
    const char* name;
    uint32_t answer;      // how the stand-in answers Start
    bool restoreToken;    // a choice kept from an earlier start: the portal may answer it alone
    bool told;
  };
  for (const Case& c : {Case{"a share dialog nobody answers yet", testing::StandInScreenCastPortal::noAnswer, false, true},
                        Case{"a kept choice being reopened", testing::StandInScreenCastPortal::noAnswer, true, false}}) {
    SCOPED_TRACE(c.name);
    portal_.answerStartWith(c.answer);
    testing::TemporaryDirectory state;
    if (c.restoreToken) {
      std::ofstream(state.path() / PortalFrameGrabber::restoreTokenFileName) << "kept-choice-1234\n";
    }
    // The asking call waits far longer than the test: the dialog must be told before it ends.
    auto options = grabberOptions(c.told ? std::chrono::milliseconds(kStopWithin * 3) : 2000ms);
    options.stateDirectory = state.path();
    auto toldProblem = std::make_shared<std::promise<std::optional<ScreenCastProblem>>>();
    auto told = toldProblem->get_future();
    auto grabber = std::make_shared<std::shared_ptr<PortalFrameGrabber>>();
    // Whoever is told asks the grabber how it stands, as the readiness report does: told
    // under the grabber's lock, this would never return.
    options.asking = [grabber, toldProblem] { toldProblem->set_value((*grabber)->problem()); };
    *grabber = std::make_shared<PortalFrameGrabber>(std::move(options));
    auto asked = testing::callDetached([grabber] { return (*grabber)->ensureSession(); });
    if (c.told) {
      const bool wasTold = told.wait_for(kStopWithin) == std::future_status::ready;
      EXPECT_TRUE(wasTold) << "the dialog was not told";
      if (wasTold) {
        const auto problem = told.get();
        EXPECT_TRUE(problem && problem->kind == ScreenCastProblem::Kind::awaitingAnswer);
        EXPECT_EQ(asked.wait_for(0ms), std::future_status::timeout) << "told only once the asking call gave up";
      }
      // Stopped either way: a call left waiting would outlive the test's portal.
      auto stopped = testing::callDetached([grabber] { (*grabber)->stop(); });
      ASSERT_EQ(stopped.wait_for(kStopWithin), std::future_status::ready) << "stop waited for the dialog";
      ASSERT_EQ(asked.wait_for(kStopWithin), std::future_status::ready) << "the asking call outlived the stop";
      EXPECT_FALSE(asked.get());
    } else {
      ASSERT_EQ(asked.wait_for(kStopWithin), std::future_status::ready);
      EXPECT_FALSE(asked.get());
      EXPECT_EQ(told.wait_for(0ms), std::future_status::timeout) << "a dialog was said to ask";
      (*grabber)->stop();
    }
  }
}

}  // namespace
}  // namespace orlume
