#include "orlume/AppCore/TrustViewModel.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "orlume/AppCore/AppReaderFactory.hpp"
#include "orlume/AppCore/FakeOnboardingWorld.hpp"
#include "orlume/ManualExecutor.hpp"
#include "orlume/AppTestSupport.hpp"
#include "orlume/AppCore/TrustSystemServices.hpp"

namespace orlume::testing {
namespace {

namespace fs = std::filesystem;
using app::ScreenSkipNote;
using app::TrustViewModel;
using CaptureState = TrustViewModel::CaptureState;

constexpr int64_t kToday = kNoon - 12 * 3600 * kSecond;

class TrustViewModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store = std::make_unique<FixtureStore>(url(), std::nullopt);
    model = TrustViewModel::make(services());
    model->onStateChange = [this](CaptureState state) { reported.push_back(state); };
    executor->drain();
  }

  fs::path url() const { return folder.path() / "orlume.sqlite"; }

  app::TrustServices services() {
    return app::TrustServices{
        .openReader =
            [this]() -> std::shared_ptr<DatabaseReader> {
              ++opens;
              if (!fs::exists(url())) throw std::runtime_error("no database");
              return app::AppReaderFactory::openWithoutKey(url());
            },
        .isPaused = [this] { return paused; },
        .isDraining = [this] { return draining; },
        .setPaused =
            [this](bool on) {
              if (flagsReadOnly) throw std::runtime_error("read-only file system");
              paused = on;
            },
        .setDraining = [this](bool on) { draining = on; },
        .readReadiness = [this] { return readiness; },
        .activeDisplays = [this] { return monitors; },
        .now = [this] { return now; },
        .startOfTodayNs = [] { return kToday; },
        .processAlive = [this](int32_t pid) { return pid == livePid; },
        .startService =
            [this] {
              ++starts;
              if (startFailure) throw std::runtime_error(*startFailure);
              readiness = readyState(now, 0);
            },
        .executor = executor,
        .session = session,
        .times = app::WallclockText("en_US", "UTC")};
  }

  void read() {
    model->refresh();
    executor->drain();
  }

  // A moment with one line of screen text on `display` (none: no display row).
  void screen(int64_t id, int64_t wallclock, std::optional<int64_t> display, bool enriched = true) {
    store->moment(id, wallclock);
    store->exec(
        "INSERT INTO ocr_observation (id, moment_id, captured_monotonic, captured_wallclock, tz_offset, text, "
        "display_id, enriched_at) VALUES (?, ?, 0, ?, 0, 'x', ?, ?)",
        id, id, wallclock, display, enriched ? std::optional<int64_t>(wallclock) : std::nullopt);
  }
  void display(int64_t id) {
    store->exec("INSERT INTO display (id, fingerprint, first_seen_wallclock) VALUES (?, ?, 0)", id,
                "fp-" + std::to_string(id));
  }

  TemporaryDirectory folder;
  std::unique_ptr<FixtureStore> store;
  std::shared_ptr<ManualExecutor> executor = std::make_shared<ManualExecutor>();
  std::shared_ptr<TrustViewModel> model;
  std::vector<CaptureState> reported;
  bool paused = false;
  bool draining = false;
  bool flagsReadOnly = false;
  std::optional<ReadinessState> readiness;
  int64_t monitors = 2;
  int32_t livePid = 0;  // the one process that runs; 0: none
  int64_t now = kNoon;
  DesktopSession session = DesktopSession::x11;
  int opens = 0;
  int starts = 0;
  std::optional<std::string> startFailure;
};

