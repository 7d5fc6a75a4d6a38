#include "orlume/AppCore/SettingsModel.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <nlohmann/json.hpp>

#include "OrlumeCore/Observability/ScreenCastStatus.hpp"
#include "orlume/AppCore/FakeOnboardingWorld.hpp"
#include "orlume/AppCore/SetupPages.hpp"
#include "orlume/AppCore/SetupWizard.hpp"
#include "orlume/AppCore/TrustViewModel.hpp"
#include "Support/ChildProcess.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume::testing {
namespace {

using app::AppReach;
using app::ChipState;
using app::MCPSnippets;
using app::ServiceHealth;
using app::StatusChip;
using Status = DaemonLifecycle::Status;

TEST(MCPSnippetsTest, ThePathIsQuotedForTheShellAndEscapedForJSON) {
  struct Case {
    const char* path;
    const char* command;
    const char* jsonValue;
  };
  const Case cases[] = {
      {"/usr/bin/orlumed", R"(claude mcp add -s user orlume '/usr/bin/orlumed' mcp)", R"("/usr/bin/orlumed")"},
      {"/opt/My Apps/orlumed", R"(claude mcp add -s user orlume '/opt/My Apps/orlumed' mcp)",
       R"("/opt/My Apps/orlumed")"},
      {"/tmp/a\"b/orlumed", R"(claude mcp add -s user orlume '/tmp/a"b/orlumed' mcp)", R"("/tmp/a\"b/orlumed")"},
      {"/tmp/it's/orlumed", R"(claude mcp add -s user orlume '/tmp/it'\''s/orlumed' mcp)", R"("/tmp/it's/orlumed")"},
      {"/tmp/a\\b/orlumed", R"(claude mcp add -s user orlume '/tmp/a\b/orlumed' mcp)", R"("/tmp/a\\b/orlumed")"},
      {"/tmp/$HOME/orlumed", R"(claude mcp add -s user orlume '/tmp/$HOME/orlumed' mcp)", R"("/tmp/$HOME/orlumed")"},
      {"/tmp/`id`/orlumed", R"(claude mcp add -s user orlume '/tmp/`id`/orlumed' mcp)", R"("/tmp/`id`/orlumed")"},
      {"/tmp/wow!!/orlumed", R"(claude mcp add -s user orlume '/tmp/wow!!/orlumed' mcp)", R"("/tmp/wow!!/orlumed")"},
      {"/tmp/a\nb/orlumed", "claude mcp add -s user orlume '/tmp/a\nb/orlumed' mcp", R"("/tmp/a\nb/orlumed")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MCPSnippets::command(c.path), c.command) << c.path;
    const std::string json = MCPSnippets::json(c.path);
    EXPECT_EQ(json,
              std::string("{\n  \"mcpServers\": {\n    \"orlume\": {\n      \"command\": ") + c.jsonValue +
                  ",\n      \"args\": [\"mcp\"]\n    }\n  }\n}")
        << c.path;
    // Whatever the path holds, the entry parses back to exactly that path.
    EXPECT_EQ(nlohmann::json::parse(json)["mcpServers"]["orlume"]["command"], c.path) << c.path;
  }
}

// The command as a user pastes it into an interactive bash, where history expansion is on: a
// stand-in for the client program checks that it received exactly the path and "mcp" after it.
TEST(MCPSnippetsTest, TheCommandRoundTripsAnyPathThroughARealShell) {
  TemporaryDirectory folder;
  const std::string paths[] = {
      "/opt/My Apps/orlumed", "/tmp/a\"b/orlumed", "/tmp/it's/orlumed", "/tmp/a\\b/orlumed", "/tmp/$HOME/orlumed",
      "/tmp/`id`/orlumed", "/tmp/wow!!/orlumed", "/tmp/x!ls/orlumed", "/tmp/a\nb/orlumed", "/tmp/*?[a]/orlumed",
      "/tmp/''/orlumed",
  };
  for (const std::string& path : paths) {
    const std::filesystem::path script = folder / "paste.sh";
    std::ofstream(script) << "set -o history -H\n"
                          << "claude() { if [ $# = 7 ] && [ \"$6\" = \"$EXPECTED\" ] && [ \"$7\" = mcp ]; then echo same;"
                          << " else echo differs; fi; }\n"
                          << MCPSnippets::command(path) << "\n";
    ChildProcess::Environment environment = ChildProcess::currentEnvironment();
    environment["EXPECTED"] = path;
    ChildProcess shell({.arguments = {"bash", script.string()},
                        .environment = environment,
                        .pipeStandardOutput = true,
                        .standardErrorFile = (folder / "stderr").string()});
    EXPECT_EQ(shell.readLine(std::chrono::seconds(10)), "same") << path;
    EXPECT_EQ(shell.wait(), 0) << path;
  }
}

class SettingsModelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    model = world.makeModel();
    settings = app::SettingsModel::make(model, world.executor, "/usr/bin/orlumed", true);
  }
  void poll() {
    model->refresh();
    world.executor->drain();
  }

  FakeOnboardingWorld world;
  std::shared_ptr<app::OnboardingModel> model;
  std::shared_ptr<app::SettingsModel> settings;
};

TEST_F(SettingsModelTest, BeforeTheFirstReportEveryRowWaitsAndSetupIsUnfinished) {
  poll();
  const auto rows = settings->setupRows();
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0], (app::SetupRow{"Capture service", {"Not running", ChipState::waiting}}));
  for (size_t i = 1; i <= 3; ++i) EXPECT_EQ(rows[i].chip, (StatusChip{"Not available", ChipState::waiting}));
  EXPECT_EQ(rows[5].chip, (StatusChip{"Waiting\u2026", ChipState::waiting}));
  EXPECT_EQ(settings->setupButtonTitle(), "Finish setup\u2026");

