// The daemon's capture engine, as the daemon builds it, in a headless Wayland session: sway,
// the session's bus, PipeWire and WirePlumber. The desktop's own portal back-end cannot start a
// screen cast on a compositor without a GPU, so a stand-in for the portal shares a screen this
// test draws, as a node on the session's real PipeWire; from the portal's answers on everything
// is the daemon's own road (the portal client, the PipeWire streams, the probe, OCR, storage).
// Text on screen and typed text reach the full-text index within one content-probe interval, a
// blinking cursor alone makes no new moment, a locked screen holds capture back until it is
// unlocked, the active window of a toolkit that speaks to the accessibility bus (a GTK dialog on
// sway) names the moment's application and title, and a screen that showed a window of the app
// is never recorded as it was then. Every folder the daemon reads or writes is the test's own.
#include <gtest/gtest.h>
#include <signal.h>
#include <systemd/sd-bus.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "Support/ChildProcess.hpp"

#include "OrlumeCore/Capture/OwnWindowsFlag.hpp"
#include "OrlumeCore/OSLifecycle/Linux/SessionBusConnection.hpp"
#include "OrlumeCore/Storage/CaptureClock.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/DetachedCall.hpp"
#include "Support/EnvironmentVariable.hpp"
#include "Support/FakeBusService.hpp"
#include "Support/PipeWireVideoSource.hpp"
#include "Support/StandInScreenCastPortal.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "Support/TextScreenRenderer.hpp"
#include "Support/WaitForCondition.hpp"
#include "Support/WaylandSession.hpp"
#include "orlumed/CaptureWiring.hpp"

namespace orlume::daemon {
namespace {

using namespace std::chrono_literals;

constexpr int kWidth = 1280;
constexpr int kHeight = 720;

const std::vector<std::string> kNotes = {
    "Quarterly notes for the harbor project, reviewed on Monday.",
    "The lantern budget moves to the third quarter after the survey.",
    "Saffron and timber orders wait for the supplier to confirm.",
};

// What a window of the app shows: it must never be recorded.
const std::vector<std::string> kAppsWindow = {"Browse your history", "The vault word PELICANVAULT93 is on this page."};

// One probe interval, the wait between two cycles, and the reading of what changed (the machine
// may be busy with other work).
std::chrono::milliseconds withinOneProbe() {
  const CaptureEngine::Config& config = CaptureEngine::Config::defaults();
  return std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::nanoseconds(config.contentProbeIntervalNanos) + config.pollInterval + 10s);
}

testing::RenderedScreen page(const std::vector<std::string>& lines) {
  return testing::renderTextScreen(lines, {.width = kWidth, .height = kHeight, .fontPixels = 20, .lineSpacing = 32});
}

// `screen` with a text cursor (a filled cell) just after the end of its last line.
std::shared_ptr<const PixelImage> withCursor(const testing::RenderedScreen& screen) {
  const PixelImage& image = *screen.image;
  std::vector<uint8_t> bytes(image.bytes().begin(), image.bytes().end());
  const NormalizedRect& last = screen.lineBoxes.back();
  const int64_t left = static_cast<int64_t>((last.x + last.width) * kWidth) + 4;
  const int64_t bottom = static_cast<int64_t>((1.0 - last.y) * kHeight) + 4;
  for (int64_t y = bottom - 24; y < bottom; ++y) {
    for (int64_t x = left; x < left + 11; ++x) {
      uint8_t* pixel = bytes.data() + static_cast<size_t>(y) * image.bytesPerRow() + static_cast<size_t>(x) * 4;
      pixel[0] = pixel[1] = pixel[2] = 30;
    }
  }
  return PixelImage::make(image.width(), image.height(), image.bytesPerRow(), std::move(bytes));
}

// The desktop's idle monitor, played by the test: the user is always present. The capture cycle
// asks it once, after it read which windows show and before it grabs the screen; so its calls
// tell the cycles apart, and a window of the app can be shown at exactly that point.
class StandInIdleMonitor {
 public:
  using Clock = std::chrono::steady_clock;