TEST_F(TrustViewModelTest, CountsTodayAndTheNewestCaptureOfEitherKind) {
  display(1);
  display(2);
  screen(1, kToday - kSecond, 1);  // yesterday
  screen(2, kToday + kSecond, 1);
  screen(3, kNoon - 600 * kSecond, std::nullopt);
  screen(4, kNoon - 500 * kSecond, std::nullopt);  // no display row: counted as one display with 3
  store->exec("UPDATE ocr_observation SET deleted_at = 1 WHERE id = 2");
  store->segment({.id = kNoon - 60 * kSecond, .filePath = "audio/a.m4a"});
  store->transcript({.id = 1, .segmentId = kNoon - 60 * kSecond, .wallclock = kNoon - 30 * kSecond, .text = "hi"});

  read();
  const auto& snap = model->snap();
  EXPECT_TRUE(snap.hasDatabase);
  EXPECT_EQ(snap.lastCaptureNs, kNoon - 30 * kSecond) << "a transcript newer than every screen";
  EXPECT_EQ(snap.screensToday, 2);
  EXPECT_EQ(snap.spokenToday, 1);
  EXPECT_EQ(snap.capturedDisplaysToday, 1);
  EXPECT_EQ(snap.activeDisplays, 2);
  EXPECT_EQ(model->captureState(), CaptureState::recording);
  EXPECT_EQ(reported, std::vector<CaptureState>{CaptureState::recording});
}

TEST_F(TrustViewModelTest, CountsTheBacklogOnlyWhileThePopoverShows) {
  screen(1, kNoon, std::nullopt, false);
  store->segment({.id = kNoon, .filePath = "audio/a.m4a", .transcribed = false});
  store->segment({.id = kNoon + 1, .filePath = "audio/b.m4a"});  // transcribed, not diarized
  store->meeting({.start = kNoon, .end = kNoon + 60 * kSecond});
  // A meeting can be reviewed only with something said in it.
  store->exec("INSERT INTO transcript (audio_segment_id, captured_monotonic, captured_wallclock, tz_offset, text, "
              "source, enriched_at) VALUES (?, 0, ?, 0, 'the agenda', 'microphone', 1)",
              kNoon + 1, kNoon + 30 * kSecond);
  store->job("consolidation", "pending", 0, std::nullopt);
  store->job("consolidation", "running", 0, std::nullopt);
  store->job("consolidation", "done", 0, std::nullopt);

  read();
  EXPECT_EQ(model->snap().backlogTotal(), 0);
  model->backlogVisible = true;
  read();
  const auto& snap = model->snap();
  EXPECT_EQ(snap.toTranscribe, 1);
  EXPECT_EQ(snap.toDiarize, 1);
  EXPECT_EQ(snap.toEnrich, 1);
  EXPECT_EQ(snap.toSummarize, 1);
  EXPECT_EQ(snap.toScene, 1);
  EXPECT_EQ(snap.toConsolidate, 2);
}

// While the speech model is not in place the popover promises no time left: the untranscribed
// segments wait for the model, whatever the other work drains meanwhile.
TEST_F(TrustViewModelTest, WhileTheSpeechModelIsMissingTheBacklogWaitsInsteadOfEstimatingTimeLeft) {
  for (int i = 0; i < 20; ++i) {
    store->segment({.id = kNoon + i, .filePath = "audio/" + std::to_string(i) + ".m4a", .transcribed = false});
  }
  ReadinessState state;
  state.writtenAtNs = now;  // the daemon runs
  state.models = {{ModelAsset::transcription, ModelAssetState::missing(), std::nullopt, "host unreachable", {}}};
  readiness = state;
  model->backlogVisible = true;
  read();
  now += 30 * kSecond;
  readiness->writtenAtNs = now;
  store->exec("DELETE FROM audio_segment WHERE id < ?", kNoon + 10);  // the backlog shrinks by ten
  read();
  EXPECT_TRUE(model->snap().speechModelMissing);
  EXPECT_EQ(model->backlogTrend(), std::string(TrustViewModel::waitsForModelTrend));

  // The model arrives: estimates come back, measured from then on.
  readiness->models[0].state = ModelAssetState::present();
  read();
  EXPECT_FALSE(model->snap().speechModelMissing);
  EXPECT_EQ(model->backlogTrend(), std::nullopt);
  now += 30 * kSecond;
  readiness->writtenAtNs = now;
  store->exec("DELETE FROM audio_segment WHERE id < ?", kNoon + 15);
  read();
  ASSERT_TRUE(model->backlogTrend().has_value());
  EXPECT_NE(model->backlogTrend()->find("m left"), std::string::npos) << *model->backlogTrend();
}