  world.service = Status::enabled;
  world.readiness = readyState(world.now, 0);
  world.readiness->permissions.screenRecording = PermissionState::denied;
  world.readiness->models[0].state = ModelAssetState::missing();
  poll();
  const auto later = settings->setupRows();
  EXPECT_EQ(later[0].chip, (StatusChip{"Running", ChipState::done}));
  EXPECT_EQ(later[1].chip, (StatusChip{"Unreachable", ChipState::failed}));
  EXPECT_EQ(later[4].chip, (StatusChip{"Unlocked", ChipState::done}));
  EXPECT_EQ(later[5].chip, (StatusChip{"Downloading \u00B7 transcription waits", ChipState::busy}));
  EXPECT_EQ(settings->setupButtonTitle(), "Finish setup\u2026") << "the X display is unreachable";

  // Only the model is missing: setup is finished, and the models row says what waits for it.
  world.readiness->permissions.screenRecording = PermissionState::granted;
  poll();
  EXPECT_EQ(settings->setupButtonTitle(), "Re-open setup\u2026");
  EXPECT_EQ(settings->setupRows()[5].chip, (StatusChip{"Downloading \u00B7 transcription waits", ChipState::busy}));
}

// Settings, the wizard and the popover, given one report and one process, say the same of the
// service: running while its process runs, stopped at the first read after it ended (not once
// the report ages), and then none of them promises the download retry the report planned.
TEST_F(SettingsModelTest, EverySurfaceCallsTheDaemonStoppedAtTheReadAfterItsProcessEnded) {
  constexpr int64_t minute = 60 * kSec;
  world.service = Status::enabled;
  world.readiness = readyState(world.now, 0);
  world.readiness->daemonPid = world.livePid = 4242;
  ReadinessState::Model& speech = world.readiness->models[0];
  ASSERT_EQ(speech.asset, ModelAsset::transcription);
  speech.state = ModelAssetState::missing();
  speech.failure = "host unreachable";
  speech.retryAtNs = world.now + 8 * minute;
  auto popover = app::TrustViewModel::make(app::TrustServices{
      .openReader = []() -> std::shared_ptr<DatabaseReader> { throw std::runtime_error("no database"); },
      .isPaused = [] { return false; },
      .isDraining = [] { return false; },
      .setPaused = [](bool) {},
      .setDraining = [](bool) {},
      .readReadiness = [this] { return world.readiness; },
      .activeDisplays = [] { return int64_t{1}; },
      .now = [this] { return world.now; },
      .startOfTodayNs = [] { return int64_t{0}; },
      .processAlive = [this](int32_t pid) { return pid == world.livePid; },
      .startService = {},
      .executor = world.executor,
      .session = world.session});
  const auto readAll = [&] {
    poll();
    popover->refresh();
    world.executor->drain();
  };

  readAll();
  EXPECT_EQ(settings->setupRows()[0].chip, (StatusChip{"Running", ChipState::done}));
  EXPECT_EQ(app::SetupPages::page(app::SetupStep::done, settings->values()).title, "Orlume is capturing");
  EXPECT_TRUE(popover->serviceRunning());
  const std::string planned = "host unreachable \u2014 retrying in 8 min";
  EXPECT_NE(settings->setupRows()[5].detail.find(planned), std::string::npos) << settings->setupRows()[5].detail;
  EXPECT_EQ(app::callToAction(app::SetupStep::models, settings->values()).hint, "The download failed: " + planned);
  EXPECT_EQ(popover->speechModelNote(), "Transcription waits for the speech model: " + planned);

  world.livePid = 0;  // the service stopped; its last report is one second old
  world.now += kSec;
  readAll();
  EXPECT_NE(settings->setupRows()[0].chip.text, "Running");
  const auto done = app::SetupPages::page(app::SetupStep::done, settings->values());
  EXPECT_EQ(done.title, "Setup isn\u2019t finished yet");
  EXPECT_NE(done.body.find("The capture service isn\u2019t running"), std::string::npos) << done.body;
  EXPECT_FALSE(popover->serviceRunning());
  const std::string waits = "host unreachable \u2014 its download goes on once the capture service runs again";
  EXPECT_EQ(settings->setupRows()[5].detail, "Transcription waits for the speech model. The download failed: " + waits + ".");
  EXPECT_EQ(app::callToAction(app::SetupStep::models, settings->values()).hint, "The download failed: " + waits);
  EXPECT_EQ(popover->speechModelNote(), "Transcription waits for the speech model: " + waits);
}

