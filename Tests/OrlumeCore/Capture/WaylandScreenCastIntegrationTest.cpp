// The Wayland screen road against real headless desktops. GNOME's (mutter, PipeWire and its
// desktop portal, which casts real frames without a GPU): a foot terminal's text is grabbed
// through the portal's screen cast and read by tesseract, the user answering the share dialog;
// the restore token is kept private and reopens the same monitor unasked. sway's (its wlroots
// portal back-end starts no cast without a GPU): the preflight, and the grabber's whole road
// behind a stand-in portal over the session's real PipeWire; without a portal the grabber waits
// with its reason instead of failing over to anything else. The portal serves only its own
// user's programs, so the grabbing half of the first two cases runs in this program started
// again inside the session (the "InSession" suite, skipped everywhere else).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <future>
#include <string>

#include "OrlumeCore/Capture/ContextProvider.hpp"
#include "OrlumeCore/Capture/Linux/PortalFrameGrabber.hpp"
#include "OrlumeCore/Capture/Linux/ScreenCaptureFrameGrabber.hpp"
#include "OrlumeCore/Capture/Linux/WaylandContextProvider.hpp"
#include "OrlumeCore/Capture/OwnWindowsFlag.hpp"
#include "OrlumeCore/Capture/TesseractOCREngine.hpp"
#include "OrlumeCore/OSLifecycle/Linux/LinuxPermissionProbe.hpp"
#include "Support/PipeWireVideoSource.hpp"
#include "Support/StandInScreenCastPortal.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "Support/TextScreenRenderer.hpp"
#include "Support/WaitForCondition.hpp"
#include "Support/WaylandSession.hpp"

namespace orlume {
namespace {

using namespace std::chrono_literals;

const std::string kWords = "WOMBAT17455 ledger invoices";

// The user's answer to the share dialog may take a while on a busy machine.
constexpr auto kShareDialogWithin = std::chrono::seconds(150);

PortalFrameGrabber::Options grabberOptions(const std::filesystem::path& state) {
  PortalFrameGrabber::Options options;
  options.stateDirectory = state;
  options.portal.answerTimeout = kShareDialogWithin;
  options.retryAfter = 0ms;
  return options;
}

std::string recognised(const PixelImage& image) {
  TesseractOCREngine engine;
  std::string text;
  for (const auto& line : engine.recognizeText(image)) text += line.text + "\n";
  return text;
}

// ---- inside the session -------------------------------------------------------------------

// ---- a stand-in portal over real PipeWire ---------------------------------------------------

// The session's real PipeWire carries a screen this test draws, and a stand-in for the portal
// on the session's bus shares it: everything from the portal's answers on (the PipeWire
// connection it hands out, the stream, the frames, the token) is the grabber's real road. It
// runs where the desktop's own portal cannot cast (a compositor without a GPU).
struct DrawnScreen {
  explicit DrawnScreen(const testing::WaylandSession& session)
      : source({.socket = session.runtimeDirectory() / "pipewire-0", .width = 1280, .height = 720}),
        portal({.busAddress = session.busAddress(),
                .pipeWireSocket = session.runtimeDirectory() / "pipewire-0",
                .monitors = {{.nodeId = source.nodeId(), .x = 0, .y = 0, .width = 1280, .height = 720}}}) {}

  void show(const std::vector<std::string>& lines) {
    source.show(testing::renderTextScreen(lines, {.width = 1280, .height = 720, .fontPixels = 22, .lineSpacing = 36}).image);
  }

  testing::PipeWireVideoSource source;
  testing::StandInScreenCastPortal portal;
};

PortalFrameGrabber::Options standInOptions(const testing::WaylandSession& session, const std::filesystem::path& state) {
  PortalFrameGrabber::Options options = grabberOptions(state);
  options.portal.busAddress = session.busAddress();
  return options;
}

// ---- inside the session -------------------------------------------------------------------

class WaylandScreenCastInSession : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!testing::WaylandSession::isInsideSession()) GTEST_SKIP() << "runs only inside a test's Wayland session";
  }
};

