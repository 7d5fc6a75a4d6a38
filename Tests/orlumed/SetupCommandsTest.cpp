#include "orlumed/SetupCommands.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <vector>

#include "OrlumeCore/Crypto/KeyFingerprint.hpp"
#include "OrlumeCore/Crypto/MediaVault.hpp"
#include "OrlumeCore/Observability/ScreenCastStatus.hpp"
#include "OrlumeCore/Storage/Moment.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/CommandHarness.hpp"
#include "Support/FakePermissionProbe.hpp"

namespace orlume::daemon {
namespace {

namespace fs = std::filesystem;
using testing::CommandHarness;
using State = PermissionState;

constexpr const char* kCheck = "\u2713";

SymmetricKey countingKey() {
  std::vector<uint8_t> bytes(32);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i);
  return SymmetricKey(bytes);
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void writeFile(const fs::path& path, const std::string& content) {
  std::ofstream(path, std::ios::binary) << content;
}

// The models of a test: every asset in one state, and the folder each question named.
class FakeModels final : public ModelPrefetching {
 public:
  explicit FakeModels(ModelAssetState state, std::vector<std::string>* calls) : state_(std::move(state)), calls_(calls) {}

  std::vector<Readiness::ModelStatus> modelStatuses(const fs::path& modelDir) const override {
    calls_->push_back("models " + modelDir.string());
    std::vector<Readiness::ModelStatus> statuses;
    for (const ModelAsset asset : allModelAssets()) statuses.push_back({asset, state_});
    return statuses;
  }
  void prefetch(const fs::path& modelDir, const Log& log, const Observer& observe, std::stop_token) override {
    calls_->push_back("prefetch " + modelDir.string());
    if (!failure) {
      log("prefetch: all models already present \u2014 nothing to download");
      return;
    }
    for (const ModelAsset asset : allModelAssets()) observe.outcome(asset, state_, failure);
  }

  std::optional<std::string> failure;  // every download fails with it

 private:
  ModelAssetState state_;
  std::vector<std::string>* calls_;
};

constexpr int64_t kNow = 1'765'000'000'000'000'000;
constexpr int64_t kSecond = 1'000'000'000;

struct FakeDesktop {
  std::optional<std::string> downloadFailure = std::nullopt;
  State screen = State::granted;
  State accessibility = State::granted;
  State microphone = State::granted;
  DaemonLifecycle::Status registration = DaemonLifecycle::Status::enabled;
  ModelAssetState models = ModelAssetState::present();
  std::optional<ReadinessState> daemonState = std::nullopt;  // the running daemon's readiness file
  std::vector<std::string> calls = {};  // in the order they were asked
  DesktopSession session = DesktopSession::x11;
  bool sway = false;
  std::optional<bool> accessibilityBusAnswers = std::nullopt;  // as the probe tells it