  explicit StandInIdleMonitor(const std::string& busAddress) : service_(busAddress) {
    service_.addObject("/org/gnome/Mutter/IdleMonitor/Core", "org.gnome.Mutter.IdleMonitor", table, this);
    service_.own("org.gnome.Mutter.IdleMonitor");
    service_.serve();
  }

  // Runs `change` inside the next call, before it is answered.
  void duringNextCall(std::function<void()> change) {
    std::lock_guard lock(mu_);
    next_ = std::move(change);
  }
  // How many calls came at or after `since`.
  int callsSince(Clock::time_point since) const {
    std::lock_guard lock(mu_);
    return static_cast<int>(std::count_if(calls_.begin(), calls_.end(), [&](Clock::time_point at) { return at >= since; }));
  }

 private:
  static int getIdletime(sd_bus_message* message, void* userdata, sd_bus_error*) {
    auto* self = static_cast<StandInIdleMonitor*>(userdata);
    std::function<void()> change;
    {
      std::lock_guard lock(self->mu_);
      self->calls_.push_back(Clock::now());
      change = std::exchange(self->next_, {});
    }
    if (change) change();
    return sd_bus_reply_method_return(message, "t", uint64_t{0});
  }
  static constexpr sd_bus_vtable table[] = {
      SD_BUS_VTABLE_START(0), SD_BUS_METHOD("GetIdletime", "", "t", getIdletime, SD_BUS_VTABLE_UNPRIVILEGED),
      SD_BUS_VTABLE_END};