TEST_F(WaylandScreenCastInSession, GrabsTheTerminalsText) {
  testing::TemporaryDirectory state;
  PortalFrameGrabber grabber(grabberOptions(state.path()));
  std::string text;
  testing::waitForCondition(
      [&] {
        try {
          text = recognised(*grabber.grab(ContextProvider::mainDisplayID).image);
        } catch (const std::exception& error) {
          text = error.what();
        }
        return text.find("WOMBAT17455") != std::string::npos;
      },
      kShareDialogWithin + 30s, 500ms);
  EXPECT_NE(text.find("WOMBAT17455"), std::string::npos) << "read: " << text << " waiting: " << grabber.waitingReason().value_or("");

  const auto displays = grabber.displays();
  ASSERT_EQ(displays.size(), 1u);
  EXPECT_EQ(displays[0].widthPx, 1280u);
  EXPECT_EQ(displays[0].heightPx, 720u);
  const FramePixels frame = grabber.grab(displays[0].cgDisplayID);
  EXPECT_EQ(frame.width(), 1280);
  EXPECT_EQ(frame.height(), 720);
  EXPECT_FALSE(grabber.waitingReason().has_value());
}

TEST_F(WaylandScreenCastInSession, KeepsTheRestoreTokenPrivatelyAndReopensTheSameMonitor) {
  testing::TemporaryDirectory state;
  uint32_t firstID = 0;
  {
    PortalFrameGrabber grabber(grabberOptions(state.path()));
    ASSERT_TRUE(grabber.ensureSession()) << grabber.waitingReason().value_or("");
    firstID = grabber.displays().at(0).cgDisplayID;
  }
  const auto tokenFile = state.path() / PortalFrameGrabber::restoreTokenFileName;
  struct stat info {};
  ASSERT_EQ(::stat(tokenFile.c_str(), &info), 0) << "no restore token was kept";
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_GT(info.st_size, 1);

  PortalFrameGrabber again(grabberOptions(state.path()));
  ASSERT_TRUE(again.ensureSession()) << again.waitingReason().value_or("");
  EXPECT_EQ(again.displays().at(0).cgDisplayID, firstID);
}

// ---- the sessions ---------------------------------------------------------------------------

// Runs one in-session case while the user answers the portal's share dialog with Share.
void runInSessionSharing(const testing::WaylandSession& session, const std::string& test) {
  auto answered = std::async(std::launch::async, [&] { return session.answerShareDialog("Share", kShareDialogWithin); });
  EXPECT_EQ(session.runThisTestInSession("WaylandScreenCastInSession." + test), 0);
  EXPECT_TRUE(answered.get()) << "no share dialog was shown";
}

// The app's windows as told in a runtime folder inside `folder`, not the user's own: no app runs.
WaylandContextProvider::Options appsWindowsIn(const testing::TemporaryDirectory& folder) {
  return {.ownWindows = std::make_shared<OwnWindowsWatch>(folder.path() / "runtime")};
}

class WaylandScreenCastIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testing::WaylandSession::isInsideSession()) GTEST_SKIP() << "starts sessions; not inside one";
    if (!testing::WaylandSession::isAvailable()) GTEST_SKIP() << "the headless Wayland desktop is not installed";
  }
};

class GnomeScreenCastPortalIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (testing::WaylandSession::isInsideSession()) GTEST_SKIP() << "starts sessions; not inside one";
    const std::string missing = testing::WaylandSession::missingPrograms(testing::WaylandSession::Desktop::gnome);
    if (!missing.empty()) GTEST_SKIP() << "the headless GNOME desktop is not installed, missing: " << missing;
  }
};

TEST_F(GnomeScreenCastPortalIntegrationTest, AFootWindowsTextIsGrabbedThroughThePortalAndRead) {
  testing::WaylandSession session(testing::WaylandSession::Options{.desktop = testing::WaylandSession::Desktop::gnome});
  session.start({"foot", "--font=DejaVu Sans Mono:size=22", "--", "sh", "-c", "printf '" + kWords + "\\n'; exec sleep 600"},
                "foot");
  runInSessionSharing(session, "GrabsTheTerminalsText");
}

TEST_F(GnomeScreenCastPortalIntegrationTest, TheRestoreTokenIsKeptPrivatelyAndReopensTheSameMonitor) {
  testing::WaylandSession session(testing::WaylandSession::Options{.desktop = testing::WaylandSession::Desktop::gnome});
  runInSessionSharing(session, "KeepsTheRestoreTokenPrivatelyAndReopensTheSameMonitor");
}

