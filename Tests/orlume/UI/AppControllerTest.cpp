#include "orlume/UI/AppController.hpp"

#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <fstream>
#include <functional>
#include <sstream>

#include "OrlumeCore/Control/ControlChannel.hpp"
#include "OrlumeCore/Observability/ReadinessStateFile.hpp"
#include "QtTestApplication.hpp"
#include "Support/EnvironmentVariable.hpp"
#include "orlume/AppCommandLine.hpp"
#include "orlume/AppTestSupport.hpp"
#include "orlume/UI/BrowseView.hpp"
#include "orlume/UI/BrowseWidgets.hpp"
#include "orlume/UI/EscapeWindow.hpp"
#include "orlume/UI/MomentWindow.hpp"
#include "orlume/UI/OnboardingView.hpp"
#include "orlume/UI/RecallSurfaces.hpp"
#include "orlume/UI/RecallView.hpp"
#include "orlume/UI/TrustView.hpp"

namespace orlume::ui {
namespace {

using testing::AppHarness;

std::filesystem::path markerIn(const AppHarness& harness) {
  return harness.defaultDatabase().parent_path() / "state" / ".update-pending";
}

// A controller over a private home, a scripted service manager and captured log lines.
class AppControllerTest : public ::testing::Test {
 protected:
  AppControllerTest() { testing::qtTestApplication(); }

  // The daemon's report: the share dialog open or not, the screen shared or not yet asked for,
  // sound given or denied, written by process `pid`.
  void reportGrants(bool dialogOpen, bool screenGranted, bool soundGranted, int32_t pid) {
    ReadinessState state;
    state.writtenAtNs = harness.now;
    state.daemonPid = pid;
    state.permissions = {screenGranted ? PermissionState::granted : PermissionState::notDetermined,
                         PermissionState::granted, soundGranted ? PermissionState::granted : PermissionState::denied};
    state.bootPermissions = state.permissions;
    if (dialogOpen) {
      state.captureWaiting = CaptureWaiting{.cause = CaptureWaiting::Cause::screenCastUnavailable,
                                            .message = "answer the desktop\u2019s share dialog",
                                            .sinceNs = harness.now,
                                            .dialogOpen = true};
    }
    ReadinessStateFile::write(state, ReadinessStateFile::url(harness.directories()));
  }

  // From here on the app finds its files where the product's own context (the one the app's
  // main makes) puts them for a user whose home is the harness's and who set no XDG folder: the
  // daemon's report and log, and the user's word on setup. The service manager, keys and clocks
  // stay the harness's.
  void useTheProductsPlaces() {
    for (const char* name : {"XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_CONFIG_HOME", "XDG_SESSION_TYPE", "WAYLAND_DISPLAY"}) {
      variables_.push_back(std::make_unique<testing::EnvironmentVariable>(name, std::nullopt));
    }
    variables_.push_back(std::make_unique<testing::EnvironmentVariable>("HOME", harness.home().string()));
    variables_.push_back(std::make_unique<testing::EnvironmentVariable>(
        "XDG_RUNTIME_DIR", harness.runtimeFolder().parent_path().string()));
    context.environment = app::processCommandContext().environment;
  }

  // The daemon's report where it writes it: sound given, the screen given or not yet asked
  // for, written by process `pid`.
  void reportAtTheDaemonsPlace(bool screenGranted, int32_t pid) {
    ReadinessState state;
    state.writtenAtNs = harness.now;
    state.daemonPid = pid;
    state.permissions = {screenGranted ? PermissionState::granted : PermissionState::notDetermined,
                         PermissionState::granted, PermissionState::granted};
    state.bootPermissions = state.permissions;
    ReadinessStateFile::write(state);
  }

  AppHarness harness;
  std::ostringstream out;
  std::ostringstream err;
  app::AppCommandContext context = harness.makeContext(out, err);