  SetupCommandServices services() {
    return SetupCommandServices{
        .makePermissionProbe =
            [this] {
              calls.push_back("grants");
              auto probe = std::make_unique<testing::FakePermissionProbe>(screen, accessibility, microphone);
              probe->busAnswers = accessibilityBusAnswers;
              return probe;
            },
        .daemonStatus =
            [this] {
              calls.push_back("registration");
              return registration;
            },
        .models =
            [this] {
              auto fake = std::make_shared<FakeModels>(models, &calls);
              fake->failure = downloadFailure;
              return fake;
            }(),
        .daemonState = [this] { return daemonState; },
        .now = [] { return kNow; },
        .session = session,
        .sway = sway};
  }
};

struct Ran {
  int status = 0;
  std::string out;
};

template <class Handler>
Ran runWith(CommandHarness& harness, Handler handler, const CommandArguments& arguments, FakeDesktop& desktop) {
  std::ostringstream out, err;
  CommandContext context = harness.makeContext(out, err);
  const SetupCommandServices services = desktop.services();
  const int status = handler(arguments, context, services);
  EXPECT_EQ(err.str(), "");
  return {status, out.str()};
}

// Preflight speaks readiness's words for each session kind, and asks for what holds capture up
// only, the screen: neither the accessibility bus nor the microphone, which setup lets the user
// go without, on any session; on Wayland, the service started only when it does not run, and the
// share dialog answered only while it is open.
TEST(Preflight, SaysTheGrantsInReadinesssWordsAndWhatHoldsCaptureUpPerSession) {
  struct Case {
    const char* name;
    DesktopSession session;
    State screen, accessibility, microphone;
    std::optional<CaptureWaiting> wait;  // the running daemon's; no daemon runs without a document
    bool daemonRuns;
    int status;
    std::string out;
  };
  const std::string ready = "preflight: ready for screen capture\n";
  const std::string notReady = "preflight: NOT ready for capture\n";
  const std::string x11Screen =
      "  screen: the X server cannot be read from here \u2014 run where DISPLAY (and XAUTHORITY) reach this X11 "
      "session's X server; for the service: systemctl --user import-environment DISPLAY XAUTHORITY\n";
  const std::string startService =
      "  screen: on Wayland the screen is shared only through the desktop's share dialog (the screen-cast portal), "
      "which the capture service opens \u2014 the service is not running: start it (systemctl --user start "
      "cc.zunt.orlume.daemon.service)\n";
  const std::string answerDialog =
      "  screen: the desktop's share dialog is open now \u2014 choose the whole screen and share it\n";
  const std::string x11Granted = "  \u2713 screen (X display): readable\n";
  const std::string portal = "screen (desktop portal\u2019s screen cast): ";
  const std::string accessibilityOn = "  \u2713 accessibility: granted\n";
  const std::string accessibilityOff = "  \u26A0 accessibility: off \u2014 no program you work in is read over it";
  const std::string microphoneOn = "  \u2713 microphone: granted\n";
  const std::string waylandAccessibilityOff =
      accessibilityOff +
      " (optional: the words on screen come from text recognition; which program each moment shows is known only for "
      "programs built with GTK, which join it whatever the desktop\u2019s setting)\n";
  const CaptureWaiting dialog{.cause = CaptureWaiting::Cause::screenCastUnavailable,
                              .message = ScreenCastStatus::dialogWords,
                              .sinceNs = kNow - 3 * kSecond,
                              .dialogOpen = true};
  const CaptureWaiting ended{.cause = CaptureWaiting::Cause::screenCastUnavailable,
                             .message = "The wlroots portal ended the request without sharing a screen.",
                             .sinceNs = kNow - 3 * kSecond,
                             .nextAttemptNs = kNow + 20 * kSecond};
  const Case cases[] = {
      {"X11, all there but the microphone", DesktopSession::x11, State::granted, State::granted, State::denied,
       std::nullopt, false, exitSuccess,
       "permissions:\n" + x11Granted + accessibilityOn +
           "  \u26A0 microphone: no microphone \u2014 the sound server offers no input (optional: system sound is "
           "still recorded)\n" +
           ready},
      {"Wayland, shared, no bus and no sound server", DesktopSession::wayland, State::granted, State::denied,
       State::unknown, std::nullopt, true, exitSuccess,
       "permissions:\n  \u2713 " + portal + "shared\n" + waylandAccessibilityOff +
           "  \u26A0 microphone: the sound server cannot be reached \u2014 no sound is recorded\n" + ready},
      {"X11 without the accessibility bus", DesktopSession::x11, State::granted, State::denied, State::granted,
       std::nullopt, false, exitSuccess,
       "permissions:\n" + x11Granted + accessibilityOff +
           " (optional on X11: window titles come from the X server and the words on screen from text "
           "recognition)\n" +
           microphoneOn + ready},
      {"X11, no display", DesktopSession::x11, State::denied, State::granted, State::granted, std::nullopt, false,
       exitFailure,
       "permissions:\n  \u26A0 screen (X display): cannot be read\n" + accessibilityOn + microphoneOn + notReady +
           x11Screen},
      {"Wayland, shared", DesktopSession::wayland, State::granted, State::granted, State::granted, std::nullopt, true,
       exitSuccess, "permissions:\n  \u2713 " + portal + "shared\n" + accessibilityOn + microphoneOn + ready},
      {"Wayland, no service", DesktopSession::wayland, State::notDetermined, State::denied, State::granted,
       std::nullopt, false, exitFailure,
       "permissions:\n  \u26A0 " + portal +
           "not shared yet \u2014 the capture service asks the desktop for it when capture starts\n" +
           waylandAccessibilityOff + microphoneOn + notReady + startService},
      {"Wayland, the service's share dialog open", DesktopSession::wayland, State::notDetermined, State::granted,
       State::granted, dialog, true, exitFailure,
       "permissions:\n  \u26A0 " + portal + "waiting for you to answer the desktop\u2019s share dialog\n" +
           accessibilityOn + microphoneOn + notReady + answerDialog},
      {"Wayland, the portal ended without a screen", DesktopSession::wayland, State::denied, State::granted,
       State::granted, ended, true, exitFailure,
       "permissions:\n  \u26A0 " + portal + "not shared \u2014 " + ended.message + "\n" + accessibilityOn +
           microphoneOn + notReady},
      {"Wayland, the service about to ask", DesktopSession::wayland, State::notDetermined, State::granted,
       State::granted, std::nullopt, true, exitFailure,
       "permissions:\n  \u26A0 " + portal +
           "not shared yet \u2014 the capture service asks the desktop for it when capture starts\n" +
           accessibilityOn + microphoneOn + notReady},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandHarness harness;
    std::optional<ReadinessState> state;
    if (c.daemonRuns) {
      state.emplace();
      state->writtenAtNs = kNow - 2 * kSecond;
      state->daemonPid = 4242;
      state->permissions.screenRecording = c.screen;
      state->captureWaiting = c.wait;
    }
    FakeDesktop desktop{.screen = c.screen,
                        .accessibility = c.accessibility,
                        .microphone = c.microphone,
                        .daemonState = state,
                        .session = c.session};
    const Ran ran = runWith(harness, [](auto&... a) { return runPreflight(a...); }, {}, desktop);
    EXPECT_EQ(ran.status, c.status);
    EXPECT_EQ(ran.out, c.out);
  }
}

// What is missed without the accessibility bus, as preflight and readiness say it on each kind of
// session: sway names the windows itself, as the X server does on X11; a bus that does not answer
// tells of no program, GTK's neither.
TEST(Readiness, TheAccessibilityBusOffIsSaidInTheWordsOfEachSessionKind) {
  struct Case {
    const char* name;
    DesktopSession session;
    bool sway;
    State accessibility;
    std::string line;
    std::optional<bool> busAnswers = std::nullopt;
  };
  const std::string off = "\u26A0 accessibility: off \u2014 no program you work in is read over it";
  const std::string unknown = "\u26A0 accessibility: unknown";
  const std::string onSway =
      " (optional on sway: window titles come from sway and the words on screen from text recognition)";
  const Case cases[] = {
      {"sway, the bus answers", DesktopSession::wayland, true, State::denied, off + onSway},
      {"sway, no bus", DesktopSession::wayland, true, State::unknown, unknown + onSway},
      {"X11, sway's socket left in the environment", DesktopSession::x11, true, State::denied,
       off + " (optional on X11: window titles come from the X server and the words on screen from text "
             "recognition)"},
      {"GNOME, no bus", DesktopSession::wayland, false, State::unknown,
       unknown + " (optional: the words on screen come from text recognition; which program each moment shows is "
                 "not known)"},
      // As the session's probe reads it: the grant denied, and the bus there or not.
      {"GNOME, no accessibility bus in the session", DesktopSession::wayland, false, State::denied,
       "\u26A0 accessibility: off \u2014 no accessibility bus answers in this session (optional: the words on screen "
       "come from text recognition; which program each moment shows is not known)",
       false},
      {"GNOME, the bus answers with its setting off", DesktopSession::wayland, false, State::denied,
       off + " (optional: the words on screen come from text recognition; which program each moment shows is known "
             "only for programs built with GTK, which join it whatever the desktop\u2019s setting)",
       true},
      {"X11, no accessibility bus in the session", DesktopSession::x11, false, State::denied,
       off + " (optional on X11: window titles come from the X server and the words on screen from text "
             "recognition)",
       false},
      {"sway, no accessibility bus in the session", DesktopSession::wayland, true, State::denied, off + onSway, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CommandHarness harness;
    FakeDesktop desktop{
        .accessibility = c.accessibility, .session = c.session, .sway = c.sway, .accessibilityBusAnswers = c.busAnswers};
    const Ran preflight = runWith(harness, [](auto&... a) { return runPreflight(a...); }, {}, desktop);
    EXPECT_NE(preflight.out.find("\n  " + c.line + "\n"), std::string::npos) << preflight.out;
    const Ran readiness = runWith(harness, [](auto&... a) { return runReadiness(a...); }, {}, desktop);
    EXPECT_NE(readiness.out.find("\n    " + c.line + "\n"), std::string::npos) << readiness.out;
    for (const Ran* ran : {&preflight, &readiness}) {
      EXPECT_EQ(ran->out.find("is not known") != std::string::npos,
                !c.sway && c.session == DesktopSession::wayland && c.busAnswers != true)
          << ran->out;
    }
  }
}

// A daemon started by hand runs whatever its registration says; readiness says so and does not
// count a registration it cannot read against it.
TEST(Readiness, ADaemonThatRunsIsNoMissingRegistration) {
  CommandHarness harness;
  ReadinessState state;
  state.writtenAtNs = kNow - 2 * kSecond;
  state.daemonPid = 4242;
  FakeDesktop desktop{.accessibility = State::denied, .registration = DaemonLifecycle::Status::unknown,
                      .daemonState = state};
  const Ran running = runWith(harness, [](auto&... a) { return runReadiness(a...); }, {}, desktop);
  EXPECT_EQ(running.status, exitSuccess) << running.out;
  EXPECT_TRUE(running.out.starts_with("readiness: READY \u2713\n")) << running.out;
  EXPECT_NE(running.out.find("\u2713 running (process 4242); systemd registration: unknown"), std::string::npos)
      << running.out;

  state.writtenAtNs = kNow - 60 * kSecond;  // the daemon is gone
  desktop = FakeDesktop{.registration = DaemonLifecycle::Status::unknown, .daemonState = state};
  const Ran gone = runWith(harness, [](auto&... a) { return runReadiness(a...); }, {}, desktop);
  EXPECT_EQ(gone.status, exitFailure) << gone.out;
  EXPECT_NE(gone.out.find("\u2022 daemon\u2019s systemd registration: unknown"), std::string::npos) << gone.out;
}

TEST(Readiness, ReportsGrantsModelsBesideTheDatabaseAndRegistrationWithoutOpeningIt) {
  CommandHarness harness;
  const fs::path database = harness.home() / "elsewhere" / "db.sqlite";
  FakeDesktop desktop;
  const Ran ready = runWith(harness, [](auto&... a) { return runReadiness(a...); }, {database.string()}, desktop);
  EXPECT_EQ(ready.status, exitSuccess);
  EXPECT_EQ(ready.out,
            "readiness: READY \u2713\n"
            "  permissions:\n"
            "    \u2713 screen (X display): readable\n"
            "    \u2713 accessibility: granted\n"
            "    \u2713 microphone: granted\n"
            "  models:\n"
            "    \u2713 " + std::string(displayName(ModelAsset::transcription)) + ": present\n"
            "    \u2713 " + std::string(displayName(ModelAsset::diarization)) + ": present\n"
            "    \u2713 " + std::string(displayName(ModelAsset::embedding)) + ": present\n"
            "  daemon:\n"
            "    \u2713 systemd registration: enabled\n");
  const std::vector<std::string> order = {"registration", "grants",
                                          "models " + (harness.home() / "elsewhere" / "models").string()};
  EXPECT_EQ(desktop.calls, order);
  EXPECT_FALSE(fs::exists(database.parent_path()));

  desktop = FakeDesktop{.microphone = State::denied, .models = ModelAssetState::missing()};
  const Ran notReady = runWith(harness, [](auto&... a) { return runReadiness(a...); }, {}, desktop);
  EXPECT_EQ(notReady.status, exitFailure);
  EXPECT_TRUE(notReady.out.starts_with("readiness: NOT READY \u26A0\n")) << notReady.out;
  // Not ready for its models; the microphone it goes without is said, but no reason.
  EXPECT_NE(notReady.out.find("not ready \u2014 3 item(s):"), std::string::npos) << notReady.out;
  EXPECT_EQ(notReady.out.find("\u2022 microphone"), std::string::npos) << notReady.out;
  EXPECT_EQ(desktop.calls.back(), "models " + (harness.defaultDatabase().parent_path() / "models").string());
  EXPECT_FALSE(fs::exists(harness.defaultDatabase()));
}

// A daemon that is up but waits to capture makes the system not ready, and says why; an old
// readiness file (no live daemon) says nothing.
TEST(Readiness, ShowsWhatARunningDaemonsCaptureWaitsFor) {
  CommandHarness harness;
  ReadinessState state;
  state.writtenAtNs = kNow - 2 * kSecond;
  state.daemonPid = 4242;
  state.captureWaiting = CaptureWaiting{.cause = CaptureWaiting::Cause::keyringLocked,
                                        .message = "keychain error 14: the keyring is locked",
                                        .sinceNs = kNow - 75 * kSecond,
                                        .nextAttemptNs = kNow + 30 * kSecond};
  FakeDesktop desktop{.daemonState = state};
  const Ran waiting = runWith(harness, [](auto&... a) { return runReadiness(a...); }, {}, desktop);
  EXPECT_EQ(waiting.status, exitFailure);
  EXPECT_TRUE(waiting.out.starts_with("readiness: READY \u2713\n")) << waiting.out;
  EXPECT_TRUE(waiting.out.ends_with("    \u2713 running (process 4242); systemd registration: enabled\n"
                                    "  capture: \u26A0 WAITING \u2014 the keyring is locked: keychain error 14: the "
                                    "keyring is locked (for 75s, next try within 30s)\n"))
      << waiting.out;

  state.writtenAtNs = kNow - 46 * kSecond;
  desktop = FakeDesktop{.daemonState = state};
  const Ran stale = runWith(harness, [](auto&... a) { return runReadiness(a...); }, {}, desktop);
  EXPECT_EQ(stale.status, exitSuccess);
  EXPECT_EQ(stale.out.find("WAITING"), std::string::npos) << stale.out;
}

// On a Wayland session, while the running daemon's share dialog is open, the screen waits for
// the user's answer: said in the screen's own line and the capture line, never as a coded state.
TEST(Readiness, AnOpenShareDialogIsSaidAsTheScreensWaitForTheUsersAnswer) {
  CommandHarness harness;
  ReadinessState state;
  state.writtenAtNs = kNow - 2 * kSecond;
  state.permissions.screenRecording = State::notDetermined;
  state.captureWaiting = CaptureWaiting{.cause = CaptureWaiting::Cause::screenCastUnavailable,
                                        .message = ScreenCastStatus::dialogWords,
                                        .sinceNs = kNow - 12 * kSecond,
                                        .dialogOpen = true};
  FakeDesktop desktop{.screen = State::notDetermined, .daemonState = state, .session = DesktopSession::wayland};
  const Ran waiting = runWith(harness, [](auto&... a) { return runReadiness(a...); }, {}, desktop);
  EXPECT_EQ(waiting.status, exitFailure);
  EXPECT_NE(waiting.out.find("    \u26A0 screen (desktop portal\u2019s screen cast): waiting for you to answer the "
                             "desktop\u2019s share dialog\n"),
            std::string::npos)
      << waiting.out;
  EXPECT_NE(waiting.out.find("(for 12s, capture starts once you answer it)"), std::string::npos) << waiting.out;
  EXPECT_EQ(waiting.out.find("notDetermined"), std::string::npos) << waiting.out;
  EXPECT_EQ(waiting.out.find("system-audio"), std::string::npos) << waiting.out;
  EXPECT_EQ(waiting.out.find("next try"), std::string::npos) << waiting.out;
}

// A shared screen that the app's windows hold back is said so, with since when; setup is no
// less finished for it.
TEST(Readiness, AScreenHeldBackForTheAppsWindowsIsSaidWithSinceWhen) {
  CommandHarness harness;
  ReadinessState state;
  state.writtenAtNs = kNow - 2 * kSecond;
  state.permissions.screenRecording = State::granted;
  state.screenHeldBack = OwnWindowsPause{.sinceNs = kNow - 300 * kSecond, .windows = {"browse"}};
  FakeDesktop desktop{.daemonState = state, .session = DesktopSession::wayland};
  const Ran held = runWith(harness, [](auto&... a) { return runReadiness(a...); }, {}, desktop);
  EXPECT_EQ(held.status, exitSuccess) << held.out;
  EXPECT_NE(held.out.find("    \u26A0 screen (desktop portal\u2019s screen cast): shared \u2014 not recorded since "),
            std::string::npos)
      << held.out;
  EXPECT_NE(held.out.find(" while Orlume\u2019s browse window is the active window\n"), std::string::npos) << held.out;

  state.screenHeldBack.reset();
  desktop.daemonState = state;
  const Ran read = runWith(harness, [](auto&... a) { return runReadiness(a...); }, {}, desktop);
  EXPECT_NE(read.out.find("    \u2713 screen (desktop portal\u2019s screen cast): shared\n"), std::string::npos) << read.out;
}

// After a failed download the report says why and when the running daemon tries again, not
// that the model "will be pre-fetched"; without a live daemon there is nothing to tell.
TEST(Readiness, ShowsWhyTheRunningDaemonsModelDownloadFailed) {
  CommandHarness harness;
  ReadinessState state;
  state.writtenAtNs = kNow - 2 * kSecond;
  state.models = {{ModelAsset::transcription, ModelAssetState::missing(), std::nullopt,
                   "host unreachable: transfer failed: Could not connect to server", kNow + 240 * kSecond}};
  FakeDesktop desktop{.models = ModelAssetState::missing(), .daemonState = state};
  const Ran failed = runWith(harness, [](auto&... a) { return runReadiness(a...); }, {}, desktop);
  EXPECT_EQ(failed.status, exitFailure);
  EXPECT_NE(failed.out.find("    \u26A0 " + std::string(displayName(ModelAsset::transcription)) +
                            ": MISSING \u2014 download failed: host unreachable: transfer failed: Could not connect to "
                            "server \u2014 retrying in 4 min; transcription waits for it\n"),
            std::string::npos)
      << failed.out;
  EXPECT_EQ(failed.out.find(std::string(displayName(ModelAsset::transcription)) + ": MISSING (will be pre-fetched)"),
            std::string::npos)
      << failed.out;

  state.writtenAtNs = kNow - 46 * kSecond;
  desktop = FakeDesktop{.models = ModelAssetState::missing(), .daemonState = state};
  const Ran stale = runWith(harness, [](auto&... a) { return runReadiness(a...); }, {}, desktop);
  EXPECT_EQ(stale.out.find("download failed"), std::string::npos) << stale.out;
}

TEST(Readiness, FailsWhenTheModelFolderCannotBePlaced) {
  CommandHarness harness;
  harness.environment.clear();  // no home at all
  FakeDesktop desktop;
  const Ran ran = runWith(harness, [](auto&... a) { return runReadiness(a...); }, {}, desktop);
  EXPECT_EQ(ran.status, exitFailure);
  EXPECT_TRUE(ran.out.starts_with("readiness: FAILED to resolve paths: ")) << ran.out;
  EXPECT_EQ(std::count(ran.out.begin(), ran.out.end(), '\n'), 1);
  EXPECT_TRUE(desktop.calls.empty());
}

TEST(PrefetchModels, NamesTheFolderStampsEachLogLineAndEndsWithTheReadinessReport) {
  CommandHarness harness;
  const fs::path database = harness.home() / "elsewhere" / "db.sqlite";
  FakeDesktop desktop;
  const Ran ran = runWith(harness, [](auto&... a) { return runPrefetchModels(a...); }, {database.string()}, desktop);
  EXPECT_EQ(ran.status, exitSuccess);
  const fs::path modelDir = harness.home() / "elsewhere" / "models";
  std::istringstream lines(ran.out);
  std::string line;
  std::getline(lines, line);
  EXPECT_EQ(line, "prefetch-models: cache dir " + modelDir.string());
  std::getline(lines, line);
  // "[2026-01-31T08:15:00Z] " then the message
  ASSERT_EQ(line.size(), 23 + std::string("prefetch: all models already present \u2014 nothing to download").size()) << line;
  EXPECT_EQ(line[0], '[');
  EXPECT_EQ(line.substr(20, 3), "Z] ");
  EXPECT_TRUE(line.ends_with("] prefetch: all models already present \u2014 nothing to download"));
  std::getline(lines, line);
  EXPECT_EQ(line, "");
  std::getline(lines, line);
  EXPECT_EQ(line, "readiness: READY \u2713");
  EXPECT_EQ(desktop.calls.front(), "prefetch " + modelDir.string());

  desktop = FakeDesktop{.models = ModelAssetState::missing()};
  EXPECT_EQ(runWith(harness, [](auto&... a) { return runPrefetchModels(a...); }, {}, desktop).status, exitFailure);

  harness.environment.clear();  // nowhere to place the models
  const Ran unplaced = runWith(harness, [](auto&... a) { return runPrefetchModels(a...); }, {}, desktop);
  EXPECT_EQ(unplaced.status, exitFailure);
  EXPECT_TRUE(unplaced.out.starts_with("prefetch-models: FAILED to resolve paths: ")) << unplaced.out;
}

// Offline, the report after the command's own attempt says why it failed and when the model is
// tried next; never that it "will be pre-fetched".
TEST(PrefetchModels, AFailedDownloadSaysWhyAndWhenItIsTriedNext) {
  CommandHarness harness;
  const std::string why = "host unreachable: transfer from https://models.example/ggml.bin failed: Could not resolve host";
  const std::string model = std::string(displayName(ModelAsset::transcription));
  ReadinessState daemon;
  daemon.writtenAtNs = kNow - 2 * kSecond;
  daemon.models = {{ModelAsset::transcription, ModelAssetState::missing(), std::nullopt, "offline", kNow + 240 * kSecond}};
  ReadinessState downloading = daemon;
  downloading.models[0].progress = 0.4;
  downloading.models[0].retryAtNs.reset();
  ReadinessState stale = daemon;
  stale.writtenAtNs = kNow - 46 * kSecond;
  struct Case {
    std::optional<ReadinessState> daemon;
    std::string next;
  };
  for (const Case& c : {Case{daemon, "the running daemon tries again in 4 min"},
                        Case{downloading, "the running daemon is downloading it now"},
                        Case{stale, "the daemon tries again when it starts; or run `orlumed prefetch-models` again or "
                                    "use Retry in the setup wizard"},
                        Case{std::nullopt, "the daemon tries again when it starts; or run `orlumed prefetch-models` "
                                           "again or use Retry in the setup wizard"}}) {
    FakeDesktop desktop{.downloadFailure = why, .models = ModelAssetState::missing(), .daemonState = c.daemon};
    const Ran ran = runWith(harness, [](auto&... a) { return runPrefetchModels(a...); }, {}, desktop);
    EXPECT_EQ(ran.status, exitFailure);
    EXPECT_NE(ran.out.find("    \u26A0 " + model + ": MISSING \u2014 download failed: " + why + " \u2014 " + c.next +
                           "; transcription waits for it\n"),
              std::string::npos)
        << ran.out;
    EXPECT_NE(ran.out.find("model not downloaded: " + model + " (download failed: " + why + " \u2014 " + c.next + ")"),
              std::string::npos)
        << ran.out;
    EXPECT_EQ(ran.out.find("will be pre-fetched"), std::string::npos) << ran.out;
    EXPECT_EQ(ran.out.find("cached"), std::string::npos) << ran.out;
  }
}

TEST(PrefetchModels, TheDaemonsNextTryReadsInWholeMinutesRoundedUp) {
  ReadinessState daemon;
  daemon.writtenAtNs = kNow;
  daemon.models = {{ModelAsset::transcription, ModelAssetState::missing(), std::nullopt, "offline", std::nullopt}};
  struct Case {
    std::optional<int64_t> retryAt;
    std::string next;
  };
  for (const Case& c : {Case{kNow - kSecond, "the running daemon tries again now"},
                        Case{kNow, "the running daemon tries again now"},
                        Case{kNow + 60 * kSecond, "the running daemon tries again within a minute"},
                        Case{kNow + 61 * kSecond, "the running daemon tries again in 2 min"},
                        Case{std::nullopt, "run `orlumed prefetch-models` again or use Retry in the setup wizard"}}) {
    daemon.models[0].retryAtNs = c.retryAt;
    EXPECT_EQ(nextDownloadAttempt(daemon, ModelAsset::transcription, kNow), c.next);
  }
}

std::string keyStatusLines(const std::string& fingerprint) {
  return "key-status: master key present in Secret Service keyring \u2713  (fingerprint " + fingerprint +
         "\u2026, never the key itself)\n"
         "            run again \u2014 the fingerprint must match (key persists across runs).\n";
}

TEST(KeyStatus, ShowsTheStoredKeysFingerprintAndIgnoresFurtherWords) {
  CommandHarness harness;
  harness.keyStore = std::make_shared<testing::CountingKeyStore>(countingKey());
  const auto result = harness.run({"key-status", "ignored"});
  EXPECT_EQ(result.status, exitSuccess);
  EXPECT_EQ(result.out, keyStatusLines("630dcd2966c4"));
  EXPECT_EQ(result.err, "");
}

TEST(KeyStatus, WithoutAnyDatabaseCreatesTheKeyOnceAndShowsTheSameFingerprintAgain) {
  CommandHarness harness;
  const auto first = harness.run({"key-status"});
  const auto key = harness.keyStore->load();
  ASSERT_TRUE(key.has_value());
  EXPECT_EQ(first.status, exitSuccess);
  EXPECT_EQ(first.out, keyStatusLines(keyFingerprint(*key)));
  EXPECT_EQ(harness.run({"key-status"}).out, first.out);
  EXPECT_EQ(harness.keyStore->load(), key);
}

TEST(KeyStatus, APlaintextDatabaseStillLetsAKeyBeCreated) {
  CommandHarness harness;
  fs::create_directories(harness.defaultDatabase().parent_path());
  OrlumeStore::openWriter(harness.defaultDatabase(), std::nullopt);
  EXPECT_EQ(harness.run({"key-status"}).status, exitSuccess);
  EXPECT_TRUE(harness.keyStore->load().has_value());
}

// Regression: a lost key was hidden by a new one that could never open the user's database.
TEST(KeyStatus, AnEncryptedDatabaseWithoutItsKeyIsReportedMissingAndNoKeyIsMade) {
  CommandHarness owner;
  std::ostringstream out, err;
  openUserDatabaseWriter(userDatabaseURL(std::nullopt, owner.makeContext(out, err)), owner.makeContext(out, err));
  ASSERT_TRUE(OrlumeStore::isEncryptedFile(owner.defaultDatabase()));

  CommandHarness stranger;  // the same database, a keyring without its key
  fs::create_directories(stranger.defaultDatabase().parent_path());
  fs::copy_file(owner.defaultDatabase(), stranger.defaultDatabase());
  const auto result = stranger.run({"key-status"});
  EXPECT_EQ(result.status, exitFailure);
  EXPECT_EQ(result.out, "key-status: FAILED \u2014 " +
                            std::string(StoreError::masterKeyMissing(stranger.defaultDatabase()).what()) + "\n");
  EXPECT_EQ(stranger.keyStore->calls, 0);
  EXPECT_FALSE(stranger.keyStore->load().has_value());

  // With its key the same database shows the fingerprint and nothing new is made.
  const auto present = owner.run({"key-status"});
  EXPECT_EQ(present.status, exitSuccess);
  EXPECT_EQ(present.out, keyStatusLines(keyFingerprint(*owner.keyStore->load())));
}

// Regression: "present" was shown for a key that does not open the database, or for a file of
// random bytes in its place.
TEST(KeyStatus, AKeyThatDoesNotOpenTheDatabaseIsAFailure) {
  std::string noise(8192, '\0');
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 2654435761u) >> 9);
  const std::pair<std::string, std::function<void(const fs::path&)>> databases[] = {
      {"sealed under another key", [](const fs::path& url) { OrlumeStore::openWriter(url, SymmetricKey::random()); }},
      {"random bytes", [&](const fs::path& url) { writeFile(url, noise); }},
  };
  for (const auto& [name, make] : databases) {
    SCOPED_TRACE(name);
    CommandHarness harness;
    harness.keyStore = std::make_shared<testing::CountingKeyStore>(countingKey());
    fs::create_directories(harness.defaultDatabase().parent_path());
    make(harness.defaultDatabase());
    const auto result = harness.run({"key-status"});
    EXPECT_EQ(result.status, exitFailure);
    EXPECT_EQ(result.out, "key-status: FAILED \u2014 " +
                              std::string(StoreError::keyDoesNotOpen(harness.defaultDatabase()).what()) + "\n");
    EXPECT_EQ(harness.keyStore->calls, 0);
  }
}

TEST(KeyStatus, AFailingKeyStoreIsReportedWithItsError) {
  CommandHarness harness;
  harness.keyStore->failWith = "keychain error 2: the Secret Service is not running";
  const auto result = harness.run({"key-status"});
  EXPECT_EQ(result.status, exitFailure);
  EXPECT_EQ(result.out, "key-status: FAILED \u2014 keychain error 2: the Secret Service is not running\n");
}

class DecryptMedia : public ::testing::Test {
 protected:
  DecryptMedia() {
    harness.keyStore = std::make_shared<testing::CountingKeyStore>(countingKey());
    fs::create_directories(media);
  }