  mutable std::mutex mu_;
  std::vector<Clock::time_point> calls_;  // guarded by mu_
  std::function<void()> next_;            // guarded by mu_
  testing::FakeBusService service_;       // last: it stops serving before the state above goes
};

// What the daemon logs, shared with it: a stop that hangs leaves the daemon running on past the
// test that made it.
struct LogBook {
  std::mutex mu;
  std::string text;  // guarded by mu
};

class WaylandCaptureIntegrationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!testing::WaylandSession::isAvailable()) return;
    // The desktop's own portal stays out: the stand-in answers in its place.
    session_ = new testing::WaylandSession(testing::WaylandSession::Options{.portal = false});
    // The accessibility bus, as a desktop session starts it, for this process and the windows it
    // opens (turning it on writes a setting, kept in memory here).
    testing::ChildProcess::Options launcher;
    launcher.arguments = {"/usr/libexec/at-spi-bus-launcher", "--launch-immediately"};
    launcher.environment = session_->environment();
    launcher.environment["GSETTINGS_BACKEND"] = "memory";
    accessibility_ = new testing::ChildProcess(std::move(launcher));
    testing::waitForCondition(
        [] {
          return testing::runProgram({"busctl", "--address=" + session_->busAddress(), "status", "org.a11y.Bus"}, {}) == 0;
        },
        20s, 100ms);
  }
  static void TearDownTestSuite() {
    // The launcher's bus daemon and registry share its process group and go with it.
    if (accessibility_ != nullptr && accessibility_->pid() > 0) ::kill(-accessibility_->pid(), SIGTERM);
    delete accessibility_;
    accessibility_ = nullptr;
    delete session_;
    session_ = nullptr;
  }

  void SetUp() override {
    if (session_ == nullptr) GTEST_SKIP() << "the headless Wayland desktop is not installed";
    // The daemon finds its session as it would under a Wayland login.
    // The compositor's socket by its full path: the runtime folder is the test's own.
    environment_.push_back(std::make_unique<testing::EnvironmentVariable>(
        "WAYLAND_DISPLAY", (session_->runtimeDirectory() / session_->waylandDisplay()).string()));
    environment_.push_back(std::make_unique<testing::EnvironmentVariable>("XDG_SESSION_TYPE", "wayland"));
    environment_.push_back(std::make_unique<testing::EnvironmentVariable>("DBUS_SESSION_BUS_ADDRESS", session_->busAddress()));
    environment_.push_back(std::make_unique<testing::EnvironmentVariable>("DISPLAY", std::nullopt));
    // The app's flags (its windows, a pause) are read from folders of the test's own, never from
    // the user's home.
    for (const auto& [name, folder] : {std::pair{"XDG_RUNTIME_DIR", "runtime"}, std::pair{"HOME", "home"},
                                       std::pair{"XDG_DATA_HOME", "data"}, std::pair{"XDG_STATE_HOME", "state"},
                                       std::pair{"XDG_CONFIG_HOME", "config"}, std::pair{"XDG_CACHE_HOME", "cache"}}) {
      std::filesystem::create_directories(folder_.path() / folder);
      environment_.push_back(std::make_unique<testing::EnvironmentVariable>(name, (folder_.path() / folder).string()));
    }
    std::filesystem::permissions(folder_.path() / "runtime", std::filesystem::perms::owner_all);
    openScreen(false);
    pool_ = OrlumeStore::openWriter(folder_.path() / "orlume.sqlite", std::nullopt);
  }

  void TearDown() override {
    if (engine_) engine_->stop();
    engine_.reset();
    portal_.reset();
    source_.reset();
    if (saverBus_ != nullptr) sd_bus_flush_close_unref(saverBus_);
  }

  // The screen saver tells the session that it became active (the screen locked) or not.
  void announceLock(bool active) {
    if (saverBus_ == nullptr) saverBus_ = session_bus::connect(session_->busAddress());
    ASSERT_NE(saverBus_, nullptr);
    ASSERT_GE(sd_bus_emit_signal(saverBus_, "/org/gnome/ScreenSaver", "org.gnome.ScreenSaver", "ActiveChanged", "b",
                                 static_cast<int>(active)),
              0);
    sd_bus_flush(saverBus_);
  }

  // The test's screen, shared through the stand-in portal; `onlyChanges`: see below.
  void openScreen(bool onlyChanges) {
    portal_.reset();
    source_.reset();
    const auto socket = session_->runtimeDirectory() / "pipewire-0";
    testing::PipeWireVideoSource::Options options{.socket = socket, .width = kWidth, .height = kHeight};
    if (onlyChanges) {
      options.onlyChanges = true;
      options.framesPerSecond = 30;  // a change goes out at once, as a compositor's damage does
    }
    source_ = std::make_unique<testing::PipeWireVideoSource>(options);
    portal_ = std::make_unique<testing::StandInScreenCastPortal>(testing::StandInScreenCastPortal::Options{
        .busAddress = session_->busAddress(),
        .pipeWireSocket = socket,
        .monitors = {{.nodeId = source_->nodeId(), .x = 0, .y = 0, .width = kWidth, .height = kHeight}}});
  }

  // A screen that sends a frame only when its picture changes, as a compositor sends only
  // damage: the newest frame may be one drawn long ago.
  void openScreenThatSendsOnlyChanges() { openScreen(true); }

  // `lines` on the screen, once the screen sent them.
  void showSent(const std::vector<std::string>& lines) {
    const uint64_t sent = source_->framesSent();
    show(lines);
    ASSERT_TRUE(testing::waitForCondition([&] { return source_->framesSent() > sent; }, 5s, 5ms));
  }

  void show(const std::vector<std::string>& lines) { source_->show(page(lines).image); }

  // The daemon's capture engine over the test's store, media withheld, its log kept for log().
  void makeEngine(const ScreenCastReport& screenCast = {}) {
    MediaPolicy withheld;
    withheld.reason = "not needed here";
    engine_ = makeCaptureEngine(
        pool_, withheld,
        [book = log_](std::string_view line) {
          std::lock_guard lock(book->mu);
          book->text += std::string(line) + "\n";
        },
        screenCast);
  }

  // Starts the engine and waits for its first capture to be read.
  void startCapture() {
    makeEngine();
    engine_->start();
    ASSERT_TRUE(testing::waitForCondition([&] { return count("ocr_observation") >= 1; }, 60s, 200ms)) << log();
  }

  int64_t count(const std::string& table) {
    return pool_->read([&](DatabaseConnection& db) { return db.scalar<int64_t>("SELECT count(*) FROM " + table); })
        .value_or(0);
  }

  bool indexed(const std::string& word) {
    return pool_
               ->read([&](DatabaseConnection& db) {
                 return db.scalar<int64_t>("SELECT count(*) FROM ocr_fts WHERE ocr_fts MATCH ?", "\"" + word + "\"");
               })
               .value_or(0) > 0;
  }

  bool searchableWithinOneProbe(const std::string& word) {
    return testing::waitForCondition([&] { return indexed(word); }, withinOneProbe(), 200ms);
  }

  bool logSays(const std::string& words) {
    return testing::waitForCondition([&] { return log().find(words) != std::string::npos; }, 10s, 100ms);
  }

  std::string log() {
    std::lock_guard lock(log_->mu);
    return log_->text;
  }

  // The flag the app keeps of its windows, where this test's daemon reads it; no window shows.
  static std::unique_ptr<OwnWindowsFlag> appRuns() {
    const std::filesystem::path folder = OwnWindowsFlag::folder(XdgDirectories());
    std::filesystem::create_directories(folder);
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
    return std::make_unique<OwnWindowsFlag>(folder);
  }

  static testing::WaylandSession* session_;
  static testing::ChildProcess* accessibility_;
  std::vector<std::unique_ptr<testing::EnvironmentVariable>> environment_;
  std::unique_ptr<testing::PipeWireVideoSource> source_;
  std::unique_ptr<testing::StandInScreenCastPortal> portal_;
  testing::TemporaryDirectory folder_;
  std::shared_ptr<DatabasePool> pool_;
  std::shared_ptr<CaptureEngine> engine_;
  const std::shared_ptr<LogBook> log_ = std::make_shared<LogBook>();
  sd_bus* saverBus_ = nullptr;
};