TEST_F(TrustViewModelTest, WithoutADatabaseItSaysSoAndOpensTheReaderOnceItExists) {
  store.reset();
  fs::remove(url());
  readiness.reset();
  read();
  EXPECT_FALSE(model->snap().hasDatabase);
  EXPECT_TRUE(model->setupNeeded());
  EXPECT_EQ(model->captureState(), CaptureState::idle);
  EXPECT_TRUE(reported.empty()) << "no read, no report";

  store = std::make_unique<FixtureStore>(url(), std::nullopt);
  read();
  read();
  EXPECT_TRUE(model->snap().hasDatabase);
  EXPECT_EQ(opens, 2) << "tried while missing, then opened once and kept";
}

TEST_F(TrustViewModelTest, AFailingReadKeepsTheLastGoodValues) {
  screen(1, kNoon, std::nullopt);
  read();
  ASSERT_EQ(model->snap().screensToday, 1);
  store->exec("ALTER TABLE transcript RENAME TO transcript_gone");
  read();
  EXPECT_TRUE(model->snap().hasDatabase);
  EXPECT_EQ(model->snap().screensToday, 1);
  EXPECT_EQ(reported.size(), 1u);
}

TEST_F(TrustViewModelTest, AnOlderReadThatFinishesLastIsDropped) {
  screen(1, kNoon, std::nullopt);
  model->refresh();
  model->refresh();
  executor->runBackground(1);
  executor->runMain();
  ASSERT_EQ(model->snap().screensToday, 1);
  screen(2, kNoon + kSecond, std::nullopt);
  executor->runBackground(0);  // the read asked for first sees the newer row, but comes too late
  executor->runMain();
  EXPECT_EQ(model->snap().screensToday, 1);
  EXPECT_EQ(reported.size(), 1u);
}

TEST_F(TrustViewModelTest, CaptureStateMeetsTheTwoMinuteEdgeAndThePauseFlag) {
  struct Case {
    double ageSeconds;
    bool paused;
    CaptureState expected;
  };
  const Case cases[] = {
      {120.0, false, CaptureState::idle},      {119.9, false, CaptureState::recording},
      {-30.0, false, CaptureState::recording},  // dated in the future
      {5.0, true, CaptureState::paused},
  };
  screen(1, kNoon, std::nullopt);
  for (const auto& c : cases) {
    paused = c.paused;
    now = kNoon + static_cast<int64_t>(c.ageSeconds * 1e9);
    read();
    EXPECT_EQ(model->captureState(), c.expected) << c.ageSeconds;
  }
}

TEST_F(TrustViewModelTest, TogglingPauseReportsTheFlagThatReallyExists) {
  flagsReadOnly = true;
  model->togglePause();
  executor->drain();
  EXPECT_FALSE(model->isPaused()) << "the flag could not be written";
  ASSERT_EQ(reported.size(), 1u) << "the state is reported all the same";
  EXPECT_EQ(reported.back(), CaptureState::idle);

  flagsReadOnly = false;
  model->togglePause();
  executor->drain();
  EXPECT_TRUE(model->isPaused());
  EXPECT_EQ(reported.back(), CaptureState::paused);

  model->toggleDraining();
  executor->drain();
  EXPECT_TRUE(model->isDraining());
  EXPECT_EQ(reported.size(), 2u) << "draining reports no capture state";
}