TEST_F(WaylandScreenCastIntegrationTest, ThePreflightCountsTheScreenOnlyOnceTheCastsOwnerSaysItOpened) {
  for (const bool portal : {true, false}) {
    SCOPED_TRACE(portal ? "with a portal" : "without a portal");
    testing::WaylandSession session(testing::WaylandSession::Options{.portal = portal});
    // A portal that lists monitor sources is no grant: the wlroots portal here lists them and
    // then cannot share one.
    LinuxPermissionProbe undetermined(LinuxPermissionProbe::Options{
        .display = std::nullopt, .sessionBusAddress = session.busAddress(), .soundServer = std::nullopt,
        .timeoutMs = 2000, .session = DesktopSession::wayland});
    EXPECT_EQ(undetermined.screenRecording(), PermissionState::notDetermined);
    for (const PermissionState told : {PermissionState::granted, PermissionState::denied}) {
      LinuxPermissionProbe probe(LinuxPermissionProbe::Options{
          .display = std::nullopt, .sessionBusAddress = session.busAddress(), .soundServer = std::nullopt,
          .timeoutMs = 2000, .session = DesktopSession::wayland, .screenCastGrant = [told] { return told; }});
      EXPECT_EQ(probe.screenRecording(), told);
    }
    // The wlroots portal has no global shortcuts: the app must fall back to its tray.
    PortalScreenCast::Options options;
    options.busAddress = session.busAddress();
    EXPECT_FALSE(PortalScreenCast::portalOffers(options, "org.freedesktop.portal.GlobalShortcuts"));
    EXPECT_EQ(PortalScreenCast::portalOffers(options, "org.freedesktop.portal.ScreenCast"), portal);
  }
}

TEST_F(WaylandScreenCastIntegrationTest, AScreenSharedThroughPipeWireIsGrabbedReadAndFollowed) {
  testing::WaylandSession session(testing::WaylandSession::Options{.portal = false});
  DrawnScreen screen(session);
  screen.show({kWords, "The heron count moves to Friday."});
  testing::TemporaryDirectory state;
  auto shared = std::make_shared<PortalFrameGrabber>(standInOptions(session, state.path()));
  PortalFrameGrabber& grabber = *shared;
  // Before the cast is open no display is offered: a capture then would belong to no monitor.
  WaylandContextProvider context(nullptr, shared, appsWindowsIn(state));
  EXPECT_TRUE(context.currentDisplayContexts().empty());
  std::string text;
  ASSERT_TRUE(testing::waitForCondition(
      [&] {
        try {
          text = recognised(*grabber.grab(ContextProvider::mainDisplayID).image);
        } catch (const std::exception& error) {
          text = error.what();
        }
        return text.find("WOMBAT17455") != std::string::npos;
      },
      30s, 250ms))
      << "read: " << text << " waiting: " << grabber.waitingReason().value_or("");
  const auto displays = grabber.displays();
  ASSERT_EQ(displays.size(), 1u);
  EXPECT_EQ(displays[0].widthPx, 1280u);
  EXPECT_EQ(displays[0].heightPx, 720u);
  EXPECT_FALSE(grabber.waitingReason().has_value());
  const auto contexts = context.currentDisplayContexts();
  ASSERT_EQ(contexts.size(), 1u);
  EXPECT_EQ(contexts[0].cgDisplayID, displays[0].cgDisplayID);
  EXPECT_TRUE(contexts[0].isForeground);

  // A new picture replaces the kept one: the grab is the newest frame, never a stale one.
  screen.show({"Periwinkle invoices arrived on Tuesday."});
  EXPECT_TRUE(testing::waitForCondition(
      [&] { return recognised(*grabber.grab(displays[0].cgDisplayID).image).find("Periwinkle") != std::string::npos; },
      20s, 250ms));
}

TEST_F(WaylandScreenCastIntegrationTest, TheRestoreTokenIsKeptPrivatelyAndBroughtBackOnTheNextStart) {
  testing::WaylandSession session(testing::WaylandSession::Options{.portal = false});
  DrawnScreen screen(session);
  screen.show({kWords});
  testing::TemporaryDirectory state;
  uint32_t firstID = 0;
  {
    PortalFrameGrabber grabber(standInOptions(session, state.path()));
    ASSERT_TRUE(grabber.ensureSession()) << grabber.waitingReason().value_or("");
    firstID = grabber.displays().at(0).cgDisplayID;
  }
  const auto tokenFile = state.path() / PortalFrameGrabber::restoreTokenFileName;
  struct stat info {};
  ASSERT_EQ(::stat(tokenFile.c_str(), &info), 0) << "no restore token was kept";
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_TRUE(screen.portal.tokensBroughtBack().empty());

  PortalFrameGrabber again(standInOptions(session, state.path()));
  ASSERT_TRUE(again.ensureSession()) << again.waitingReason().value_or("");
  EXPECT_EQ(again.displays().at(0).cgDisplayID, firstID);
  EXPECT_EQ(screen.portal.tokensBroughtBack(), std::vector<std::string>{"stand-in-token-1"});
  // The newer token replaces the older one.
  std::ifstream kept(tokenFile);
  std::string token;
  std::getline(kept, token);
  EXPECT_EQ(token, "stand-in-token-2");
}