testing::WaylandSession* WaylandCaptureIntegrationTest::session_ = nullptr;
testing::ChildProcess* WaylandCaptureIntegrationTest::accessibility_ = nullptr;

// A portal that lists its monitors but ends Start without a screen grants nothing: readiness
// hears a denied screen with the reason in the user's words and the time of the real next try,
// the log speaks of the portal (not of an X display), nothing is recorded; asked again, the
// portal's yes opens the cast and the screen counts as granted.
TEST_F(WaylandCaptureIntegrationTest, ACastThatEndsWithoutAScreenWaitsWithItsReasonUntilTheUserAsksAgain) {
  portal_->answerStartWith(2);
  show(kNotes);
  auto status = std::make_shared<ScreenCastStatus>();
  std::atomic<int> changes{0};
  makeEngine({.status = status, .changed = [&changes] { ++changes; }});
  EXPECT_EQ(status->grant(), PermissionState::notDetermined) << "no answer before capture starts";
  const int64_t startedNs = CaptureClock::wallclockNanosNow();
  engine_->start();
  // The first wait is the open Start's, for an answer; then the answer's.
  ASSERT_TRUE(testing::waitForCondition(
      [&] {
        const auto waiting = status->captureWaiting();
        return waiting && !waiting->dialogOpen;
      },
      60s, 100ms))
      << log();
  const CaptureWaiting waiting = *status->captureWaiting();
  EXPECT_EQ(status->grant(), PermissionState::denied);
  EXPECT_GE(changes.load(), 1);
  EXPECT_NE(waiting.message.find("ended the request without sharing a screen"), std::string::npos) << waiting.message;
  EXPECT_EQ(waiting.message.find("answer 2"), std::string::npos) << waiting.message;
  ASSERT_TRUE(waiting.nextAttemptNs.has_value());
  EXPECT_GT(*waiting.nextAttemptNs, startedNs);
  EXPECT_LE(*waiting.nextAttemptNs, CaptureClock::wallclockNanosNow() + 31'000'000'000);
  // The log says why as the portal's answer left it, not that a grant is missing.
  EXPECT_TRUE(logSays("capture: the screen is not recorded \u2014 The desktop\u2019s screen-sharing portal ended the "
                      "request without sharing a screen"))
      << log();
  EXPECT_EQ(log().find("X display"), std::string::npos) << log();
  EXPECT_EQ(count("ocr_observation"), 0);

  portal_->answerStartWith(0);
  EXPECT_TRUE(status->askAgain());
  ASSERT_TRUE(testing::waitForCondition([&] { return status->grant() == PermissionState::granted; }, 60s, 100ms))
      << log();
  EXPECT_FALSE(status->captureWaiting().has_value());
  EXPECT_TRUE(testing::waitForCondition([&] { return count("ocr_observation") >= 1; }, 60s, 200ms)) << log();
}

// A share dialog nobody answers holds neither the capture loop nor a stop: readiness hears
// that the screen waits for the answer with no try due (the grant still undetermined), and a
// stop returns at once, closing the portal's request and its dialog.
TEST_F(WaylandCaptureIntegrationTest, AnOpenShareDialogHoldsNoStopAndIsClosedByIt) {
  portal_->answerStartWith(testing::StandInScreenCastPortal::noAnswer);
  show(kNotes);
  auto status = std::make_shared<ScreenCastStatus>();
  makeEngine({.status = status, .changed = [] {}});
  engine_->start();
  ASSERT_TRUE(testing::waitForCondition(
      [&] {
        const auto waiting = status->captureWaiting();
        return waiting && waiting->dialogOpen;
      },
      60s, 100ms))
      << log();
  EXPECT_EQ(status->captureWaiting()->nextAttemptNs, std::nullopt);
  EXPECT_EQ(status->grant(), PermissionState::notDetermined) << "nobody answered yet";
  EXPECT_TRUE(logSays("share dialog")) << log();
  ASSERT_EQ(portal_->openStarts().size(), 1u);
  const std::string dialog = portal_->openStarts().front();
  // Asking again while the dialog is open asks nothing new.
  EXPECT_TRUE(status->askAgain());
  EXPECT_FALSE(testing::waitForCondition([&] { return portal_->starts() > 1; }, 5s, 200ms));

  // A stop that hangs is not asked again at the test's end: the test fails at once.
  auto stopped = testing::callDetached([engine = std::exchange(engine_, nullptr)] { engine->stop(); });
  ASSERT_EQ(stopped.wait_for(20s), std::future_status::ready) << "the stop waited for the dialog\n" << log();
  EXPECT_TRUE(portal_->openStarts().empty()) << "the dialog was left open";
  ASSERT_FALSE(portal_->closedRequests().empty());
  EXPECT_EQ(portal_->closedRequests().back(), dialog);
  EXPECT_EQ(log().find("STALLED"), std::string::npos) << log();
}

TEST_F(WaylandCaptureIntegrationTest, TheScreensTextIsSearchableAndTheSessionKindIsLoggedOnce) {
  show({kNotes[0], kNotes[1], "Invoice WOMBAT17455 waits for the harbor master."});
  startCapture();
  EXPECT_TRUE(searchableWithinOneProbe("WOMBAT17455")) << log();
  const std::string written = log();
  const auto first = written.find("session: Wayland");
  ASSERT_NE(first, std::string::npos) << written;
  EXPECT_EQ(written.find("session: ", first + 1), std::string::npos) << written;
  // The still screen is one moment, filed under its monitor from the start.
  EXPECT_EQ(count("moment"), 1);
  EXPECT_EQ(pool_->read([](DatabaseConnection& db) {
                  return db.scalar<int64_t>("SELECT count(*) FROM moment WHERE display_id IS NULL");
                }).value_or(-1),
            0);
  // The screen was asked for once and shared: no waiting reason was given.
  EXPECT_EQ(portal_->starts(), 1);
  EXPECT_EQ(written.find("not granted"), std::string::npos) << written;
}

TEST_F(WaylandCaptureIntegrationTest, WordsTypedIntoTheScreenBecomeSearchable) {
  show(kNotes);
  startCapture();
  const std::string typed = "Remember the cormorant survey on Thursday";
  for (size_t length = 1; length <= typed.size(); ++length) {
    std::vector<std::string> lines = kNotes;
    lines.push_back(typed.substr(0, length));
    source_->show(withCursor(page(lines)));
    std::this_thread::sleep_for(60ms);  // typing speed, not a wait for anything
  }
  EXPECT_TRUE(searchableWithinOneProbe("cormorant")) << log();
}

TEST_F(WaylandCaptureIntegrationTest, ABlinkingCursorAloneMakesNoNewMoment) {
  const testing::RenderedScreen still = page(kNotes);
  const auto blinkOn = withCursor(still);
  source_->show(blinkOn);
  startCapture();
  const int64_t before = count("moment");
  std::atomic<bool> on{true};
  int blinks = 0;
  const bool newMoment = testing::waitForCondition(
      [&] {
        on = !on;
        source_->show(on ? blinkOn : still.image);
        ++blinks;
        return count("moment") > before;
      },
      30s, 500ms);
  EXPECT_FALSE(newMoment) << log();
  EXPECT_GT(blinks, 20);
}

// A screen caught as its window drew, the last letter of a word not yet there: once the letter
// is drawn and the screen stands still, the finished word is stored, though one letter is less
// than the change the usual probe keeps.
TEST_F(WaylandCaptureIntegrationTest, AWordWhoseLastLetterWasDrawnLateIsStoredFinished) {
  std::vector<std::string> lines = kNotes;
  lines.push_back("Invoice for the harbor master WOMBA");
  show(lines);
  makeEngine();
  engine_->start();
  ASSERT_TRUE(testing::waitForCondition([&] { return count("moment") >= 1; }, 60s, 20ms)) << log();
  lines.back() += "T";
  show(lines);
  ASSERT_TRUE(testing::waitForCondition([&] { return count("ocr_observation") >= 1; }, 60s, 200ms)) << log();
  const std::string first = pool_
                                ->read([](DatabaseConnection& db) {
                                  return db.scalar<std::string>("SELECT text FROM ocr_observation ORDER BY id LIMIT 1");
                                })
                                .value_or("");
  ASSERT_EQ(first.find("WOMBAT"), std::string::npos) << "the first moment is the half-drawn screen\n" << first;
  EXPECT_TRUE(testing::waitForCondition([&] { return indexed("WOMBAT"); }, 40s, 200ms)) << log();
}

TEST_F(WaylandCaptureIntegrationTest, ALockedScreenHoldsCaptureBackUntilItIsUnlocked) {
  show(kNotes);
  startCapture();
  announceLock(true);
  ASSERT_TRUE(logSays("capture: screen locked")) << log();
  show({kNotes[0], "The vault code of the QUINCEHARBOR account is on this page."});
  EXPECT_FALSE(searchableWithinOneProbe("QUINCEHARBOR")) << log();
  // Unlocked, the same screen is read: the lock alone held it back.
  announceLock(false);
  ASSERT_TRUE(logSays("capture: screen unlocked")) << log();
  EXPECT_TRUE(searchableWithinOneProbe("QUINCEHARBOR")) << log();
}

TEST_F(WaylandCaptureIntegrationTest, TheActiveWindowsAppAndTitleReachTheMoment) {
  ASSERT_EQ(testing::runProgram({"busctl", "--address=" + session_->busAddress(), "status", "org.a11y.Bus"}, {}), 0)
      << "no accessibility bus in the session";
  testing::ChildProcess::Options dialog;
  dialog.arguments = {"zenity", "--info", "--title=Harbor ledger", "--text=The lantern budget moves to spring."};
  dialog.environment = session_->environment();
  dialog.environment["GDK_BACKEND"] = "wayland";
  dialog.environment["GSETTINGS_BACKEND"] = "memory";
  testing::ChildProcess window(std::move(dialog));
  // A toolkit window becomes active when it gets the keyboard; the headless compositor has none
  // of its own, so a virtual keyboard stands by (it types nothing before the test ends).
  session_->start({"wtype", "-s", "3600000", "x"}, "keyboard");
  show(kNotes);
  startCapture();
  const auto titled = [&] {
    return pool_
               ->read([](DatabaseConnection& db) {
                 return db.scalar<int64_t>(
                     "SELECT count(*) FROM moment WHERE window_title = 'Harbor ledger' AND app_bundle_id = 'zenity' "
                     "AND app_name IS NOT NULL AND display_id IS NOT NULL");
               })
               .value_or(0) > 0;
  };
  // The window may come up after the first capture; its arrival is a new window, captured anew.
  EXPECT_TRUE(testing::waitForCondition(titled, withinOneProbe(), 200ms)) << log();
}

// A window of the app showed and went away, and the compositor painted nothing since: the newest
// frame still shows the window, so once the window counts as gone (the flag says hidden and the
// settle time passed) the screen is still not read until a frame comes that was painted after.
TEST_F(WaylandCaptureIntegrationTest, AFramePaintedWhileTheAppsWindowShowedIsNeverRecorded) {
  openScreenThatSendsOnlyChanges();
  const auto flag = appRuns();
  StandInIdleMonitor cycles(session_->busAddress());
  show(kNotes);
  startCapture();

  // The window shows for a cycle (the frame drawn with it has long reached the daemon), then it
  // goes away.
  flag->shown();
  showSent(kAppsWindow);
  const auto sentAt = std::chrono::steady_clock::now();
  ASSERT_TRUE(testing::waitForCondition([&] { return cycles.callsSince(sentAt) >= 2; }, 30s, 50ms)) << log();
  flag->hidden();
  // The first cycle that may grab the screen again comes once the window settled away and a
  // probe is due; the next call after it comes after that cycle's grab.
  const CaptureEngine::Config& config = CaptureEngine::Config::defaults();
  const auto due = std::chrono::steady_clock::now() + OwnWindowsWatch::defaultSettle +
                   std::chrono::nanoseconds(config.contentProbeIntervalNanos);
  ASSERT_TRUE(testing::waitForCondition([&] { return cycles.callsSince(due) >= 2; }, withinOneProbe() + 20s, 100ms))
      << log();

  // Painted after the window went away: read and recorded.
  show({kNotes[0], "The ferry timetable names OSPREYDOCK for Sunday."});
  EXPECT_TRUE(searchableWithinOneProbe("OSPREYDOCK")) << log();
  EXPECT_FALSE(indexed("PELICANVAULT93")) << log();
}

// A window of the app shows after the cycle read that none showed, just before the screen is
// grabbed: the grab itself finds it and the screen is not read.
TEST_F(WaylandCaptureIntegrationTest, AWindowOfTheAppThatShowsJustBeforeTheGrabIsNeverRecorded) {
  openScreenThatSendsOnlyChanges();
  const auto flag = appRuns();
  std::atomic<bool> shown{false};
  StandInIdleMonitor cycles(session_->busAddress());  // after what its calls touch: it goes first
  show(kNotes);
  startCapture();

  // Locked for a probe interval, so that the first cycle after the unlock grabs the screen
  // whatever it grabbed last.
  announceLock(true);
  ASSERT_TRUE(logSays("capture: screen locked")) << log();
  const CaptureEngine::Config& config = CaptureEngine::Config::defaults();
  const auto lockedFor = std::chrono::steady_clock::now() + std::chrono::nanoseconds(config.contentProbeIntervalNanos);
  ASSERT_TRUE(testing::waitForCondition([&] { return cycles.callsSince(lockedFor) >= 1; }, withinOneProbe(), 50ms))
      << log();
  // Right after a cycle's call, the next cycle a poll interval away: it reads the screen
  // unlocked and no window shown, and then the window shows, drawn on the screen.
  announceLock(false);
  const int before = cycles.callsSince({});
  cycles.duringNextCall([&] {
    flag->shown();
    // Drawn twice: once the second frame is sent, the first has reached the daemon.
    const uint64_t sent = source_->framesSent();
    show(kAppsWindow);
    testing::waitForCondition([&] { return source_->framesSent() > sent; }, 200ms, 1ms);
    std::vector<std::string> more = kAppsWindow;
    more.push_back("Opened from the tray.");
    show(more);
    testing::waitForCondition([&] { return source_->framesSent() > sent + 1; }, 200ms, 1ms);
    shown = true;
  });
  // The call after the one that showed the window comes after that cycle's grab.
  ASSERT_TRUE(testing::waitForCondition([&] { return shown && cycles.callsSince({}) >= before + 2; }, 30s, 50ms))
      << log();
  ASSERT_TRUE(logSays("capture: screen unlocked")) << log();

  flag->hidden();
  show({kNotes[0], "The ferry timetable names OSPREYDOCK for Sunday."});
  EXPECT_TRUE(searchableWithinOneProbe("OSPREYDOCK")) << log();
  EXPECT_FALSE(indexed("PELICANVAULT93")) << log();
}

}  // namespace
}  // namespace orlume::daemon
