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

#include "OrlumeCore/Capture/ChangedRegionOCREngine.hpp"
#include "OrlumeCore/Capture/ContextProvider.hpp"
#include "OrlumeCore/Capture/Linux/PortalFrameGrabber.hpp"
#include "OrlumeCore/Capture/Linux/ScreenCaptureFrameGrabber.hpp"
#include "OrlumeCore/Capture/Linux/WaylandContextProvider.hpp"
#include "OrlumeCore/Capture/OwnWindowsFlag.hpp"
#include "OrlumeCore/Capture/TesseractOCREngine.hpp"
#include "OrlumeCore/OSLifecycle/Linux/LinuxPermissionProbe.hpp"
#include "Support/PipeWireVideoSource.hpp"
#include "Support/SceneScreens.hpp"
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

// A terminal on the left half of a sway screen beside a dark blue desktop, its near-black page
// cleared after a long listing, two words under three empty lines and the prompt: frames of the
// cast over PipeWire read by the changed-region reader over tesseract, as the daemon reads them,
// give every word.
std::shared_ptr<const PixelImage> terminalBesideDesktop(const std::vector<std::string>& lines) {
  testing::scenescreens::Canvas canvas(1280, 720);
  canvas.fill({0.09, 0.22, 0.35}, 640, 0, 640, 720);
  canvas.fill({0.07, 0.07, 0.07}, 0, 0, 640, 720);
  canvas.font("DejaVu Sans Mono", 10.67);
  for (size_t i = 0; i < lines.size(); ++i) canvas.text({0.86, 0.86, 0.8}, 4, 14 + 15.0 * static_cast<double>(i), lines[i]);
  return canvas.image();
}

TEST_F(WaylandScreenCastIntegrationTest, WordsShownOnAClearedTerminalAreReadFromTheCast) {
  testing::WaylandSession session(testing::WaylandSession::Options{.portal = false});
  DrawnScreen screen(session);
  testing::TemporaryDirectory state;
  PortalFrameGrabber grabber(standInOptions(session, state.path()));
  ASSERT_TRUE(grabber.ensureSession()) << grabber.waitingReason().value_or("");
  const uint32_t id = grabber.displays().at(0).cgDisplayID;
  // The cast's frame once it shows `picture`.
  const auto castOf = [&](const std::shared_ptr<const PixelImage>& picture) {
    screen.source.show(picture);
    std::shared_ptr<const PixelImage> cast;
    testing::waitForCondition(
        [&] {
          cast = grabber.grab(id).image;
          return cast && std::ranges::equal(cast->bytes(), picture->bytes());
        },
        20s, 100ms);
    return cast;
  };
  ChangedRegionOCREngine engine(std::make_shared<TesseractOCREngine>());
  const std::vector<std::pair<std::string, std::string>> pairs = {{"kelbrimaxo", "dunvortel"}, {"prasquine", "moltibrek"}};
  for (size_t k = 0; k < pairs.size(); ++k) {
    const auto& [a, b] = pairs[k];
    SCOPED_TRACE(a + " " + b);
    std::vector<std::string> listing = {"$ ls -la /usr/share/doc | head -40"};
    for (size_t line = 0; line < 40; ++line) listing.push_back("drwxr-xr-x  2 root root  4096 Mar 14 10:2" + std::to_string(line % 10) + " libdoc" + std::to_string(line + k));
    const auto page = castOf(terminalBesideDesktop(listing));
    ASSERT_NE(page, nullptr);
    engine.recognizeFrame(*page, 1);
    const auto cleared = castOf(terminalBesideDesktop({"", "", "", a + " " + b, "$"}));
    ASSERT_NE(cleared, nullptr);
    std::string read;
    for (const OCRLine& line : engine.recognizeFrame(*cleared, 1)) read += line.text + "\n";
    EXPECT_NE(read.find(a), std::string::npos) << read;
    EXPECT_NE(read.find(b), std::string::npos) << read;
  }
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