TEST_F(WaylandScreenCastIntegrationTest, ARefusedScreenCastWaitsWithItsReasonUntilTheUserAsksAgain) {
  testing::WaylandSession session(testing::WaylandSession::Options{.portal = false});
  DrawnScreen screen(session);
  screen.show({kWords});
  screen.portal.answerStartWith(1);
  testing::TemporaryDirectory state;
  PortalFrameGrabber grabber(standInOptions(session, state.path()));
  for (int attempt = 0; attempt < 3; ++attempt) {
    try {
      grabber.grab(ContextProvider::mainDisplayID);
      FAIL() << "a frame came although the user refused";
    } catch (const GrabError& error) {
      EXPECT_EQ(error.code(), GrabError::Code::screenRecordingDenied);
    }
  }
  EXPECT_EQ(screen.portal.starts(), 1);
  ASSERT_TRUE(grabber.problem().has_value());
  EXPECT_EQ(grabber.problem()->kind, ScreenCastProblem::Kind::refused);
  EXPECT_NE(grabber.waitingReason()->find("declined"), std::string::npos) << *grabber.waitingReason();
  EXPECT_FALSE(grabber.nextAttempt().has_value()) << "a refusal plans no try of its own";
  EXPECT_FALSE(std::filesystem::exists(state.path() / PortalFrameGrabber::restoreTokenFileName));

  // The user asks again (setup's Check Again): the portal is asked at once, and this time says yes.
  screen.portal.answerStartWith(0);
  grabber.askAgain();
  ASSERT_TRUE(grabber.ensureSession()) << grabber.waitingReason().value_or("");
  EXPECT_EQ(screen.portal.starts(), 2);
  EXPECT_FALSE(grabber.problem().has_value());
}

TEST_F(WaylandScreenCastIntegrationTest, WithoutAPortalCaptureWaitsWithItsReason) {
  testing::WaylandSession session(testing::WaylandSession::Options{.portal = false});
  testing::TemporaryDirectory state;
  PortalFrameGrabber::Options options = grabberOptions(state.path());
  options.portal.busAddress = session.busAddress();
  options.portal.callTimeout = 2s;
  std::vector<std::string> lines;  // the grabber logs on the calling thread
  options.log = [&lines](std::string_view line) { lines.emplace_back(line); };
  auto shared = std::make_shared<PortalFrameGrabber>(options);
  PortalFrameGrabber& grabber = *shared;
  WaylandContextProvider context(nullptr, shared, appsWindowsIn(state));
  EXPECT_TRUE(context.currentDisplayContexts().empty()) << "not tried yet";
  // Tried again and again (no pause between tries here), the same wait is said once.
  for (int attempt = 0; attempt < 3; ++attempt) {
    try {
      grabber.grab(ContextProvider::mainDisplayID);
      FAIL() << "a frame came without a portal";
    } catch (const GrabError& error) {
      EXPECT_EQ(error.code(), GrabError::Code::screenRecordingDenied);
    }
  }
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                          [](const std::string& line) { return line.find("screen capture waits") != std::string::npos; }),
            1)
      << ::testing::PrintToString(lines);
  ASSERT_TRUE(grabber.problem().has_value());
  EXPECT_EQ(grabber.problem()->kind, ScreenCastProblem::Kind::portalMissing) << grabber.problem()->detail;
  EXPECT_TRUE(grabber.nextAttempt().has_value()) << "a missing portal is looked for again";
  // Waiting, the cycle still gets the unnamed main display, on which it records why.
  const auto contexts = context.currentDisplayContexts();
  ASSERT_EQ(contexts.size(), 1u);
  EXPECT_EQ(contexts[0].cgDisplayID, ContextProvider::mainDisplayID);
  EXPECT_FALSE(std::filesystem::exists(state.path() / PortalFrameGrabber::restoreTokenFileName));
}

}  // namespace
}  // namespace orlume