  MediaVault vault(const SymmetricKey& key) {
    std::ostringstream out, err;
    return MediaVault(key, MediaVault::temporaryDirectoryFor(harness.makeContext(out, err).directories()));
  }

  // No decrypted copy is left in the vault's private folder.
  bool noCopiesLeft() {
    std::ostringstream out, err;
    return fs::is_empty(MediaVault::temporaryDirectoryFor(harness.makeContext(out, err).directories()));
  }

  CommandHarness harness;
  fs::path media = harness.home() / "audio";
  const std::string content = std::string("RIFF\0\0\0\0WAVE", 12) + std::string(5000, '\x7f');
};

TEST_F(DecryptMedia, UsageWithFewerThanTwoArguments) {
  for (const CommandArguments& arguments : {CommandArguments{"decrypt-media"}, CommandArguments{"decrypt-media", "a"}}) {
    const auto result = harness.run(arguments);
    EXPECT_EQ(result.status, exitUsage);
    EXPECT_EQ(result.out, "usage: orlumed decrypt-media <encrypted-file> <out-path>\n");
    EXPECT_EQ(result.err, "");
  }
}

TEST_F(DecryptMedia, WritesTheSealedFilesPlaintextByEitherNameAndReplacesTheOutput) {
  writeFile(media / "1.caf", content);
  vault(countingKey()).encrypt(media / "1.caf");
  ASSERT_FALSE(fs::exists(media / "1.caf"));
  const fs::path output = harness.home() / "out.caf";
  for (const std::string stored : {"1.caf.enc", "1.caf"}) {
    writeFile(output, "old content");
    const auto result = harness.run({"decrypt-media", (media / stored).string(), output.string(), "extra"});
    EXPECT_EQ(result.status, exitSuccess) << result.err;
    EXPECT_EQ(result.out, "decrypted \u2192 " + output.string() + "\n");
    EXPECT_EQ(readFile(output), content);
    EXPECT_TRUE(noCopiesLeft());
  }
  EXPECT_EQ(harness.keyStore->calls, 0);  // loaded, never created
}

// Regression: a file in the clear was copied and reported "decrypted".
TEST_F(DecryptMedia, AFileThatIsNotSealedIsSaidSoAndNothingIsWritten) {
  writeFile(media / "2.caf", content);
  const fs::path output = harness.home() / "copy.caf";
  const std::pair<std::string, std::string> cases[] = {
      {"2.caf", (media / "2.caf").string() + " is not sealed (there is no " + (media / "2.caf.enc").string() +
                    "): it is stored in the clear, so there is nothing to decrypt; nothing was written\n"},
      {"2.caf.enc", (media / "2.caf").string() + " is not sealed (there is no " + (media / "2.caf.enc").string() +
                        "): it is stored in the clear, so there is nothing to decrypt; nothing was written\n"},
      {"9.caf", "no sealed media file at " + (media / "9.caf.enc").string() + "; nothing was written\n"},
  };
  for (const auto& [stored, message] : cases) {
    const auto result = harness.run({"decrypt-media", (media / stored).string(), output.string()});
    EXPECT_EQ(result.status, exitFailure) << stored;
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "decrypt-media: " + message);
    EXPECT_FALSE(fs::exists(output));
    EXPECT_EQ(readFile(media / "2.caf"), content);
  }
}