// A poll that read a flag before the click wrote it may land after the click's answer; it must
// not undo the click. Reads asked for after the answer report the flag again.
TEST_F(TrustViewModelTest, APauseOrDrainClickWinsOverAnOlderRead) {
  const struct {
    const char* name;
    void (TrustViewModel::*toggle)();
    bool* flag;
    bool (TrustViewModel::*shown)() const;
  } cases[] = {
      {"pause", &TrustViewModel::togglePause, &paused, &TrustViewModel::isPaused},
      {"drain", &TrustViewModel::toggleDraining, &draining, &TrustViewModel::isDraining},
  };
  for (const auto& c : cases) {
    *c.flag = false;
    read();
    ASSERT_FALSE(((*model).*c.shown)()) << c.name;

    model->refresh();
    ASSERT_TRUE(executor->runBackground());  // the poll reads the flag still off
    ((*model).*c.toggle)();
    ASSERT_TRUE(executor->runBackground());  // the click writes it on
    ASSERT_EQ(executor->main.size(), 2u);
    std::swap(executor->main[0], executor->main[1]);  // the poll's answer lands last
    executor->runMain();
    EXPECT_TRUE(((*model).*c.shown)()) << c.name;

    // A poll asked for while the click is in flight cannot know either.
    ((*model).*c.toggle)();
    model->refresh();
    ASSERT_TRUE(executor->runBackground(1));  // the poll reads the flag still on
    ASSERT_TRUE(executor->runBackground(0));
    std::swap(executor->main[0], executor->main[1]);
    executor->runMain();
    EXPECT_FALSE(((*model).*c.shown)()) << c.name;

    *c.flag = true;  // set from elsewhere (the command line)
    read();
    EXPECT_TRUE(((*model).*c.shown)()) << c.name << ": later reads report the flag again";
  }
}

// With the daemon stopped the popover must say so rather than only "No recent capture", and
// its start button must report why a start failed.
TEST_F(TrustViewModelTest, TellsAStoppedServiceAndStartsIt) {
  EXPECT_TRUE(model->serviceRunning()) << "nothing said before the first read";
  const struct {
    std::optional<double> readinessAgeSeconds;
    bool running;
  } cases[] = {{std::nullopt, false}, {45.0, true}, {46.0, false}, {-5.0, false}};
  for (const auto& c : cases) {
    readiness = c.readinessAgeSeconds ? std::optional(readyState(now, *c.readinessAgeSeconds)) : std::nullopt;
    read();
    EXPECT_EQ(model->serviceRunning(), c.running) << c.readinessAgeSeconds.value_or(-1);
  }

  readiness.reset();
  read();
  startFailure = "this session has no systemd user manager to run the service.";
  model->startService();
  EXPECT_TRUE(model->startingService());
  model->startService();  // a second click while the first runs does nothing
  executor->drain();
  EXPECT_EQ(starts, 1);
  EXPECT_FALSE(model->startingService());
  EXPECT_EQ(model->startError(), startFailure);
  EXPECT_FALSE(model->serviceRunning());

  startFailure.reset();
  model->startService();
  executor->drain();
  EXPECT_EQ(model->startError(), std::nullopt);
  EXPECT_TRUE(model->serviceRunning()) << "read again after the start";
}