 private:
  std::vector<std::unique_ptr<testing::EnvironmentVariable>> variables_;
};

TEST_F(AppControllerTest, LaunchShowsSetupAndTheNamedSurfaceAndLogsWhatItCouldNotDo) {
  harness.environment["ORLUME_OPEN"] = "recall";
  std::filesystem::create_directories(markerIn(harness).parent_path());
  std::ofstream(markerIn(harness)) << "1.4.2";
  {
    AppController controller(context);
    controller.applicationDidFinishLaunching();
    // No readiness file: setup is not complete.
    ASSERT_NE(controller.onboardingWindow().window(), nullptr);
    EXPECT_TRUE(controller.onboardingWindow().window()->isVisible());
    EXPECT_TRUE(controller.panel()->isVisible());
    EXPECT_TRUE(controller.isKeyMonitorInstalled());
    // Drawing offscreen there is no X server to grab Alt+Space on; the app carries on.
    EXPECT_EQ(controller.hotKey(), nullptr);
    EXPECT_FALSE(controller.updateController().isBundled());
    controller.applicationWillTerminate();
  }
  const std::string log = err.str();
  EXPECT_NE(log.find("Orlume: could not register Alt+Space global hotkey (already in use?) — launch Orlume again: its "
                     "status popover opens, with recall.\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("Orlume: applied update 1.4.2 — restarted daemon onto the new binary (#203)\n"), std::string::npos)
      << log;
  // Not an installed build (no daemon program beside the app): registration is left alone.
  EXPECT_NE(log.find("Orlume: daemon self-heal skipped"), std::string::npos) << log;
  EXPECT_FALSE(std::filesystem::exists(markerIn(harness)));
  int restarts = 0;
  for (const auto& call : harness.serviceControl->calls()) restarts += !call.empty() && call.front() == "restart";
  EXPECT_EQ(restarts, 1);
}

TEST_F(AppControllerTest, PanelKeysAreTakenOnlyWhileThePanelShows) {
  AppController controller(context);
  EXPECT_FALSE(controller.handleKey(app::PanelKey::escape, false));
  EXPECT_FALSE(controller.handleKey(app::PanelKey::tab, false));

  controller.togglePanel();
  ASSERT_TRUE(controller.panel()->isVisible());
  EXPECT_FALSE(controller.handleKey(app::PanelKey::other, false));
  EXPECT_TRUE(controller.handleKey(app::PanelKey::down, false));
  EXPECT_TRUE(controller.handleKey(app::PanelKey::escape, false));
  EXPECT_FALSE(controller.panel()->isVisible());
  EXPECT_FALSE(controller.isKeyMonitorInstalled());

  // The hot key's toggle: show, then, once the panel has the keyboard, hide at once with the key
  // handling removed.
  controller.togglePanel();
  EXPECT_TRUE(controller.isKeyMonitorInstalled());
  QWidget* hosted = controller.panel()->hosted();
  controller.panel()->activateWindow();
  ASSERT_TRUE(testing::processEventsUntil([&] { return controller.panel()->isActiveWindow(); }, std::chrono::seconds(5)));
  controller.togglePanel();
  EXPECT_FALSE(controller.panel()->isVisible());
  EXPECT_FALSE(controller.isKeyMonitorInstalled());
  controller.showPanel();
  EXPECT_EQ(controller.panel()->hosted(), hosted);  // the recall view is built once
}

// Reopened, recall kept its last query unselected: "Lindq" and then "Ferrybridge" searched for
// "LindqFerrybridge". Each opening, after a hide or over a panel left open behind another window,
// selects it, so the next typing replaces it.
TEST_F(AppControllerTest, ReopenedRecallSelectsTheLastQuerySoTypingReplacesIt) {
  AppController controller(context);
  for (const bool hiddenBetween : {true, false}) {
    controller.showPanel();
    auto* view = qobject_cast<RecallView*>(controller.panel()->hosted());
    ASSERT_NE(view, nullptr);
    QLineEdit* field = view->field();
    field->clear();
    field->insert(QStringLiteral("Lindq"));
    ASSERT_FALSE(field->hasSelectedText());
    if (hiddenBetween) controller.hidePanel();
    controller.showPanel();
    EXPECT_EQ(field->selectedText(), QStringLiteral("Lindq")) << hiddenBetween;
    field->insert(QStringLiteral("Ferrybridge"));
    EXPECT_EQ(field->text(), QStringLiteral("Ferrybridge")) << hiddenBetween;
  }
}

// Where the app's windows hold the screen back (Wayland), the line at their top speaks of that
// hold only while the daemon records the screen: a desktop whose portal cannot cast (sway
// without a GPU), or a daemon that does not run, records no screen, and Settings and setup say
// so, the window open before the report changed as well as the one opened after.
TEST_F(AppControllerTest, TheLineAtTheTopOfAWindowSaysWhetherTheScreenIsRecordedAtAll) {
  struct Reset {
    ~Reset() {
      setWindowsHoldScreenBack(std::nullopt);
      setScreenRecordedNow(true);
    }
  } reset;
  setWindowsHoldScreenBack(true);
  const auto pid = static_cast<int32_t>(::getpid());
  const auto report = [&](std::optional<CaptureWaiting::Cause> waiting, int32_t daemon) {
    ReadinessState state;
    state.writtenAtNs = harness.now;
    state.daemonPid = daemon;
    state.permissions = {waiting ? PermissionState::notDetermined : PermissionState::granted, PermissionState::granted,
                         PermissionState::granted};
    state.bootPermissions = state.permissions;
    if (waiting) state.captureWaiting = CaptureWaiting{.cause = *waiting, .message = "the portal cannot cast here", .sinceNs = harness.now};
    ReadinessStateFile::write(state, ReadinessStateFile::url(harness.directories()));
  };
  const QString held = QString::fromUtf8("The screen isn\u2019t recorded while this window is active");
  const QString none = QStringLiteral("No screen is recorded now");
  const struct {
    const char* name;
    std::optional<CaptureWaiting::Cause> waiting;
    int32_t daemon;
    QString line;
  } cases[] = {
      {"the screen cast cannot start", CaptureWaiting::Cause::screenCastUnavailable, pid, none},
      {"recording", std::nullopt, pid, held},
      {"the keyring is locked", CaptureWaiting::Cause::keyringLocked, pid, none},
      {"the service does not run", std::nullopt, 999'999'999, none},
  };
  report(std::nullopt, pid);
  AppController controller(context);
  controller.applicationDidFinishLaunching();
  controller.openSurface(app::LaunchSurface::settings);
  for (const auto& c : cases) {
    report(c.waiting, c.daemon);
    controller.trustVM()->refresh();
    const auto line = [](QWidget* window) -> QString {
      const auto* label = window ? window->findChild<QLabel*>("screenHeldBackLine") : nullptr;
      return label ? label->text() : QStringLiteral("(no line)");
    };
    EXPECT_TRUE(testing::processEventsUntil([&] { return line(controller.settingsWindow().window()) == c.line; },
                                            std::chrono::seconds(10)))
        << c.name << ": Settings says \"" << line(controller.settingsWindow().window()).toStdString() << "\"";
    controller.openSurface(app::LaunchSurface::setup);
    EXPECT_EQ(line(controller.onboardingWindow().window()), c.line) << c.name;
    controller.onboardingWindow().close();
  }
  controller.applicationWillTerminate();
}

TEST_F(AppControllerTest, EachSurfaceHasOneWindowWithItsViewAndARepeatedRequestBringsItForward) {
  AppController controller(context);
  controller.openSurface(app::LaunchSurface::setup);
  QWidget* setup = controller.onboardingWindow().window();
  ASSERT_NE(controller.onboardingWindow().view(), nullptr);
  EXPECT_TRUE(controller.onboardingModel()->isPolling());
  controller.openSurface(app::LaunchSurface::setup);
  EXPECT_EQ(controller.onboardingWindow().window(), setup);
  controller.openSurface(app::LaunchSurface::settings);
  controller.openSurface(app::LaunchSurface::browse);
  EXPECT_TRUE(controller.settingsWindow().window()->isVisible());
  EXPECT_TRUE(controller.browseWindow().window()->isVisible());
  EXPECT_NE(dynamic_cast<app::BrowseView*>(controller.browseWindow().window()->rootView()), nullptr);
  // Settings watch the service apart from the wizard.
  ASSERT_NE(controller.settingsWindow().view(), nullptr);
  EXPECT_NE(controller.settingsWindow().model(), controller.onboardingModel());
  controller.openSurface(app::LaunchSurface::none);
  EXPECT_FALSE(controller.panel()->isVisible());

  // The settings' way back into setup, with the wizard closed: it opens again, polling.
  controller.onboardingWindow().close();
  EXPECT_FALSE(controller.onboardingModel()->isPolling());
  controller.settingsWindow().view()->setupButton()->click();
  EXPECT_TRUE(controller.onboardingWindow().window()->isVisible());
  EXPECT_TRUE(controller.onboardingModel()->isPolling());
}

// A later plain launch hands over no surface name; the popover shows, and a second one keeps it
// open rather than closing it as a click on the tray icon would.
TEST_F(AppControllerTest, AHandedOverLaunchShowsTheStatusPopoverWithoutTogglingIt) {
  AppController controller(context);
  controller.applicationDidFinishLaunching();
  ASSERT_NE(controller.popover(), nullptr);
  EXPECT_FALSE(controller.popover()->isVisible());
  controller.openSurface(app::handedOverSurface(std::nullopt));
  EXPECT_TRUE(controller.popover()->isVisible());
  controller.openSurface(app::handedOverSurface(std::nullopt));
  EXPECT_TRUE(controller.popover()->isVisible());
  controller.applicationWillTerminate();
}

// A window the user lost holds the screen back on Wayland, where no app hears that the desktop
// minimised its window: a plain second launch brings back every window still open, not minimised,
// beside the status; a window the user closed stays closed.
TEST_F(AppControllerTest, ASecondLaunchBringsBackTheMinimisedWindows) {
  AppController controller(context);
  controller.applicationDidFinishLaunching();
  controller.openSurface(app::LaunchSurface::settings);
  controller.openSurface(app::LaunchSurface::browse);
  controller.openSurface(app::LaunchSurface::setup);
  QWidget* settings = controller.settingsWindow().window();
  QWidget* browse = controller.browseWindow().window();
  controller.onboardingWindow().close();
  settings->showMinimized();
  browse->showMinimized();
  QCoreApplication::processEvents();
  controller.openSurface(app::handedOverSurface(std::nullopt));
  for (QWidget* window : {settings, browse}) {
    EXPECT_TRUE(testing::processEventsUntil([&] { return window->isVisible() && !window->isMinimized(); },
                                            std::chrono::seconds(5)))
        << window->objectName().toStdString();
  }
  EXPECT_FALSE(controller.onboardingWindow().window()->isVisible());
  EXPECT_TRUE(controller.popover()->isVisible());
  controller.applicationWillTerminate();
}

TEST_F(AppControllerTest, BrowseTakesTheRequestedQueryAndDayAndAPlainOpenClearsTheQuery) {
  AppController controller(context);
  const app::DayKey day{2026, 3, 10};
  controller.openBrowse(day, std::string("  budget review\n"));
  EXPECT_EQ(controller.browseVM().query(), "budget review");
  EXPECT_EQ(controller.browseVM().selectedDay(), day);
  QPointer<QWidget> first = controller.browseWindow().window()->rootView();

  // From the popover: no query, and the day stays.
  controller.openBrowse(std::nullopt, std::nullopt);
  EXPECT_EQ(controller.browseVM().query(), "");
  EXPECT_EQ(controller.browseVM().selectedDay(), day);
  EXPECT_TRUE(testing::processEventsUntil(
      [&] {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return first.isNull();
      },
      std::chrono::seconds(5)));
  EXPECT_NE(dynamic_cast<app::BrowseView*>(controller.browseWindow().window()->rootView()), nullptr);
}

TEST_F(AppControllerTest, AMomentOpenedFromBrowseHighlightsTheSearchTheWindowHoldsWhenItOpens) {
  std::filesystem::create_directories(harness.defaultDatabase().parent_path());
  {
    testing::FixtureStore store(harness.defaultDatabase(), std::nullopt);
    store.moment(1, testing::kNoon);
    store.ocr(1, 1, testing::kNoon, "budget review for March");
  }
  AppController controller(context);
  controller.openBrowse(app::DayKey{2026, 3, 2}, std::string("budget review"));
  QWidget* browse = controller.browseWindow().window();
  auto* pane = static_cast<app::DayPane*>(browse->findChild<QWidget*>("day-pane"));
  ASSERT_NE(pane, nullptr);
  ASSERT_TRUE(testing::processEventsUntil([&] { return pane->playhead().has_value(); }, std::chrono::seconds(10)));
  const auto openedTerms = [&] {
    browse->findChild<QPushButton*>("day-full-view")->click();
    MomentWindow* moment = controller.recallSurfaces().momentWindow().window();
    return moment && moment->detail() ? moment->detail()->model().highlightTerms() : std::vector<std::string>{"(none)"};
  };
  EXPECT_EQ(openedTerms(), (std::vector<std::string>{"budget", "review"}));

  // The user clears the search in the browse window; the next moment opened highlights nothing.
  QPushButton* clear = nullptr;
  ASSERT_TRUE(testing::processEventsUntil(
      [&] {
        for (auto* button : browse->findChildren<QPushButton*>()) {
          if (button->toolTip() == "Clear the search" && button->isVisibleTo(browse)) clear = button;
        }
        return clear != nullptr;
      },
      std::chrono::seconds(10)));
  clear->click();
  EXPECT_EQ(controller.browseVM().query(), "");
  EXPECT_EQ(openedTerms(), std::vector<std::string>{});
  controller.recallSurfaces().momentWindow().window()->close();
  controller.applicationWillTerminate();
}

TEST_F(AppControllerTest, TheTrayGlyphFollowsTheCaptureStateThatThePopoverShows) {
  std::filesystem::create_directories(harness.defaultDatabase().parent_path());
  {
    testing::FixtureStore store(harness.defaultDatabase(), std::nullopt);
    store.moment(1, harness.now - 10 * testing::kSecond);
    store.ocr(1, 1, harness.now - 10 * testing::kSecond, "quarterly numbers");
  }
  AppController controller(context);
  controller.applicationDidFinishLaunching();
  ASSERT_NE(controller.popover()->findChild<TrustView*>(), nullptr);
  // The polling that launch starts finds a capture seconds old.
  EXPECT_TRUE(testing::processEventsUntil([&] { return controller.captureState() == TrayGlyphState::recording; },
                                          std::chrono::seconds(10)));
  ControlChannel::setPaused(true, harness.directories());
  controller.trustVM()->refresh();
  EXPECT_TRUE(testing::processEventsUntil([&] { return controller.captureState() == TrayGlyphState::paused; },
                                          std::chrono::seconds(10)));
  controller.applicationWillTerminate();
}

// The daemon started first and its share dialog waits for the user: setup does not open over it
// at launch, where it would hide the dialog's Share button, but once the dialog is answered and
// only while setup is still unfinished; a service gone with its dialog open does not hold setup
// back.
TEST_F(AppControllerTest, SetupOpensOnlyOnceTheShareDialogIsAnswered) {
  const auto report = [&](bool dialogOpen, bool screenGranted, bool soundGranted, int32_t pid) {
    reportGrants(dialogOpen, screenGranted, soundGranted, pid);
  };
  const auto pid = static_cast<int32_t>(::getpid());
  const struct {
    const char* name;
    std::function<void()> answer;  // what happens to the dialog after launch
    bool opens;
  } cases[] = {
      {"closed without sharing", [&] { report(false, false, true, pid); }, true},
      {"shared, nothing else waits", [&] { report(false, true, true, pid); }, false},
      // Setup goes on without a microphone: nothing is left to set up.
      {"shared, no microphone", [&] { report(false, true, false, pid); }, false},
      {"the service went with it", [&] { report(true, false, false, 999'999'999); }, true},
  };
  for (const auto& c : cases) {
    report(true, false, false, pid);
    std::ostringstream caseErr;
    app::AppCommandContext caseContext = harness.makeContext(out, caseErr);
    AppController controller(caseContext);
    controller.applicationDidFinishLaunching();
    EXPECT_TRUE(controller.setupWaitsForShareDialog()) << c.name;
    // Read twice by the status model, the dialog still open: setup stays away.
    int reads = 0;
    const auto token = controller.trustVM()->listeners().add([&] { ++reads; });
    EXPECT_TRUE(testing::processEventsUntil([&] { return reads >= 2; }, std::chrono::seconds(10))) << c.name;
    controller.trustVM()->listeners().remove(token);
    EXPECT_TRUE(controller.onboardingWindow().window() == nullptr || !controller.onboardingWindow().window()->isVisible())
        << c.name;
    EXPECT_NE(caseErr.str().find("setup waits for the desktop\u2019s share dialog to be answered"), std::string::npos)
        << caseErr.str();
    c.answer();
    EXPECT_TRUE(testing::processEventsUntil([&] { return !controller.setupWaitsForShareDialog(); },
                                            std::chrono::seconds(10)))
        << c.name;
    const auto shown = [&] {
      return controller.onboardingWindow().window() && controller.onboardingWindow().window()->isVisible();
    };
    if (c.opens) EXPECT_TRUE(testing::processEventsUntil(shown, std::chrono::seconds(10))) << c.name;
    else EXPECT_FALSE(shown()) << c.name << ": setup is finished, nothing to open";
    // The log tells what came of the wait: a setup that opens shows itself; one that stays
    // closed says so.
    EXPECT_EQ(caseErr.str().find("nothing is left to set up") != std::string::npos, !c.opens) << caseErr.str();
    controller.applicationWillTerminate();
  }
}

// On Wayland an app started with the daemon (both at login) may read the daemon's first report,
// before its first capture cycle asked the portal: the share dialog is about to open, and setup
// would open over it. Setup waits a few seconds for the ask, then for the answer; it opens at
// once when no daemon runs, and after the wait when the daemon never asks (paused, say).
TEST_F(AppControllerTest, OnWaylandSetupWaitsForTheDaemonsFirstAskForTheScreen) {
  harness.environment["XDG_SESSION_TYPE"] = "wayland";
  const auto pid = static_cast<int32_t>(::getpid());
  const struct {
    const char* name;
    int32_t pid;
    bool asks;  // the daemon's first cycle opens the dialog, which the user then answers
  } cases[] = {
      {"the dialog opens, then is answered", pid, true},
      {"the daemon never asks", pid, false},
      {"no daemon runs", 999'999'999, false},
  };
  for (const auto& c : cases) {
    reportGrants(false, false, false, c.pid);
    std::ostringstream caseErr;
    app::AppCommandContext caseContext = harness.makeContext(out, caseErr);
    AppController controller(caseContext);
    const auto launched = std::chrono::steady_clock::now();
    controller.applicationDidFinishLaunching();
    const auto shown = [&] {
      return controller.onboardingWindow().window() && controller.onboardingWindow().window()->isVisible();
    };
    int reads = 0;
    const auto token = controller.trustVM()->listeners().add([&] { ++reads; });
    if (c.pid != pid) {
      EXPECT_TRUE(testing::processEventsUntil(shown, std::chrono::seconds(10))) << c.name;
      EXPECT_LT(std::chrono::steady_clock::now() - launched, AppController::kFirstAskWait) << c.name;
    } else {
      // Read twice before anything was asked: setup stays away.
      EXPECT_TRUE(testing::processEventsUntil([&] { return reads >= 2; }, std::chrono::seconds(10))) << c.name;
      EXPECT_FALSE(shown()) << c.name << ": setup opened before the share dialog was asked for";
      if (c.asks) {
        reportGrants(true, false, false, pid);
        reads = 0;
        // Open past the first ask's wait: the dialog holds setup away until it is answered.
        EXPECT_TRUE(testing::processEventsUntil(
            [&] { return std::chrono::steady_clock::now() - launched > AppController::kFirstAskWait + std::chrono::seconds(1); },
            AppController::kFirstAskWait + std::chrono::seconds(5)));
        EXPECT_FALSE(shown()) << c.name << ": setup opened over the share dialog";
        reportGrants(false, false, false, pid);  // closed without sharing: the screen is still to be set up
      }
      EXPECT_TRUE(testing::processEventsUntil(shown, AppController::kFirstAskWait + std::chrono::seconds(10))) << c.name;
      if (!c.asks) {
        EXPECT_GE(std::chrono::steady_clock::now() - launched, AppController::kFirstAskWait) << c.name;
      }
    }
    controller.trustVM()->listeners().remove(token);
    controller.applicationWillTerminate();
  }
}

// A new user closes the setup window that the first launch opened, with the daemon's report
// beside it saying the screen is not shared yet. Kept where the app looks for it by default, that
// word holds at the next launch: no setup window opens by itself (on Wayland it would hold the
// screen back), and the daemon's report is still where the daemon writes it.
TEST_F(AppControllerTest, SetupClosedOnceOpensNoWindowAtTheNextLaunchInTheDefaultPlaces) {
  useTheProductsPlaces();
  const std::filesystem::path report = harness.home() / ".local" / "share" / "cc.zunt.orlume" / "state" / "readiness.json";
  reportAtTheDaemonsPlace(false, static_cast<int32_t>(::getpid()));
  ASSERT_TRUE(std::filesystem::is_regular_file(report));
  const auto setupShows = [](AppController& controller) {
    return controller.onboardingWindow().window() && controller.onboardingWindow().window()->isVisible();
  };
  {
    AppController controller(context);
    controller.applicationDidFinishLaunching();
    ASSERT_TRUE(setupShows(controller)) << "the first launch opens setup";
    controller.onboardingWindow().window()->close();  // the title bar's close button
    controller.applicationWillTerminate();
  }
  {
    AppController controller(context);
    controller.applicationDidFinishLaunching();
    EXPECT_FALSE(setupShows(controller)) << err.str();
    controller.applicationWillTerminate();
  }
  EXPECT_EQ(err.str().find("could not keep that setup was closed"), std::string::npos) << err.str();
  const auto kept = ReadinessStateFile::read(report);
  ASSERT_TRUE(kept.has_value()) << "the daemon's report was disturbed";
  EXPECT_EQ(kept->permissions.screenRecording, PermissionState::notDetermined);
}

// The service stopped: the process that wrote its report is gone, and its log, where the daemon
// keeps it, says how it ended. The service page of setup tells the user so, with the log's end.
TEST_F(AppControllerTest, TheServicePageShowsTheEndOfAStoppedServicesLog) {
  useTheProductsPlaces();
  const std::filesystem::path log = harness.home() / ".local" / "state" / "cc.zunt.orlume" / "orlume-daemon.log";
  std::filesystem::create_directories(log.parent_path());
  std::ofstream(log) << "[2026-03-02T11:58:00Z] orlumed[4242] heartbeat\n"
                        "[2026-03-02T11:58:09Z] orlumed[4242] capture: shutting down\n"
                        "[2026-03-02T11:58:10Z] orlumed[4242] cannot open the database: disk I/O error\n";
  reportAtTheDaemonsPlace(false, 999'999'999);

  AppController controller(context);
  controller.applicationDidFinishLaunching();
  ASSERT_TRUE(controller.onboardingWindow().window() && controller.onboardingWindow().window()->isVisible());
  OnboardingView* view = controller.onboardingWindow().view();
  ASSERT_NE(view, nullptr);
  // The wizard settles on its first page once its first read is in.
  ASSERT_TRUE(testing::processEventsUntil([&] { return view->wizard().appeared(); }, std::chrono::seconds(10)));
  view->primaryButton()->click();  // "Get Started"
  const auto hint = [&] { return view->hintLabel()->text().toStdString(); };
  EXPECT_TRUE(testing::processEventsUntil(
      [&] { return hint().find("cannot open the database: disk I/O error") != std::string::npos; },
      std::chrono::seconds(10)))
      << "the hint says: " << hint();
  EXPECT_TRUE(hint().starts_with("The service isn\u2019t running. Its log ends with:\n")) << hint();
  EXPECT_EQ(view->primaryButton()->text(), QStringLiteral("Start the Service"));
  controller.applicationWillTerminate();
}

// Without a tray (this platform has none), a launch that finds the screen shared and nothing
// left to set up tells it once, the desktop's way; a later launch does not tell it again.
TEST_F(AppControllerTest, WithoutATrayTheScreenBeingRecordedIsToldOnceAcrossLaunches) {
  ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
  struct CountingNotifier final : app::DesktopNotifier {
    bool notify(const std::string& summary, const std::string& body) override {
      std::lock_guard lock(mu);
      shown.push_back(summary + "\n" + body);
      return true;
    }
    std::mutex mu;
    std::vector<std::string> shown;
  };
  auto notifier = std::make_shared<CountingNotifier>();
  const auto count = [&] {
    std::lock_guard lock(notifier->mu);
    return notifier->shown.size();
  };
  reportGrants(false, true, false, static_cast<int32_t>(::getpid()));  // shared; no microphone, which setup goes without
  for (int launch = 0; launch < 2; ++launch) {
    std::ostringstream launchErr;
    app::AppCommandContext launchContext = harness.makeContext(out, launchErr);
    launchContext.makeNotifier = [notifier] { return notifier; };
    AppController controller(launchContext);
    controller.applicationDidFinishLaunching();
    int reads = 0;
    const auto token = controller.trustVM()->listeners().add([&] { ++reads; });
    EXPECT_TRUE(testing::processEventsUntil([&] { return reads >= 2 && count() >= 1; }, std::chrono::seconds(10)))
        << "launch " << launch << "\n" << launchErr.str();
    controller.trustVM()->listeners().remove(token);
    controller.applicationWillTerminate();
  }
  ASSERT_EQ(count(), 1u);
  EXPECT_NE(notifier->shown[0].find("launch Orlume again"), std::string::npos) << notifier->shown[0];
}

// Paused, the screen is not recorded: a launch that finds capture paused tells nothing, however
// often the popover's model reads; once capture goes on, it is told.
TEST_F(AppControllerTest, WithoutATrayNothingIsToldWhileCaptureIsPaused) {
  ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
  struct NotingNotifier final : app::DesktopNotifier {
    bool notify(const std::string&, const std::string&) override {
      std::lock_guard lock(mu);
      toldWhilePaused.push_back(paused.load());
      return true;
    }
    std::atomic<bool> paused = true;
    std::mutex mu;
    std::vector<bool> toldWhilePaused;
  };
  auto notifier = std::make_shared<NotingNotifier>();
  const auto told = [&] {
    std::lock_guard lock(notifier->mu);
    return notifier->toldWhilePaused;
  };
  reportGrants(false, true, false, static_cast<int32_t>(::getpid()));
  ControlChannel::setPaused(true, harness.directories());
  context.makeNotifier = [notifier] { return notifier; };
  AppController controller(context);
  controller.applicationDidFinishLaunching();
  int reads = 0;
  const auto token = controller.trustVM()->listeners().add([&] { ++reads; });
  // Several whole reads while paused (each asked for once the one before is in): the first
  // would have told it.
  int asked = 0;
  EXPECT_TRUE(testing::processEventsUntil(
      [&] {
        if (reads > asked) {
          asked = reads;
          controller.trustVM()->refresh();
        }
        return reads >= 4 && controller.trustVM()->isPaused();
      },
      std::chrono::seconds(20)))
      << reads << " reads, paused " << controller.trustVM()->isPaused() << "\n" << err.str();
  EXPECT_TRUE(told().empty()) << "told while capture is paused";

  notifier->paused = false;
  ControlChannel::setPaused(false, harness.directories());
  controller.trustVM()->refresh();
  EXPECT_TRUE(testing::processEventsUntil([&] { return !told().empty(); }, std::chrono::seconds(10))) << err.str();
  controller.trustVM()->listeners().remove(token);
  controller.applicationWillTerminate();
  const std::vector<bool> all = told();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_FALSE(all[0]) << "told while capture is paused";
}

// The notice waits while setup shows (its last page says all of it, and setup is not over), and
// comes once the user closes setup; its words say what is true of the sound now: recorded, and
// searchable only once the speech model is in.
TEST_F(AppControllerTest, WithoutATrayTheNoticeWaitsForSetupToCloseAndSaysWhatOfTheSoundIsTrue) {
  ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
  struct CountingNotifier final : app::DesktopNotifier {
    bool notify(const std::string& summary, const std::string& body) override {
      std::lock_guard lock(mu);
      shown.push_back(summary + "\n" + body);
      return true;
    }
    std::mutex mu;
    std::vector<std::string> shown;
  };
  auto notifier = std::make_shared<CountingNotifier>();
  const auto count = [&] {
    std::lock_guard lock(notifier->mu);
    return notifier->shown.size();
  };
  // The screen shared, no microphone (what the computer plays is still recorded), and the speech
  // model not downloaded yet.
  ReadinessState state;
  state.writtenAtNs = harness.now;
  state.daemonPid = static_cast<int32_t>(::getpid());
  state.permissions = {PermissionState::granted, PermissionState::granted, PermissionState::denied};
  state.bootPermissions = state.permissions;
  for (ModelAsset asset : allModelAssets()) state.models.push_back({asset, ModelAssetState::present(), {}, {}, {}});
  for (auto& model : state.models) {
    if (model.asset == ModelAsset::transcription) model.state = ModelAssetState::missing();
  }
  ReadinessStateFile::write(state, ReadinessStateFile::url(harness.directories()));
  std::ostringstream launchErr;
  app::AppCommandContext launchContext = harness.makeContext(out, launchErr);
  launchContext.makeNotifier = [notifier] { return notifier; };
  AppController controller(launchContext);
  controller.applicationDidFinishLaunching();
  controller.openSurface(app::LaunchSurface::setup);  // "orlume setup", before any read came in
  ASSERT_TRUE(controller.onboardingWindow().window() && controller.onboardingWindow().window()->isVisible());
  int reads = 0;
  const auto token = controller.trustVM()->listeners().add([&] { ++reads; });
  ASSERT_TRUE(testing::processEventsUntil(
      [&] {
        if (reads < 3) controller.trustVM()->refresh();
        return reads >= 3;
      },
      std::chrono::seconds(10)));
  EXPECT_EQ(count(), 0u) << "told while setup still shows";

  controller.onboardingWindow().window()->close();  // the user closes setup
  EXPECT_TRUE(testing::processEventsUntil([&] { return count() >= 1; }, std::chrono::seconds(10))) << launchErr.str();
  controller.trustVM()->listeners().remove(token);
  controller.applicationWillTerminate();
  ASSERT_EQ(count(), 1u);
  const std::string told = notifier->shown[0];
  EXPECT_NE(told.find("What you see is kept on this computer and searchable."), std::string::npos) << told;
  EXPECT_NE(told.find("becomes searchable once the speech model is downloaded"), std::string::npos) << told;
  EXPECT_EQ(told.find("see and hear is kept"), std::string::npos) << told;
}


// The notice's words about the sound follow the daemon's report as the app reads it: a sound
// server that answers records what the computer plays, with a microphone or without one; a
// desktop whose sound server cannot be reached is told that no sound is recorded, never that what
// it hears is kept.
TEST_F(AppControllerTest, WithoutATrayTheNoticeSaysWhatOfTheSoundTheDaemonRecords) {
  ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
  struct CountingNotifier final : app::DesktopNotifier {
    bool notify(const std::string& summary, const std::string& body) override {
      std::lock_guard lock(mu);
      shown.push_back(summary + "\n" + body);
      return true;
    }
    std::vector<std::string> all() {
      std::lock_guard lock(mu);
      return shown;
    }
    std::mutex mu;
    std::vector<std::string> shown;
  };
  const struct {
    const char* name;
    PermissionState microphone;  // as the daemon's sound server check reports it
    bool speechModelPresent;
    std::string says;
    std::vector<std::string> never;
  } cases[] = {
      {"a microphone", PermissionState::granted, true, "What you see and hear is kept on this computer",
       {"no sound", "What you say isn\u2019t recorded"}},
      {"no microphone, the sound server answers", PermissionState::denied, true,
       "What you say isn\u2019t recorded: the sound server offers no microphone", {"no sound"}},
      {"no sound server", PermissionState::unknown, true, "no sound is recorded", {"hear"}},
      {"no sound server, no speech model", PermissionState::unknown, false, "no sound is recorded", {"hear"}},
      {"a microphone, no speech model", PermissionState::granted, false,
       "becomes searchable once the speech model is downloaded", {"no sound", "see and hear is kept"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ReadinessState state;
    state.writtenAtNs = harness.now;
    state.daemonPid = static_cast<int32_t>(::getpid());
    state.permissions = {PermissionState::granted, PermissionState::granted, c.microphone};
    state.bootPermissions = state.permissions;
    for (ModelAsset asset : allModelAssets()) state.models.push_back({asset, ModelAssetState::present(), {}, {}, {}});
    for (auto& model : state.models) {
      if (model.asset == ModelAsset::transcription && !c.speechModelPresent) model.state = ModelAssetState::missing();
    }
    ReadinessStateFile::write(state, ReadinessStateFile::url(harness.directories()));
    // Each case is a first launch: nothing told yet.
    std::filesystem::remove(ReadinessStateFile::url(harness.directories()).parent_path() / app::CaptureNotice::fileName);
    auto notifier = std::make_shared<CountingNotifier>();
    std::ostringstream launchErr;
    app::AppCommandContext launchContext = harness.makeContext(out, launchErr);
    launchContext.makeNotifier = [notifier] { return notifier; };
    AppController controller(launchContext);
    controller.applicationDidFinishLaunching();
    EXPECT_TRUE(testing::processEventsUntil([&] { return !notifier->all().empty(); }, std::chrono::seconds(10)))
        << launchErr.str();
    controller.applicationWillTerminate();
    const std::vector<std::string> told = notifier->all();
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find(c.says), std::string::npos) << told[0];
    for (const std::string& word : c.never) EXPECT_EQ(told[0].find(word), std::string::npos) << word << ": " << told[0];
  }
}

}  // namespace
}  // namespace orlume::ui