TEST_F(DecryptMedia, FailuresLeaveTheOutputAndTheStoredFileAlone) {
  writeFile(media / "3.caf", content);
  vault(SymmetricKey::random()).encrypt(media / "3.caf");  // sealed under another key
  writeFile(media / "4.caf", content);
  const fs::path output = harness.home() / "keep.caf";
  struct Case {
    CommandArguments arguments;
    std::string errorContains;
  };
  const Case cases[] = {
      {{"decrypt-media", (media / "3.caf.enc").string(), output.string()}, "orlumed decrypt-media: "},
      {{"decrypt-media", (media / "4.caf").string(), (media / "4.caf").string()}, "is the stored media file itself"},
      {{"decrypt-media", (media / "3.caf").string(), (media / "3.caf.enc").string()}, "is the stored media file itself"},
      {{"decrypt-media", (media / "3.caf.enc").string(), (media / "." / "3.caf.enc").string()},
       "is the stored media file itself"},
  };
  const std::string sealed = readFile(media / "3.caf.enc");
  for (const Case& c : cases) {
    writeFile(output, "keep me");
    const auto result = harness.run(c.arguments);
    EXPECT_EQ(result.status, exitFailure) << ::testing::PrintToString(c.arguments);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find(c.errorContains), std::string::npos) << result.err;
    EXPECT_EQ(readFile(output), "keep me");
    EXPECT_EQ(readFile(media / "3.caf.enc"), sealed);
    EXPECT_EQ(readFile(media / "4.caf"), content);
    EXPECT_TRUE(noCopiesLeft());
  }
}