// The daemon rewrites its report every 15 s and the app trusts a report up to 45 s old; a
// daemon that stopped is seen at the next read, from its process being gone, not up to 45 s
// later. A report that names no process is judged by its age alone.
TEST_F(TrustViewModelTest, AStoppedDaemonIsSeenAtTheNextReadNotWhenItsReportAges) {
  const struct {
    const char* name;
    int32_t reportedPid;
    int32_t livePid;
    double ageSeconds;
    bool running;
  } cases[] = {
      {"its process runs", 4242, 4242, 2, true},
      {"its process is gone", 4242, 0, 2, false},
      {"another process runs", 4242, 5151, 2, false},
      {"no process named, fresh", 0, 0, 2, true},
      {"its process runs, report too old", 4242, 4242, 46, false},
  };
  for (const auto& c : cases) {
    readiness = readyState(now, c.ageSeconds);
    readiness->daemonPid = c.reportedPid;
    livePid = c.livePid;
    read();
    EXPECT_EQ(model->serviceRunning(), c.running) << c.name;
  }

  // With the daemon gone, the backlog's rate from before is no promise: the trend goes.
  for (int i = 0; i < 5; ++i) store->segment({.id = kNoon + i, .filePath = "audio/a.m4a", .transcribed = false});
  readiness = readyState(now);
  readiness->daemonPid = livePid = 4242;
  model->backlogVisible = true;
  read();
  now += 30 * kSecond;
  store->exec("DELETE FROM audio_segment WHERE id < ?", kNoon + 2);
  readiness = readyState(now);
  readiness->daemonPid = 4242;
  read();
  ASSERT_TRUE(model->backlogTrend().has_value());
  livePid = 0;
  now += 5 * kSecond;
  read();
  EXPECT_FALSE(model->serviceRunning());
  EXPECT_EQ(model->backlogTrend(), std::nullopt);
}

// The popover says a daemon that stopped, or a pause set elsewhere, within a second, as Settings
// and setup do; hidden, the tray reads every five seconds.
TEST_F(TrustViewModelTest, AShownPopoverReadsEverySecondAndAHiddenOneEveryFive) {
  readiness = readyState(now);
  readiness->daemonPid = livePid = 4242;
  model->startPolling();
  executor->drain();
  ASSERT_TRUE(model->serviceRunning());

  livePid = 0;
  paused = true;
  executor->advanceMs(1000);
  executor->drain();
  EXPECT_TRUE(model->serviceRunning()) << "hidden: not read yet";
  executor->advanceMs(4000);
  executor->drain();
  EXPECT_FALSE(model->serviceRunning());
  EXPECT_TRUE(model->isPaused());

  model->backlogVisible = true;  // the popover appears and is read at once
  model->refresh();
  executor->drain();
  livePid = 4242;
  paused = false;
  executor->advanceMs(1000);
  executor->drain();
  EXPECT_TRUE(model->serviceRunning()) << "shown: read within a second";
  EXPECT_FALSE(model->isPaused());
}

// What a running daemon says of the app's windows reaches the popover; a stopped one says nothing.
TEST_F(TrustViewModelTest, TheScreenPausingForTheAppsWindowsIsTakenFromARunningDaemonOnly) {
  for (const double age : {2.0, 46.0}) {
    readiness = readyState(now, age);
    readiness->screenPausesForOwnWindows = true;
    read();
    EXPECT_EQ(model->screenPausesForOwnWindows(), age < TrustViewModel::serviceFreshSeconds) << age;
  }
  readiness = readyState(now);
  read();
  EXPECT_FALSE(model->screenPausesForOwnWindows()) << "an X11 daemon masks them instead";
}