// Settings' service row says why the running service reads no screen and since when, in the
// session's words, as the popover does; a stopped service's last report says nothing of it.
TEST_F(SettingsModelTest, TheServiceRowSaysWhyTheScreenIsSkippedAndSinceWhen) {
  settings->times = app::WallclockText("en_US", "UTC");
  world.service = Status::enabled;
  const int64_t at1628 = 1'797'352'080 * kSec;  // 16:28 UTC
  const struct {
    const char* name;
    DesktopSession session;
    ScreenSkip::Reason reason;
    const char* detail;
  } cases[] = {
      {"X11, the app's window in front", DesktopSession::x11, ScreenSkip::Reason::ownWindow,
       "The screen isn\u2019t recorded since 16:28: an Orlume window has the focus."},
      {"X11, idle", DesktopSession::x11, ScreenSkip::Reason::userIdle,
       "The screen isn\u2019t recorded since 16:28: no keyboard or mouse input."},
      {"Wayland, idle", DesktopSession::wayland, ScreenSkip::Reason::userIdle,
       "The screen isn\u2019t recorded since 16:28: the desktop reports you idle."},
      {"a password field", DesktopSession::x11, ScreenSkip::Reason::passwordField,
       "Nothing is recorded since 16:28: a password field has the focus."},
      {"a blocked application", DesktopSession::wayland, ScreenSkip::Reason::appExcluded,
       "Nothing is recorded since 16:28: an excluded app is in front."},
      {"locked", DesktopSession::x11, ScreenSkip::Reason::screenLocked,
       "Nothing is recorded since 16:28: the screen is locked."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    world.session = c.session;
    model = world.makeModel();
    settings = app::SettingsModel::make(model, world.executor, "/usr/bin/orlumed", true);
    settings->times = app::WallclockText("en_US", "UTC");
    world.readiness = readyState(world.now);
    world.readiness->screenSkip = ScreenSkip{c.reason, at1628};
    world.readiness->daemonPid = world.livePid = 4242;
    poll();
    EXPECT_EQ(settings->setupRows()[0], (app::SetupRow{"Capture service", {"Running", ChipState::done}, c.detail}));
    world.livePid = 0;
    poll();
    EXPECT_EQ(settings->setupRows()[0].detail, "");
  }
  world.readiness->screenSkip.reset();
  world.livePid = 4242;
  poll();
  EXPECT_EQ(settings->setupRows()[0], (app::SetupRow{"Capture service", {"Running", ChipState::done}}));
}

// The card's head shows its check only while every row below it works; a row that is only
// optional on this session (accessibility on X11) says so, but is not counted as working.
TEST_F(SettingsModelTest, TheCardHeadShowsItsCheckOnlyWhileEveryRowWorks) {
  poll();
  EXPECT_FALSE(settings->setupWorks()) << "nothing reported yet";
  world.service = Status::enabled;
  world.readiness = readyState(world.now, 0);
  poll();
  EXPECT_TRUE(settings->setupWorks());

  world.readiness->permissions.accessibility = PermissionState::denied;
  poll();
  const app::SetupRow row = settings->setupRows()[3];
  EXPECT_EQ(row.chip, (StatusChip{"Off \u2014 optional on X11", ChipState::waiting}));
  EXPECT_NE(row.detail.find("X server"), std::string::npos) << row.detail;
  EXPECT_FALSE(settings->setupWorks()) << "a row warns";
  EXPECT_EQ(settings->setupButtonTitle(), "Re-open setup\u2026") << "capture on X11 does not need it";

  world.readiness->permissions.accessibility = PermissionState::granted;
  world.readiness->models[0].state = ModelAssetState::missing();
  poll();
  EXPECT_FALSE(settings->setupWorks()) << "the speech model is missing";
}

// An accessibility bus that answers but reads no program is off, not out of reach.
TEST_F(SettingsModelTest, AnAccessibilityBusThatReadsNoProgramIsOffNotUnreachable) {
  world.session = DesktopSession::wayland;
  model = world.makeModel();
  settings = app::SettingsModel::make(model, world.executor, "/usr/bin/orlumed", true);
  world.service = Status::enabled;
  world.readiness = readyState(world.now, 0);
  world.readiness->permissions.accessibility = PermissionState::denied;
  poll();
  const app::SetupRow off = settings->setupRows()[3];
  EXPECT_EQ(off.chip, (app::StatusChip{"Off \u2014 only programs built with GTK are read", ChipState::waiting}));
  // It still carries GTK's programs, as the blocklist note beside it says.
  EXPECT_NE(off.detail.find("Programs built with GTK join it all the same"), std::string::npos) << off.detail;
  EXPECT_EQ(off.detail.find("No program can be read"), std::string::npos) << off.detail;

  // One out of reach carries none.
  world.readiness->permissions.accessibility = PermissionState::unknown;
  poll();
  const app::SetupRow unreachable = settings->setupRows()[3];
  EXPECT_EQ(unreachable.chip, (app::StatusChip{"Off \u2014 capture goes on without it", ChipState::waiting}));
  EXPECT_NE(unreachable.detail.find("No program can be read over it"), std::string::npos) << unreachable.detail;
  EXPECT_NE(unreachable.detail.find("which program each moment shows isn\u2019t known"), std::string::npos)
      << unreachable.detail;
  EXPECT_EQ(unreachable.detail.find("GTK"), std::string::npos) << unreachable.detail;
}

// The blocklist's reach in the session's own words: masked wherever it shows on X11; on Wayland,
// only while a blocked application has the keyboard, and the user is told what that leaves.
TEST_F(SettingsModelTest, TheBlockedApplicationsNoteSaysWhatEachSessionKeepsOffTheRecord) {
  for (const DesktopSession session : {DesktopSession::x11, DesktopSession::wayland}) {
    world.session = session;
    model = world.makeModel();
    settings = app::SettingsModel::make(model, world.executor, "/usr/bin/orlumed", true);
    const std::string note = settings->blockedApplicationsNote();
    // It names what is on the list, Linux's own password managers among them.
    for (const char* name : {"Passwords and Keys", "KDE Wallet Manager", "KeePassXC", "KeePass 2", "Bitwarden"}) {
      EXPECT_NE(note.find(name), std::string::npos) << name << ": " << note;
    }
    if (session == DesktopSession::wayland) {
      EXPECT_NE(note.find("kept out only while it has the keyboard"), std::string::npos) << note;
      EXPECT_NE(note.find("is recorded with the rest of the screen"), std::string::npos) << note;
      EXPECT_EQ(note.find("masked"), std::string::npos) << note;
    } else {
      EXPECT_NE(note.find("masked out of the screen wherever they show"), std::string::npos) << note;
    }
  }
}

// Where the running service cannot tell which program has the keyboard (Wayland with the
// desktop's accessibility setting off), the note says so before the user relies on the list, and
// what turns the setting on; a service that can tell, or says nothing, or does not run, leaves the
// usual note.
TEST_F(SettingsModelTest, TheBlockedApplicationsNoteSaysWhenTheServiceCannotTellWhoHasTheKeyboard) {
  const struct {
    DesktopSession session;
    std::optional<bool> knows;
    bool running;
    bool blind;
  } cases[] = {
      {DesktopSession::wayland, false, true, true},
      {DesktopSession::wayland, true, true, false},
      {DesktopSession::wayland, std::nullopt, true, false},
      {DesktopSession::wayland, false, false, false},
      {DesktopSession::x11, true, true, false},
  };
  for (const auto& c : cases) {
    world.session = c.session;
    world.service = Status::enabled;
    // A document an hour old from no live process is a service that stopped.
    world.readiness = readyState(world.now, c.running ? 0 : 3600);
    world.readiness->knowsKeyboardProgram = c.knows;
    model = world.makeModel();
    settings = app::SettingsModel::make(model, world.executor, "/usr/bin/orlumed", true);
    model->refresh();
    world.executor->drain();
    const std::string note = settings->blockedApplicationsNote();
    const bool says = note.find("recorded like any other program now") != std::string::npos;
    EXPECT_EQ(says, c.blind) << note;
    EXPECT_NE(note.find("KeePassXC"), std::string::npos) << note;
    if (c.blind) {
      EXPECT_NE(note.find("gsettings set org.gnome.desktop.interface toolkit-accessibility true"), std::string::npos);
      EXPECT_NE(note.find("reopen your password manager"), std::string::npos) << note;
      EXPECT_EQ(note.find("are not recorded while"), std::string::npos) << note;
    }
  }
}

// A sound server that answers with no input is no microphone, not a server out of reach: what the
// computer plays is still recorded, and setup is finished without it.
TEST_F(SettingsModelTest, TheSoundRowTellsNoMicrophoneFromNoSoundServer) {
  world.service = Status::enabled;
  world.readiness = readyState(world.now, 0);
  struct Case {
    PermissionState microphone;
    app::SetupRow row;
  };
  const Case cases[] = {
      {PermissionState::granted, {"Sound server", {"Available", ChipState::done}}},
      {PermissionState::denied,
       {"Sound server", {"No microphone", ChipState::waiting},
        "The sound server offers no microphone: what your computer plays is recorded, what you say isn\u2019t."}},
      {PermissionState::unknown,
       {"Sound server", {"Sound server unreachable", ChipState::failed},
        "No sound is recorded until PulseAudio or PipeWire (with pipewire-pulse) runs in your session."}},
  };
  for (const Case& c : cases) {
    world.readiness->permissions.microphone = c.microphone;
    poll();
    EXPECT_EQ(settings->setupRows()[2], c.row) << toString(c.microphone);
    EXPECT_EQ(settings->setupButtonTitle(), "Re-open setup\u2026") << toString(c.microphone);
  }
}

// Each session kind names its own road to the screen, and a Wayland screen that waits says so
// with the reason, never "Available".
TEST(SettingsModelChipTest, TheScreenRowSpeaksOfTheSessionsRoadAndSaysWhyItWaits) {
  const std::string reason = "The wlroots portal (xdg-desktop-portal-wlr) ended the request without sharing a screen.";
  const auto values = [&](DesktopSession session, PermissionState screen, bool waits) {
    app::OnboardingValues v = runningValues();
    v.session = session;
    v.state->permissions.screenRecording = screen;
    if (waits) v.state->captureWaiting = CaptureWaiting{CaptureWaiting::Cause::screenCastUnavailable, reason, 0, 30};
    return v;
  };
  app::OnboardingValues dialogOpen = values(DesktopSession::wayland, PermissionState::notDetermined, false);
  dialogOpen.state->captureWaiting = CaptureWaiting{.cause = CaptureWaiting::Cause::screenCastUnavailable,
                                                    .message = ScreenCastStatus::dialogWords,
                                                    .sinceNs = 0,
                                                    .dialogOpen = true};
  struct Case {
    const char* name;
    app::OnboardingValues values;
    app::SetupRow row;
  };
  const Case cases[] = {
      {"X11, readable", values(DesktopSession::x11, PermissionState::granted, false),
       {"Screen (X display)", {"Available", ChipState::done}}},
      {"X11, unreadable", values(DesktopSession::x11, PermissionState::denied, false),
       {"Screen (X display)", {"Unreachable", ChipState::failed}}},
      {"Wayland, cast open", values(DesktopSession::wayland, PermissionState::granted, false),
       {"Screen (desktop portal)", {"Available", ChipState::done}}},
      {"Wayland, cast waits", values(DesktopSession::wayland, PermissionState::denied, true),
       {"Screen (desktop portal)", {"Waiting \u2014 not shared", ChipState::waiting}, reason}},
      {"Wayland, before the cast's first answer", values(DesktopSession::wayland, PermissionState::notDetermined, false),
       {"Screen (desktop portal)", {"Waiting for the screen cast\u2026", ChipState::busy}}},
      {"Wayland, the share dialog open", dialogOpen,
       {"Screen (desktop portal)", {"Waiting for your answer", ChipState::busy}, ScreenCastStatus::dialogWords}},
  };
  for (const Case& c : cases) EXPECT_EQ(app::SettingsModel::screenRow(c.values), c.row) << c.name;
}

TEST(SettingsModelChipTest, TheModelsChipSaysWhenTranscriptionWaitsAndNeverSpinsOnAFailureOrAStoppedDaemon) {
  using Model = ReadinessState::Model;
  const auto missing = ModelAssetState::missing();
  const auto present = ModelAssetState::present();
  struct Case {
    const char* name;
    std::vector<Model> models;
    bool daemonRuns;
    StatusChip chip;
  };
  const Case cases[] = {
      {"all present", {{ModelAsset::transcription, present, {}, {}, {}}}, true, {"Ready", ChipState::done}},
      {"all present, daemon stopped", {{ModelAsset::transcription, present, {}, {}, {}}}, false,
       {"Ready", ChipState::done}},
      {"speech model downloading", {{ModelAsset::transcription, missing, 0.3, {}, {}}}, true,
       {"Downloading \u00B7 transcription waits", ChipState::busy}},
      {"speech model failed", {{ModelAsset::transcription, missing, 0.03, "host unreachable", 5}}, true,
       {"Download failed", ChipState::failed}},
      {"another model downloading",
       {{ModelAsset::transcription, present, {}, {}, {}}, {ModelAsset::diarization, missing, 0.5, {}, {}}}, true,
       {"Downloading\u2026", ChipState::busy}},
      // The last report's progress is no download going on: its daemon stopped.
      {"speech model at 30 % when the daemon stopped", {{ModelAsset::transcription, missing, 0.3, {}, {}}}, false,
       {"Waiting for the capture service", ChipState::waiting}},
      {"failed when the daemon stopped", {{ModelAsset::transcription, missing, {}, "host unreachable", 5}}, false,
       {"Download failed", ChipState::failed}},
  };
  for (const auto& c : cases) {
    ReadinessState state;
    state.models = c.models;
    EXPECT_EQ(app::SettingsModel::modelsChip(state, c.daemonRuns), c.chip) << c.name;
  }
}

TEST(SettingsModelChipTest, TheModelsRowSaysWhyADownloadFailedAndWhenItIsTriedAgain) {
  using Model = ReadinessState::Model;
  constexpr int64_t minute = 60'000'000'000;
  constexpr int64_t written = 1'000 * minute;
  const auto missing = ModelAssetState::missing();
  const auto present = ModelAssetState::present();
  struct Case {
    const char* name;
    std::vector<Model> models;
    std::string detail;
    bool daemonRuns = true;
  };
  const Case cases[] = {
      {"nothing failed", {{ModelAsset::transcription, missing, 0.3, {}, {}}}, ""},
      {"nothing failed, daemon stopped", {{ModelAsset::transcription, missing, 0.3, {}, {}}}, "", false},
      // A stopped daemon keeps none of the times its last report planned.
      {"speech model, retry planned when the daemon stopped",
       {{ModelAsset::transcription, missing, {}, "host unreachable", written + 8 * minute}},
       "Transcription waits for the speech model. The download failed: host unreachable \u2014 its download goes on "
       "once the capture service runs again.",
       false},
      {"another model, no planned try, daemon stopped",
       {{ModelAsset::transcription, present, {}, {}, {}}, {ModelAsset::diarization, missing, {}, "disk full", {}}},
       "The download failed: disk full \u2014 its download goes on once the capture service runs again.", false},
      {"speech model, retried in four minutes",
       {{ModelAsset::transcription, missing, {}, "host unreachable", written + 4 * minute - 5}},
       "Transcription waits for the speech model. The download failed: host unreachable \u2014 retrying in 4 min."},
      {"speech model, no planned try",
       {{ModelAsset::transcription, missing, {}, "checksum mismatch", {}}},
       "Transcription waits for the speech model. The download failed: checksum mismatch \u2014 retry from the setup "
       "wizard or with `orlumed prefetch-models`."},
      {"another model",
       {{ModelAsset::transcription, present, {}, {}, {}}, {ModelAsset::diarization, missing, {}, "disk full", written}},
       "The download failed: disk full \u2014 retrying now."},
      {"a failure left over on a model that is present", {{ModelAsset::transcription, present, {}, "old", {}}}, ""},
  };
  for (const auto& c : cases) {
    ReadinessState state;
    state.writtenAtNs = written;
    state.models = c.models;
    EXPECT_EQ(app::SettingsModel::modelsDetail(state, c.daemonRuns), c.detail) << c.name;
  }
  EXPECT_EQ(app::SettingsModel::modelsDetail(std::nullopt, true), "");
  EXPECT_EQ(app::SettingsModel::modelsDetail(std::nullopt, false), "");
}

TEST_F(SettingsModelTest, TheKeyCardMovesBetweenItsThreeStatesAndNeverKeepsADraft) {
  poll();
  EXPECT_TRUE(settings->showsKeyForm());
  settings->setKeyDraft(" \n ");
  EXPECT_FALSE(settings->canSaveKey());
  settings->setKeyDraft(" \n x");
  EXPECT_TRUE(settings->canSaveKey());
  settings->saveKey();
  world.executor->drain();
  EXPECT_EQ(settings->keyDraft(), "");
  EXPECT_FALSE(settings->showsKeyForm()) << "a stored key shows the summary";
  EXPECT_EQ(settings->keyChip(), (StatusChip{"Your Fireworks key is set", ChipState::done}));

  settings->replaceKey();
  EXPECT_TRUE(settings->showsKeyForm());
  EXPECT_TRUE(settings->editingKey());
  settings->setKeyDraft("half typed");
  settings->cancelKeyEdit();
  EXPECT_FALSE(settings->showsKeyForm());
  EXPECT_EQ(settings->keyDraft(), "");

  settings->removeKey();
  world.executor->drain();
  EXPECT_TRUE(settings->showsKeyForm());
  EXPECT_EQ(settings->keyChip(), (StatusChip{"No key \u2014 synthesis off", ChipState::waiting}));
}

TEST_F(SettingsModelTest, TheCopiedNoteHidesOnePointEightSecondsAfterTheFirstOfTwoCopies) {
  settings->noteCopied();
  world.executor->advanceMs(1000);
  settings->noteCopied();
  EXPECT_TRUE(settings->copiedVisible());
  world.executor->advanceMs(799);
  EXPECT_TRUE(settings->copiedVisible());
  world.executor->advanceMs(1);
  EXPECT_FALSE(settings->copiedVisible());
}

TEST_F(SettingsModelTest, StartupSwitchesTellADevelopmentRunFromARegisteredService) {
  world.readiness = readyState(world.now, 0);
  world.service = Status::notRegistered;
  poll();
  EXPECT_FALSE(settings->captureAtLogin());
  EXPECT_EQ(settings->captureLoginChip(), (StatusChip{"Running (dev)", ChipState::busy}));
  EXPECT_NE(settings->captureLoginSubtitle().find("development install"), std::string::npos);
  EXPECT_EQ(settings->developmentInstallTitle(), "Capturing now (development install)");

  world.service = Status::enabled;
  world.appAtLogin = Status::enabled;
  poll();
  EXPECT_TRUE(settings->captureAtLogin());
  EXPECT_EQ(settings->captureLoginChip(), (StatusChip{"Registered", ChipState::done}));
  EXPECT_EQ(settings->captureLoginSubtitle(), "Starts the capture service automatically when you log in.");
  EXPECT_EQ(settings->appLoginChip(), (StatusChip{"On", ChipState::done}));

  world.readiness.reset();
  world.service = Status::notRegistered;
  poll();
  EXPECT_EQ(settings->captureLoginChip(), std::nullopt);
  EXPECT_EQ(settings->developmentInstallTitle(), "Development install");
}

// The startup card promises the tray icon only where a tray host shows it; elsewhere it says
// what does bring the app back: the hot key the desktop gave, or a new launch.
TEST(SettingsModelStartupTest, TheStartupWordsPromiseOnlyWhatThisDesktopShows) {
  const struct {
    const char* name;
    AppReach reach;
    const char* way;  // what both texts must name
  } cases[] = {
      {"tray and Alt+Space", {.tray = true, .hotKey = "Alt+Space"}, "tray icon"},
      {"tray, no hot key", {.tray = true, .hotKey = std::nullopt}, "tray icon"},
      {"no tray, a portal key", {.tray = false, .hotKey = "Ctrl+Alt+R"}, "Ctrl+Alt+R opens recall"},
      {"no tray, no hot key", {.tray = false, .hotKey = std::nullopt}, "launching"},
  };
  for (const auto& c : cases) {
    FakeOnboardingWorld world;
    world.readiness = readyState(world.now, 0);
    world.reach = c.reach;
    auto model = world.makeModel();
    auto settings = app::SettingsModel::make(model, world.executor, "/usr/bin/orlumed", true);
    model->refresh();
    world.executor->drain();
    for (const std::string& text : {settings->startupNote(), settings->appLoginSubtitle()}) {
      EXPECT_EQ(text.find("tray") != std::string::npos, c.reach.tray) << c.name << ": " << text;
      EXPECT_NE(text.find(c.way), std::string::npos) << c.name << ": " << text;
      EXPECT_NE(text.find("search"), std::string::npos) << c.name << ": " << text;
    }
  }
}

TEST_F(SettingsModelTest, TurningCaptureAtLoginOnWhenRegistrationFailsLeavesItOffWithTheError) {
  poll();
  world.failRegister = "systemctl: Failed to connect to bus";
  model->registerService();
  world.executor->drain();
  EXPECT_FALSE(settings->captureAtLogin());
  EXPECT_EQ(model->values().actionError,
            "Couldn\u2019t register the capture service: systemctl: Failed to connect to bus");
}

}  // namespace
}  // namespace orlume::testing