TEST_F(DecryptMedia, WithoutAStoredKeyFailsAndMakesNone) {
  writeFile(media / "5.caf", content);
  vault(countingKey()).encrypt(media / "5.caf");
  harness.keyStore = std::make_shared<testing::CountingKeyStore>();
  const auto result = harness.run({"decrypt-media", (media / "5.caf").string(), (harness.home() / "o").string()});
  EXPECT_EQ(result.status, exitFailure);
  EXPECT_NE(result.err.find("no master key"), std::string::npos) << result.err;
  EXPECT_FALSE(harness.keyStore->load().has_value());
  EXPECT_FALSE(fs::exists(harness.home() / "o"));
}

class EncryptDB : public ::testing::Test {
 protected:
  // A plaintext database with `moments` moments.
  static void makePlaintext(const fs::path& url, int moments) {
    fs::create_directories(url.parent_path());
    const auto pool = OrlumeStore::openWriter(url, std::nullopt);
    for (int i = 1; i <= moments; ++i) {
      pool->write([&](DatabaseConnection& db) {
        Moment(CaptureInstant{.wallclockNanos = i}, std::nullopt, "app", std::nullopt, std::nullopt, std::nullopt)
            .insert(db);
      });
    }
  }

  CommandHarness harness;
};

TEST_F(EncryptDB, ConvertsAPlaintextDatabaseThatThenOpensWithTheStoredKey) {
  struct Case {
    bool explicitPath;
  };
  for (const Case c : {Case{true}, Case{false}}) {
    CommandHarness fresh;
    const fs::path url = c.explicitPath ? fresh.home() / "mine" / "db.sqlite" : fresh.defaultDatabase();
    makePlaintext(url, 2);
    const auto result = c.explicitPath ? fresh.run({"encrypt-db", url.string(), "ignored"}) : fresh.run({"encrypt-db"});
    EXPECT_EQ(result.status, exitSuccess) << result.err;
    EXPECT_EQ(result.out,
              "encrypt-db: encrypting " + url.string() + "\n"
              "            (ensure the daemon is stopped and the DB is backed up)\n"
              "encrypt-db: \u2713 encrypted at rest, opens with the Secret Service keyring key (2 moments intact)\n");
    EXPECT_TRUE(OrlumeStore::isEncryptedFile(url));
    const auto key = fresh.keyStore->load();
    ASSERT_TRUE(key.has_value());
    EXPECT_EQ(OrlumeStore::openReader(url, key)->read([](DatabaseConnection& db) {
      return db.scalar<int64_t>("SELECT count(*) FROM moment");
    }), 2);
  }
}