// Why a running daemon skips the screen reaches the popover in the session's words, with the
// local time it began; a stopped daemon's last word about it does not.
TEST_F(TrustViewModelTest, TheScreenSkipOfARunningDaemonIsSaidWithItsStartInTheSessionsWords) {
  const struct {
    const char* name;
    DesktopSession session;
    ScreenSkip::Reason reason;
    const char* title;
    const char* note;
  } cases[] = {
      {"X11, the app's window in front", DesktopSession::x11, ScreenSkip::Reason::ownWindow, "Screen not recorded",
       "since 11:32 \u00B7 an Orlume window has the focus"},
      {"X11, idle", DesktopSession::x11, ScreenSkip::Reason::userIdle, "Screen not recorded",
       "since 11:32 \u00B7 no keyboard or mouse input"},
      {"Wayland, the app's windows", DesktopSession::wayland, ScreenSkip::Reason::ownWindow, "Screen not recorded",
       "since 11:32 \u00B7 a window of Orlume is the active one"},
      {"Wayland, idle", DesktopSession::wayland, ScreenSkip::Reason::userIdle, "Screen not recorded",
       "since 11:32 \u00B7 the desktop reports you idle"},
      {"X11, a password field", DesktopSession::x11, ScreenSkip::Reason::passwordField, "Not recording",
       "since 11:32 \u00B7 a password field has the focus"},
      {"X11, a blocked application", DesktopSession::x11, ScreenSkip::Reason::appExcluded, "Not recording",
       "since 11:32 \u00B7 an excluded app is in front"},
      {"Wayland, locked", DesktopSession::wayland, ScreenSkip::Reason::screenLocked, "Not recording",
       "since 11:32 \u00B7 the screen is locked"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    session = c.session;
    model = TrustViewModel::make(services());
    readiness = readyState(now);
    readiness->screenSkip = ScreenSkip{c.reason, kNoon - 28 * 60 * kSecond};
    read();
    EXPECT_EQ(model->screenSkipNote(), (ScreenSkipNote{c.title, c.note}));
    readiness->writtenAtNs = now - 46 * kSecond;  // the daemon stopped
    read();
    EXPECT_EQ(model->screenSkipNote(), std::nullopt);
  }
  readiness = readyState(now);
  read();
  EXPECT_EQ(model->screenSkipNote(), std::nullopt) << "the screen is read";

  // Where the app's active window holds the screen back, a skip for the app's windows is the
  // popover's own hold: it is no news; idleness still is.
  session = DesktopSession::wayland;
  model = TrustViewModel::make(services());
  for (const auto reason : {ScreenSkip::Reason::ownWindow, ScreenSkip::Reason::userIdle}) {
    readiness = readyState(now);
    readiness->screenPausesForOwnWindows = true;
    readiness->screenSkip = ScreenSkip{reason, kNoon - 28 * 60 * kSecond};
    read();
    EXPECT_EQ(model->screenSkipNote().has_value(), reason == ScreenSkip::Reason::userIdle);
  }
}

// A model that is still missing (downloading, or the user went on without it) does not hold
// setup open: the popover says what transcription waits for instead of "Finish setting up".
TEST_F(TrustViewModelTest, AMissingModelDoesNotHoldSetupOpenAndIsSaidInstead) {
  const auto withSpeech = [this](ModelAssetState speech, PermissionState microphone) {
    ReadinessState state = readyState(now);
    state.permissions.microphone = microphone;
    for (auto& m : state.models) {
      if (m.asset == ModelAsset::transcription) {
        m.state = speech;
        if (!speech.isPresent()) m.failure = "host unreachable";
      }
    }
    return state;
  };
  const auto granted = PermissionState::granted;
  ReadinessState noScreen = withSpeech(ModelAssetState::missing(), granted);
  noScreen.permissions.screenRecording = PermissionState::denied;
  const struct {
    const char* name;
    std::optional<ReadinessState> readiness;
    bool setupNeeded;
    bool noted;
  } cases[] = {
      {"no report", std::nullopt, true, false},
      {"everything there", withSpeech(ModelAssetState::present(), granted), false, false},
      {"speech model missing", withSpeech(ModelAssetState::missing(), granted), false, true},
      // Setup goes on without a microphone: only the screen holds it open.
      {"no microphone either", withSpeech(ModelAssetState::missing(), PermissionState::denied), false, true},
      {"the screen missing too", noScreen, true, true},
  };
  for (const auto& c : cases) {
    readiness = c.readiness;
    read();
    EXPECT_EQ(model->setupNeeded(), c.setupNeeded) << c.name;
    EXPECT_EQ(model->speechModelNote().has_value(), c.noted) << c.name;
  }
}

// "Finish setting up" asks only for what capture needs: every session kind captures without the
// accessibility bus, which is read only while some program the user runs is on it.
TEST(TrustViewModelSessionTest, AccessibilityHoldsSetupOpenOnNoSession) {
  for (const DesktopSession session : {DesktopSession::x11, DesktopSession::wayland}) {
    auto executor = std::make_shared<ManualExecutor>();
    auto model = TrustViewModel::make(app::TrustServices{
        .openReader = []() -> std::shared_ptr<DatabaseReader> { throw std::runtime_error("no database"); },
        .isPaused = [] { return false; },
        .isDraining = [] { return false; },
        .setPaused = [](bool) {},
        .setDraining = [](bool) {},
        .readReadiness =
            [] {
              ReadinessState state = readyState(kNoon, 0);
              state.permissions.accessibility = PermissionState::denied;
              return std::optional<ReadinessState>(state);
            },
        .activeDisplays = [] { return int64_t{1}; },
        .now = [] { return kNoon; },
        .startOfTodayNs = [] { return kToday; },
        .processAlive = {},
        .startService = {},
        .executor = executor,
        .session = session});
    model->refresh();
    executor->drain();
    EXPECT_FALSE(model->setupNeeded()) << toString(session);
  }
}

// The popover says that password managers are recorded now while the running daemon cannot tell
// which program has the keyboard; once the setting is turned on, that one opened before is
// recorded until reopened; and nothing once the daemon stops. A daemon that could tell from the
// first read has nothing to say of it.
TEST_F(TrustViewModelTest, TheBlocklistNoteFollowsWhetherTheRunningDaemonKnowsWhoHasTheKeyboard) {
  ReadinessState state = readyState(now, 0);
  state.daemonPid = 4242;
  state.knowsKeyboardProgram = true;
  readiness = state;
  livePid = 4242;
  read();
  EXPECT_EQ(model->blocklistNote(), std::nullopt) << "told from the start";
  readiness->knowsKeyboardProgram = false;
  read();
  ASSERT_TRUE(model->blocklistNote().has_value());
  EXPECT_NE(model->blocklistNote()->find("recorded like any other program"), std::string::npos) << *model->blocklistNote();
  EXPECT_NE(model->blocklistNote()->find("Passwords and Keys and Secrets (built with GTK) are kept out only while"), std::string::npos)
      << *model->blocklistNote();
  readiness->knowsKeyboardProgram = true;
  read();
  ASSERT_TRUE(model->blocklistNote().has_value()) << "a manager opened before is still recorded";
  EXPECT_NE(model->blocklistNote()->find("is kept out only while it has the keyboard"), std::string::npos)
      << *model->blocklistNote();
  EXPECT_NE(model->blocklistNote()->find("recorded until you close and reopen it"), std::string::npos)
      << *model->blocklistNote();
  EXPECT_EQ(model->blocklistNote()->find("like any other program"), std::string::npos) << *model->blocklistNote();
  readiness->knowsKeyboardProgram = false;
  livePid = 0;
  read();
  ASSERT_FALSE(model->serviceRunning());
  EXPECT_EQ(model->blocklistNote(), std::nullopt) << "a stopped daemon records nothing";
}

// What of the sound the running daemon does not record is the popover's to say as it reports it:
// the microphone gone (the sound server still answers), the sound server gone, both back; a
// stopped daemon records nothing, and its last report says nothing of sound.
TEST_F(TrustViewModelTest, TheSoundNoteFollowsWhatTheRunningDaemonsSoundServerAnswers) {
  ReadinessState state = readyState(now, 0);
  state.daemonPid = 4242;
  readiness = state;
  livePid = 4242;
  const struct {
    PermissionState microphone;
    bool running;
    std::optional<std::string> note;
    PermissionState seen;
  } steps[] = {
      {PermissionState::granted, true, std::nullopt, PermissionState::granted},
      {PermissionState::denied, true,
       "What you say isn\u2019t recorded: the sound server offers no microphone (what your computer plays still is).",
       PermissionState::denied},
      {PermissionState::unknown, true, "No sound is recorded: the sound server can\u2019t be reached.",
       PermissionState::unknown},
      {PermissionState::granted, true, std::nullopt, PermissionState::granted},
      {PermissionState::denied, false, std::nullopt, PermissionState::unknown},
  };
  for (const auto& step : steps) {
    readiness->permissions.microphone = step.microphone;
    livePid = step.running ? 4242 : 0;
    read();
    ASSERT_EQ(model->serviceRunning(), step.running);
    EXPECT_EQ(model->soundNote(), step.note) << toString(step.microphone);
    EXPECT_EQ(model->microphone(), step.seen) << toString(step.microphone);
  }
}

// A stopped daemon downloads and retries nothing: the note keeps no "retrying in 11 min" from
// its last report.
TEST_F(TrustViewModelTest, TheSpeechModelNoteOfAStoppedDaemonPromisesNoRetry) {
  ReadinessState state = readyState(now, 0);
  state.daemonPid = 4242;
  for (auto& m : state.models) {
    if (m.asset != ModelAsset::transcription) continue;
    m.state = ModelAssetState::missing();
    m.failure = "host unreachable";
    m.retryAtNs = now + 11 * 60 * 1'000'000'000LL;
  }
  readiness = state;
  livePid = 4242;
  read();
  ASSERT_TRUE(model->speechModelNote().has_value());
  EXPECT_NE(model->speechModelNote()->find("retrying in 11 min"), std::string::npos) << *model->speechModelNote();
  livePid = 0;  // the daemon stopped; its report is seconds old
  read();
  ASSERT_FALSE(model->serviceRunning());
  ASSERT_TRUE(model->speechModelNote().has_value());
  EXPECT_EQ(model->speechModelNote()->find("retrying"), std::string::npos) << *model->speechModelNote();
  EXPECT_NE(model->speechModelNote()->find("once the capture service runs again"), std::string::npos)
      << *model->speechModelNote();
}

TEST_F(TrustViewModelTest, TheBacklogTrendComparesWithTheOldestTotalOfTheLastNinetySeconds) {
  struct Case {
    const char* name;
    std::vector<std::pair<int64_t, double>> totalsAt;  // (total, seconds after the first)
    std::optional<std::string> expected;
  };
  const Case cases[] = {
      {"one point", {{100, 0}}, std::nullopt},
      {"shrinking", {{100, 0}, {90, 30}}, "\u224820/min \u00B7 ~5m left"},
      {"growing", {{100, 0}, {110, 30}}, "growing \u224820/min"},
      {"steady", {{100, 0}, {100, 30}}, "holding steady"},
      {"too soon", {{100, 0}, {90, 9.9}}, std::nullopt},
      {"empty backlog", {{100, 0}, {0, 30}}, std::nullopt},
      {"after a long pause only the new point counts", {{100, 0}, {50, 91}}, std::nullopt},
  };
  for (const auto& c : cases) {
    auto fresh = TrustViewModel::make(services());
    const int64_t start = now;
    for (const auto& [total, at] : c.totalsAt) {
      now = start + static_cast<int64_t>(at * 1e9);
      fresh->updateBacklogTrend(total);
    }
    EXPECT_EQ(fresh->backlogTrend(), c.expected) << c.name;
    now = start;
  }
}

TEST(StartOfLocalDayTest, IsMidnightOfTheLocalDay) {
  const char* before = std::getenv("TZ");
  const std::optional<std::string> saved = before ? std::optional<std::string>(before) : std::nullopt;
  setenv("TZ", "UTC", 1);
  tzset();
  EXPECT_EQ(app::startOfLocalDayNs(kNoon), kNoon - 12 * 3600 * kSecond);
  EXPECT_EQ(app::startOfLocalDayNs(kToday), kToday);
  EXPECT_EQ(app::startOfLocalDayNs(kToday - 1), kToday - 24 * 3600 * kSecond);
  setenv("TZ", "Europe/Berlin", 1);  // UTC+1 in March
  tzset();
  EXPECT_EQ(app::startOfLocalDayNs(kNoon), kToday - 3600 * kSecond);
  if (saved) setenv("TZ", saved->c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

}  // namespace
}  // namespace orlume::testing