TEST_F(EncryptDB, NothingToDoForAMissingOrEncryptedDatabaseAndTheKeyringIsNotAsked) {
  const fs::path missing = harness.home() / "nowhere.sqlite";
  auto result = harness.run({"encrypt-db", missing.string()});
  EXPECT_EQ(result.status, exitSuccess);
  EXPECT_EQ(result.out, "encrypt-db: no DB at " + missing.string() + "\n");
  EXPECT_FALSE(fs::exists(missing));

  result = harness.run({"encrypt-db"});
  EXPECT_EQ(result.status, exitSuccess);
  EXPECT_EQ(result.out, "encrypt-db: no DB at " + harness.defaultDatabase().string() + "\n");

  EXPECT_EQ(harness.keyStore->calls + harness.keyStore->loadCalls, 0);

  // Encrypted means: the stored key opens it. The key is loaded to see that, never made.
  const fs::path encrypted = harness.home() / "sealed.sqlite";
  OrlumeStore::openWriter(encrypted, harness.keyStore->loadOrCreate());
  harness.keyStore->calls = 0;
  result = harness.run({"encrypt-db", encrypted.string()});
  EXPECT_EQ(result.status, exitSuccess);
  EXPECT_EQ(result.out, "encrypt-db: already encrypted \u2713\n");
  EXPECT_EQ(harness.keyStore->calls, 0);
}

// Regression: a folder, random bytes or a truncated file were "already encrypted", and another
// program's database was migrated, encrypted and replaced.
TEST_F(EncryptDB, WhatIsNotOursIsNamedAndLeftAlone) {
  harness.keyStore->loadOrCreate();
  const fs::path files = harness.home() / "files";
  fs::create_directories(files / "folder.sqlite");
  std::string noise(8192, '\0');
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 2654435761u) >> 9);
  writeFile(files / "random.sqlite", noise);
  makePlaintext(files / "ours.sqlite", 50);
  writeFile(files / "truncated.sqlite", readFile(files / "ours.sqlite").substr(0, 1500));
  OrlumeStore::openWriter(files / "stranger.sqlite", SymmetricKey::random());
  {
    DatabaseQueue raw(files / "foreign.sqlite", DatabaseConfiguration{});
    raw.write([](DatabaseConnection& c) { c.executeScript("CREATE TABLE notes (body TEXT)"); });
  }
  writeFile(files / "empty.sqlite", "");
  const std::pair<std::string, std::string> cases[] = {
      {"folder.sqlite", " is a folder, not a database file"},
      {"random.sqlite", "the master key in the keyring does not open "},
      {"stranger.sqlite", "the master key in the keyring does not open "},
      {"truncated.sqlite", " cannot be read as a database ("},
      {"foreign.sqlite", " is not an Orlume database"},
      {"empty.sqlite", " is an empty file"},
  };
  for (const auto& [name, reason] : cases) {
    const fs::path file = files / name;
    const std::string before = fs::is_regular_file(file) ? readFile(file) : "";
    const auto result = harness.run({"encrypt-db", file.string()});
    EXPECT_EQ(result.status, exitFailure) << name;
    EXPECT_EQ(result.out.find("already encrypted"), std::string::npos) << result.out;
    EXPECT_NE(result.err.find(reason), std::string::npos) << result.err;
    if (fs::is_regular_file(file)) {
      EXPECT_TRUE(readFile(file) == before) << name;
    }
  }
  EXPECT_TRUE(fs::is_directory(files / "folder.sqlite"));

  // Without a stored key a file without the header is not said to be encrypted either.
  CommandHarness keyless;
  const auto result = keyless.run({"encrypt-db", (files / "random.sqlite").string()});
  EXPECT_EQ(result.status, exitFailure);
  EXPECT_NE(result.err.find("is not a plaintext SQLite database, and the keyring holds no master key"),
            std::string::npos)
      << result.err;
  EXPECT_FALSE(keyless.keyStore->load().has_value());
}

// Regression: converting under a running daemon swapped the file beneath its open connections.
TEST_F(EncryptDB, RefusesWhileTheDaemonHoldsTheDatabase) {
  makePlaintext(harness.defaultDatabase(), 1);
  harness.daemonRunning = true;
  const auto result = harness.run({"encrypt-db", harness.defaultDatabase().string()});
  EXPECT_EQ(result.status, exitFailure);
  EXPECT_EQ(result.out, "encrypt-db: the daemon is running and holds " + harness.defaultDatabase().string() +
                            " \u2014 stop it first (systemctl --user stop cc.zunt.orlume.daemon.service), then run "
                            "encrypt-db again\n");
  EXPECT_FALSE(OrlumeStore::isEncryptedFile(harness.defaultDatabase()));
  EXPECT_EQ(harness.keyStore->calls + harness.keyStore->loadCalls, 0);

  // Another database is not the daemon's.
  const fs::path other = harness.home() / "other.sqlite";
  makePlaintext(other, 0);
  EXPECT_EQ(harness.run({"encrypt-db", other.string()}).status, exitSuccess);
  EXPECT_TRUE(OrlumeStore::isEncryptedFile(other));
}

TEST_F(EncryptDB, AFailingKeyStoreLeavesThePlaintextDatabase) {
  const fs::path url = harness.home() / "plain.sqlite";
  makePlaintext(url, 1);
  harness.keyStore->failWith = "keychain error 5: locked";
  const auto result = harness.run({"encrypt-db", url.string()});
  EXPECT_EQ(result.status, exitFailure);
  EXPECT_EQ(result.err, "orlumed encrypt-db: keychain error 5: locked\n");
  EXPECT_FALSE(OrlumeStore::isEncryptedFile(url));
}

}  // namespace
}  // namespace orlume::daemon
