#include "orlume/AppCore/SetupPages.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "OrlumeCore/Observability/ScreenCastStatus.hpp"
#include "orlume/AppCore/FakeOnboardingWorld.hpp"

namespace orlume::testing {
namespace {

using app::Accent;
using app::ChipState;
using app::ModelRowLook;
using app::OnboardingValues;
using app::ServiceHealth;
using app::SetupPages;
using app::SetupStep;
using Model = ReadinessState::Model;

ReadinessState withModels(std::vector<Model> models) {
  ReadinessState state = readyState(0);
  state.models = std::move(models);
  return state;
}

TEST(SetupPagesTest, TheDownloadFractionCountsOnlyTransfersAndClampsTheirProgress) {
  const auto missing = ModelAssetState::missing();
  const auto present = ModelAssetState::present();
  struct Case {
    const char* name;
    std::vector<Model> models;
    double expected;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // The built-in models ship with the programs: present from the first run on, nothing of
  // theirs is ever transferred, so they weigh nothing.
  const Case cases[] = {
      {"a first run has downloaded nothing",
       {{ModelAsset::transcription, missing, {}, {}, {}},
        {ModelAsset::diarization, present, {}, {}, {}},
        {ModelAsset::embedding, present, {}, {}, {}}},
       0.0},
      {"half of the one download",
       {{ModelAsset::transcription, missing, 0.5, {}, {}},
        {ModelAsset::diarization, present, {}, {}, {}},
        {ModelAsset::embedding, present, {}, {}, {}}},
       0.5},
      {"a built-in model's own progress counts nothing",
       {{ModelAsset::transcription, missing, {}, {}, {}}, {ModelAsset::diarization, missing, 0.5, {}, {}}},
       0.0},
      {"the downloaded model is all of it",
       {{ModelAsset::transcription, present, {}, {}, {}},
        {ModelAsset::diarization, missing, 0.5, {}, {}},
        {ModelAsset::embedding, missing, {}, {}, {}}},
       1.0},
      {"over one counts as one", {{ModelAsset::transcription, missing, 1.4, {}, {}}}, 1.0},
      {"below zero counts as zero",
       {{ModelAsset::transcription, missing, -0.2, {}, {}}, {ModelAsset::diarization, present, {}, {}, {}}},
       0.0},
      {"a failed model keeps its progress", {{ModelAsset::transcription, missing, 0.25, "HTTP 500", {}}}, 0.25},
      {"a progress that is no number counts nothing",
       {{ModelAsset::transcription, missing, nan, {}, {}}, {ModelAsset::diarization, present, {}, {}, {}}},
       0.0},
      {"only built-in models", {{ModelAsset::diarization, present, {}, {}, {}}}, 0.0},
      {"no models", {}, 0.0},
  };
  for (const auto& c : cases) {
    EXPECT_NEAR(SetupPages::downloadFraction(withModels(c.models)), c.expected, 1e-12) << c.name;
  }
  EXPECT_EQ(SetupPages::downloadFraction(std::nullopt), 0.0);
  EXPECT_EQ(SetupPages::downloadWeight(ModelAsset::diarization), 0);
  EXPECT_EQ(SetupPages::downloadWeight(ModelAsset::embedding), 0);
  EXPECT_EQ(SetupPages::downloadWeight(ModelAsset::transcription), approxBytes(ModelAsset::transcription).value_or(-1));
}

TEST(SetupPagesTest, PercentTextRoundsDown) {
  EXPECT_EQ(SetupPages::percentText(0.9807), "98%");
  EXPECT_EQ(SetupPages::percentText(0.999), "99%");
  EXPECT_EQ(SetupPages::percentText(0), "0%");
  EXPECT_EQ(SetupPages::percentText(1), "100%");
  EXPECT_EQ(SetupPages::percentText(std::numeric_limits<double>::quiet_NaN()), "\u2014%");
}

TEST(SetupPagesTest, ModelRowsShowStateIconAndProgressOrSize) {
  const auto missing = ModelAssetState::missing();
  struct Case {
    const char* name;
    Model model;
    ModelRowLook::Icon icon;
    std::string trailing;
  };
  const Case cases[] = {
      {"present shows its size", {ModelAsset::transcription, ModelAssetState::present(), 0.3, {}, {}},
       ModelRowLook::Icon::present, "488 MB"},
      {"failed with leftover progress", {ModelAsset::transcription, missing, 0.42, "HTTP 404", {}},
       ModelRowLook::Icon::failed, "42%"},
      {"downloading", {ModelAsset::transcription, missing, 0.999, {}, {}}, ModelRowLook::Icon::downloading, "99%"},
      {"waiting shows its size", {ModelAsset::transcription, missing, {}, {}, {}}, ModelRowLook::Icon::waiting,
       "488 MB"},
      {"built-in model has no size", {ModelAsset::embedding, ModelAssetState::unknown("no data"), {}, {}, {}},
       ModelRowLook::Icon::waiting, ""},
      {"a progress that is no number reads unknown",
       {ModelAsset::transcription, missing, std::numeric_limits<double>::infinity(), {}, {}},
       ModelRowLook::Icon::downloading, "unknown"},
  };
  for (const auto& c : cases) {
    const ModelRowLook row = SetupPages::modelRow(c.model);
    EXPECT_EQ(row.icon, c.icon) << c.name;
    EXPECT_EQ(row.trailing, c.trailing) << c.name;
    EXPECT_EQ(row.name, displayName(c.model.asset)) << c.name;
  }
}

TEST(SetupPagesTest, TheServicePageFollowsTheHealth) {
  struct Case {
    ServiceHealth health;
    DaemonLifecycle::Status registration;
    bool stalled;
    std::string text;
    ChipState state;
    bool done;
    bool busy;
  };
  using S = DaemonLifecycle::Status;
  const Case cases[] = {
      {ServiceHealth::running, S::enabled, false, "Running \u00B7 starts at login", ChipState::done, true, false},
      {ServiceHealth::running, S::notFound, false, "Running \u00B7 dev install", ChipState::done, true, false},
      {ServiceHealth::running, S::requiresApproval, false, "Running \u00B7 dev install", ChipState::done, true, false},
      {ServiceHealth::registeredStarting, S::enabled, false, "Registered \u2014 waiting for its first report\u2026",
       ChipState::busy, false, true},
      {ServiceHealth::registeredStarting, S::enabled, true, "Registered \u2014 but it never reported",
       ChipState::failed, false, true},
      {ServiceHealth::notRegistered, S::notRegistered, false, "Not running yet", ChipState::waiting, false, false},
      {ServiceHealth::stale, S::enabled, false, "Not responding \u2014 that\u2019s a real failure, not a maybe",
       ChipState::failed, false, false},
      // Its process gone: a stop, which the log may show was a clean one, is no failure said.
      {ServiceHealth::stopped, S::enabled, false, "Stopped \u2014 not running now", ChipState::waiting, false, false},
      {ServiceHealth::restarting, S::enabled, false, "Picking up the screen \u2014 restarting\u2026", ChipState::busy,
       false, true},
  };
  for (const auto& c : cases) {
    OnboardingValues values = runningValues();
    values.health = c.health;
    values.registration = c.registration;
    values.startStalled = c.stalled;
    const app::SetupPage page = SetupPages::page(SetupStep::service, values);
    EXPECT_EQ(page.chip, (app::StatusChip{c.text, c.state})) << c.text;
    EXPECT_EQ(page.hero->done, c.done) << c.text;
    EXPECT_EQ(page.hero->busy, c.busy) << c.text;
  }
}

TEST(SetupPagesTest, GrantPagesTellWaitingFromMissingAndShowTheRestart) {
  OnboardingValues values = runningValues();
  values.health = ServiceHealth::restarting;
  auto screen = SetupPages::page(SetupStep::screenRecording, values);
  EXPECT_TRUE(screen.hero->busy);
  EXPECT_FALSE(screen.hero->done) << "no done badge while the restart applies it";
  EXPECT_EQ(screen.chip->state, ChipState::busy);

  EXPECT_EQ(SetupPages::page(SetupStep::microphone, values).chip, (app::StatusChip{"Available", ChipState::done}))
      << "only the screen waits for the restart";

  OnboardingValues none;
  EXPECT_EQ(SetupPages::page(SetupStep::accessibility, none).chip->text, "Waiting for the capture service\u2026");
  OnboardingValues denied = runningValues();
  denied.state->permissions.accessibility = PermissionState::denied;
  EXPECT_EQ(SetupPages::page(SetupStep::accessibility, denied).chip,
            (app::StatusChip{"Off \u2014 capture goes on without it", ChipState::waiting}))
      << "X11 captures without it";
  // The bus answers and reads no program: it is off, not out of reach.
  denied.session = DesktopSession::wayland;
  EXPECT_EQ(SetupPages::page(SetupStep::accessibility, denied).chip,
            (app::StatusChip{"Off \u2014 capture goes on without it", ChipState::waiting}))
      << "Wayland captures without it too";
}

TEST(SetupPagesTest, ModelsAndDonePagesFollowReadiness) {
  OnboardingValues none;
  const auto waiting = SetupPages::page(SetupStep::models, none);
  EXPECT_EQ(waiting.title, "Downloading the on-device models");
  EXPECT_TRUE(waiting.rows.empty());
  EXPECT_EQ(waiting.ringPercent, "0%");
  EXPECT_EQ(waiting.chip->text, "Waiting for the capture service\u2026");

  // A first run: the built-in models are there, the download has not begun.
  OnboardingValues firstRun = runningValues();
  firstRun.state->models[0] = {ModelAsset::transcription, ModelAssetState::missing(), {}, {}, {}};
  const auto notStarted = SetupPages::page(SetupStep::models, firstRun);
  EXPECT_EQ(notStarted.ringPercent, "0%");
  EXPECT_FALSE(notStarted.ringDone);

  OnboardingValues empty = runningValues();
  empty.state->models.clear();
  const auto ready = SetupPages::page(SetupStep::models, empty);
  EXPECT_EQ(ready.title, "On-device models ready");
  EXPECT_TRUE(ready.ringDone);
  EXPECT_TRUE(ready.rows.empty());

  OnboardingValues restarting = runningValues();
  restarting.state->restartPending = true;
  restarting.health = ServiceHealth::restarting;
  const auto notYet = SetupPages::page(SetupStep::done, restarting);
  EXPECT_EQ(notYet.title, "Setup isn\u2019t finished yet");
  EXPECT_TRUE(notYet.offersReview);
  const auto capturing = SetupPages::page(SetupStep::done, runningValues());
  EXPECT_EQ(capturing.title, "Orlume is capturing");
  EXPECT_FALSE(capturing.offersReview);
  // Offline: the download failed; the models page says so, and finishing without the model
  // still ends on capturing, with transcription waiting.
  OnboardingValues offline = runningValues();
  offline.state->models[0] = {ModelAsset::transcription, ModelAssetState::missing(), 0.03, "host unreachable", {}};
  EXPECT_EQ(SetupPages::page(SetupStep::models, offline).title, "The model download failed");
  const auto withoutModel = SetupPages::page(SetupStep::done, offline);
  EXPECT_EQ(withoutModel.title, "Orlume is capturing");
  EXPECT_TRUE(withoutModel.offersReview) << "what capture goes without can still be set up";
  EXPECT_EQ(withoutModel.chip->text, "Capturing \u00B7 transcription waits for its model");
  // Sound without its model is kept, not searchable: only the screens are, now.
  EXPECT_EQ(withoutModel.body.find("sound are kept and searchable now"), std::string::npos) << withoutModel.body;
  EXPECT_EQ(withoutModel.body.find("Sound is kept and searchable"), std::string::npos) << withoutModel.body;
  EXPECT_NE(withoutModel.body.find("Screens are kept and searchable now"), std::string::npos) << withoutModel.body;
  EXPECT_NE(withoutModel.body.find("becomes searchable once the speech model is downloaded"), std::string::npos)
      << withoutModel.body;
}

// A Wayland session's screen page speaks of the desktop portal, never of an X display, and
// counts the screen only once the daemon's cast opened.
TEST(SetupPagesTest, TheScreenPageSpeaksOfTheSessionsOwnRoadAndSaysWhyTheCastWaits) {
  const std::string reason = "The wlroots portal (xdg-desktop-portal-wlr) ended the request without sharing a screen.";
  OnboardingValues x11 = runningValues();
  x11.state->permissions.screenRecording = PermissionState::denied;
  OnboardingValues waiting = runningValues();
  waiting.session = DesktopSession::wayland;
  waiting.state->permissions.screenRecording = PermissionState::denied;
  waiting.state->captureWaiting = CaptureWaiting{CaptureWaiting::Cause::screenCastUnavailable, reason, 0, 30};
  OnboardingValues notYet = runningValues();
  notYet.session = DesktopSession::wayland;
  notYet.state->permissions.screenRecording = PermissionState::notDetermined;
  OnboardingValues shared = runningValues();
  shared.session = DesktopSession::wayland;
  OnboardingValues dialog = notYet;
  dialog.state->captureWaiting = CaptureWaiting{.cause = CaptureWaiting::Cause::screenCastUnavailable,
                                                .message = ScreenCastStatus::dialogWords,
                                                .sinceNs = 0,
                                                .dialogOpen = true};
  struct Case {
    const char* name;
    OnboardingValues values;
    bool mentionsXDisplay;
    app::StatusChip chip;
    std::optional<std::string> note;
  };
  const Case cases[] = {
      {"X11 without the display", x11, true, {"Not reachable yet", ChipState::waiting}, std::nullopt},
      {"Wayland, the cast ended without a screen", waiting, false,
       {"Waiting \u2014 the screen isn\u2019t shared", ChipState::waiting},
       "The screen isn\u2019t recorded yet. " + reason + " Press Check Again to ask once more."},
      {"Wayland before the cast's first answer", notYet, false,
       {"Waiting for the screen cast to open\u2026", ChipState::busy}, std::nullopt},
      {"Wayland with the cast open", shared, false, {"Available", ChipState::done}, std::nullopt},
      {"Wayland, the share dialog open", dialog, false,
       {"Waiting for your answer\u2026", ChipState::busy}, ScreenCastStatus::dialogWords},
  };
  for (const Case& c : cases) {
    const auto page = SetupPages::page(SetupStep::screenRecording, c.values);
    EXPECT_EQ(page.body.find("X display") != std::string::npos, c.mentionsXDisplay) << c.name << ": " << page.body;
    EXPECT_EQ(page.body.find("X11 asks for no permission") != std::string::npos, c.mentionsXDisplay) << c.name;
    EXPECT_EQ(page.chip, c.chip) << c.name;
    EXPECT_EQ(page.note, c.note) << c.name;
  }
}

// The last page never says screens and sound are kept while something is not working: it says
// what is not.
TEST(SetupPagesTest, TheDonePageSaysWhatIsNotWorking) {
  const std::string reason = "The wlroots portal (xdg-desktop-portal-wlr) ended the request without sharing a screen.";
  OnboardingValues screenWaits = runningValues();
  screenWaits.session = DesktopSession::wayland;
  screenWaits.state->permissions.screenRecording = PermissionState::denied;
  screenWaits.state->captureWaiting = CaptureWaiting{CaptureWaiting::Cause::screenCastUnavailable, reason, 0, 30};
  OnboardingValues dialogOpen = screenWaits;
  dialogOpen.state->permissions.screenRecording = PermissionState::notDetermined;
  dialogOpen.state->captureWaiting = CaptureWaiting{.cause = CaptureWaiting::Cause::screenCastUnavailable,
                                                    .message = ScreenCastStatus::dialogWords,
                                                    .sinceNs = 0,
                                                    .dialogOpen = true};
  OnboardingValues screenAndModel = screenWaits;
  screenAndModel.state->models[0].state = ModelAssetState::missing();
  OnboardingValues keyring = runningValues();
  keyring.state->captureWaiting = CaptureWaiting{CaptureWaiting::Cause::keyringLocked, "locked", 0, 5};
  OnboardingValues stopped = runningValues();
  stopped.health = ServiceHealth::stale;
  // Capture that waits, the speech model missing and every grant given: capture does not run.
  OnboardingValues dialogAndModel = runningValues();
  dialogAndModel.session = DesktopSession::wayland;
  dialogAndModel.state->models[0].state = ModelAssetState::missing();
  dialogAndModel.state->captureWaiting =
      CaptureWaiting{CaptureWaiting::Cause::screenCastUnavailable, "Waiting for you to answer the share dialog.", 0, 0};
  OnboardingValues lockedAndModel = runningValues();
  lockedAndModel.state->models[0].state = ModelAssetState::missing();
  lockedAndModel.state->captureWaiting = CaptureWaiting{CaptureWaiting::Cause::keyringLocked, "locked", 0, 5};
  struct Case {
    const char* name;
    OnboardingValues values;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"everything works", runningValues(), {}},
      {"the Wayland screen waits", screenWaits, {"Screens aren\u2019t recorded: " + reason}},
      {"the share dialog waits for an answer", dialogOpen, {ScreenCastStatus::dialogWords}},
      {"the screen waits and the speech model is missing",
       screenAndModel,
       {"Screens aren\u2019t recorded: " + reason,
        "Speech isn\u2019t transcribed yet: the speech model isn\u2019t downloaded."}},
      {"the keyring holds the store shut", keyring, {"Nothing is recorded yet: the keyring is locked: locked."}},
      {"every grant given, the screen waits for the share dialog, no speech model",
       dialogAndModel,
       {"Screens aren\u2019t recorded: Waiting for you to answer the share dialog.",
        "Speech isn\u2019t transcribed yet: the speech model isn\u2019t downloaded."}},
      {"every grant given, the keyring holds the store, no speech model",
       lockedAndModel,
       {"Nothing is recorded yet: the keyring is locked: locked."}},
      {"the service stopped", stopped, {"The capture service isn\u2019t running \u2014 nothing is recorded."}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(SetupPages::notWorking(c.values), c.lines) << c.name;
    const auto page = SetupPages::page(SetupStep::done, c.values);
    if (c.lines.empty()) {
      EXPECT_EQ(page.title, "Orlume is capturing") << c.name;
      ASSERT_TRUE(page.hero.has_value()) << c.name;
      EXPECT_EQ(page.hero->symbol, "checkmark") << c.name;
      continue;
    }
    EXPECT_EQ(page.title, "Setup isn\u2019t finished yet") << c.name;
    ASSERT_TRUE(page.hero.has_value()) << c.name;
    EXPECT_EQ(page.hero->symbol, "exclamationmark.triangle.fill") << c.name;
    EXPECT_EQ(page.hero->accent, Accent::amber) << c.name;
    EXPECT_EQ(page.body.find("kept and searchable now"), std::string::npos) << c.name;
    EXPECT_EQ(page.body.find("capturing"), std::string::npos) << c.name;
    EXPECT_TRUE(!page.chip || page.chip->state != ChipState::done) << c.name;
    for (const auto& line : c.lines) EXPECT_NE(page.body.find(line), std::string::npos) << c.name << ": " << page.body;
  }
}

// Setup goes on without a microphone: the sound page says whether the sound server answers with
// no input (system sound is still recorded) or cannot be reached, and the last page says capture
// runs and what it goes without.
TEST(SetupPagesTest, WithoutAMicrophoneTheSoundPageAndTheLastPageSayWhatIsStillRecorded) {
  struct Case {
    const char* name;
    PermissionState microphone;
    app::StatusChip soundChip;
    std::string notWorking;
    std::string doneSays;
    std::string doneChip;
  };
  const Case cases[] = {
      {"the server answers without an input", PermissionState::denied,
       {"No microphone \u2014 system sound is still recorded", ChipState::waiting},
       "What you say isn\u2019t recorded: the sound server offers no microphone (what your computer plays still is).",
       "Without a microphone, what you say isn\u2019t recorded; what your computer plays is.",
       "Capturing \u00B7 no microphone"},
      {"no sound server", PermissionState::unknown, {"Sound server unreachable", ChipState::waiting},
       "No sound is recorded: the sound server can\u2019t be reached.",
       "No sound is recorded: the sound server can\u2019t be reached.", "Capturing \u00B7 no sound"},
  };
  for (const Case& c : cases) {
    OnboardingValues values = runningValues();
    values.state->permissions.microphone = c.microphone;
    EXPECT_EQ(SetupPages::page(SetupStep::microphone, values).chip, c.soundChip) << c.name;
    EXPECT_EQ(SetupPages::notWorking(values), std::vector<std::string>{c.notWorking}) << c.name;
    EXPECT_TRUE(values.setupFinished()) << c.name;
    const auto done = SetupPages::page(SetupStep::done, values);
    EXPECT_EQ(done.title, "Orlume is capturing") << c.name;
    EXPECT_NE(done.body.find(c.doneSays), std::string::npos) << c.name << ": " << done.body;
    ASSERT_TRUE(done.chip.has_value()) << c.name;
    EXPECT_EQ(done.chip->text, c.doneChip) << c.name;
    EXPECT_EQ(done.body.find("Sound is kept") != std::string::npos, c.microphone == PermissionState::denied)
        << c.name << ": " << done.body;
  }
}

// The last page points only where this desktop leads back to the app: its tray icon and the
// recall hot key where they exist, else a new launch of Orlume, which opens its status popover
// (GNOME shows no tray without an extension, and not every desktop gives a hot key).
// GCC 12 takes the engaged flag of the table's std::optional<std::string> member for
// uninitialised while copying the table's rows; every row initialises it.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
// The wizard is one of the app's windows, usually the one in front while its last page is read.
// On Wayland the screen is held back while a window of the app is the active one; on X11 the
// app's windows are greyed out of the screen, and the whole screen is skipped while one of them
// has the focus. The last page says which holds now, in the session's words, with every model
// in or not, and never that the screen is recorded while it is not; a desktop that shares no
// screen (sway without a GPU) is said not to record it at all, with no word of a hold.
TEST(SetupPagesTest, TheLastPageSaysHowTheAppsWindowsHoldTheScreenOnEachSession) {
  const ScreenSkip ownWindow{.reason = ScreenSkip::Reason::ownWindow, .sinceNs = 0};
  const ScreenSkip idle{.reason = ScreenSkip::Reason::userIdle, .sinceNs = 0};
  const OwnWindowsPause setupActive{.sinceNs = 0, .windows = {"setup"}};
  struct Case {
    const char* name;
    DesktopSession session;
    std::optional<OwnWindowsPause> heldBack;
    std::optional<ScreenSkip> skip;
    bool heldNow;
    std::string says;
  };
  const Case cases[] = {
      {"GNOME, the wizard active", DesktopSession::wayland, setupActive, std::nullopt, true,
       "The screen isn\u2019t recorded while a window of Orlume is the active one \u2014 this one is now"},
      {"GNOME, the daemon's skip came first", DesktopSession::wayland, std::nullopt, ownWindow, true,
       "The screen isn\u2019t recorded while a window of Orlume is the active one \u2014 this one is now"},
      {"GNOME, another window active", DesktopSession::wayland, std::nullopt, std::nullopt, false,
       "Screens are kept and searchable now, except while a window of Orlume is the active one."},
      {"X11, the wizard has the focus", DesktopSession::x11, std::nullopt, ownWindow, true,
       "The screen isn\u2019t recorded while a window of Orlume has the focus \u2014 this one has it now"},
      {"X11, another window has the focus", DesktopSession::x11, std::nullopt, std::nullopt, false,
       "Screens are kept and searchable now, with Orlume\u2019s own windows greyed out."},
      {"X11, idle", DesktopSession::x11, std::nullopt, idle, false,
       "Screens are kept and searchable now, with Orlume\u2019s own windows greyed out."},
  };
  for (const Case& c : cases) {
    OnboardingValues everything = runningValues();
    everything.session = c.session;
    OnboardingValues modelMissing = everything;
    modelMissing.state->models[0].state = ModelAssetState::missing();
    for (OnboardingValues* values : {&everything, &modelMissing}) {
      values->state->screenPausesForOwnWindows = c.session == DesktopSession::wayland;
      values->state->screenHeldBack = c.heldBack;
      values->state->screenSkip = c.skip;
      const auto page = SetupPages::page(SetupStep::done, *values);
      const std::string name = std::string(c.name) + (values == &modelMissing ? ", a model missing" : "");
      EXPECT_EQ(page.title, c.heldNow ? "Orlume is set up" : "Orlume is capturing") << name;
      // With everything in, a page that holds nothing back says only what comes next.
      if (c.heldNow || values == &modelMissing) {
        EXPECT_NE(page.body.find(c.says), std::string::npos) << name << ": " << page.body;
      }
      EXPECT_EQ(page.body.find("windows are open"), std::string::npos) << name << ": " << page.body;
      EXPECT_EQ(page.body.find("once they close"), std::string::npos) << name << ": " << page.body;
      if (c.heldNow) {
        EXPECT_EQ(page.body.find("Screens are kept and searchable now"), std::string::npos) << name;
      }
      ASSERT_TRUE(page.chip.has_value()) << name;
      if (values == &modelMissing) {
        EXPECT_TRUE(page.chip->text.starts_with(c.heldNow ? "Capturing once you switch to another window \u00B7"
                                                          : "Capturing \u00B7"))
            << name << ": " << page.chip->text;
      }
    }
  }

  // sway without a GPU: the portal starts no cast, so the screen is never read there.
  OnboardingValues sway = runningValues();
  sway.session = DesktopSession::wayland;
  sway.state->screenPausesForOwnWindows = true;
  sway.state->permissions.screenRecording = PermissionState::denied;
  sway.state->captureWaiting = CaptureWaiting{.cause = CaptureWaiting::Cause::screenCastUnavailable,
                                              .message = "The wlroots screen-sharing portal ended the request "
                                                         "without sharing a screen.",
                                              .sinceNs = 0};
  const auto page = SetupPages::page(SetupStep::done, sway);
  EXPECT_EQ(page.title, "Setup isn\u2019t finished yet");
  EXPECT_NE(page.body.find("Screens aren\u2019t recorded"), std::string::npos) << page.body;
  for (const char* hold : {"active", "focus", "once you switch", "windows are open"}) {
    EXPECT_EQ(page.body.find(hold), std::string::npos) << hold << ": " << page.body;
  }
  EXPECT_TRUE(!page.chip || page.chip->text.find("Capturing") == std::string::npos);
}

// The daemon sends each day's material for its summary and its check by itself once a key is
// saved: the page says so, and when, beside what a question or a meeting sends, and never that
// nothing of the capture leaves but those; and it says it before the key is saved as well. What
// is removed is removed where it is recognised, and a secret written as ordinary words may leave:
// the page promises no more.
TEST(SetupPagesTest, TheSynthesisPageSaysWhatAKeySendsAndWhen) {
  for (const bool stored : {false, true}) {
    OnboardingValues values = runningValues();
    values.hasSynthesisKey = stored;
    const std::string body = SetupPages::page(SetupStep::synthesis, values).body;
    for (const char* said : {"a question you ask", "a meeting that ended", "once a day, by itself", "screen text",
                             "people, links and action items", "daily summary", "checks it",
                             "never leave this computer", "removed where they are recognised",
                             "a secret written as ordinary words may not be"}) {
      EXPECT_NE(body.find(said), std::string::npos) << said << " (stored " << stored << "): " << body;
    }
    EXPECT_EQ(body.find("capture stream never leaves"), std::string::npos) << body;
    EXPECT_EQ(body.find("only that retrieved context"), std::string::npos) << body;
    EXPECT_EQ(body.find("passwords redacted"), std::string::npos) << body;
    EXPECT_NE(body.find(SetupPages::sentWithKeyText()), std::string::npos) << "the words Settings says too";
  }
}

TEST(SetupPagesTest, TheLastPageSendsTheUserOnlyWhereTheDesktopLeads) {
  const std::string tray = "the tray clock always tells you the truth about what\u2019s being captured.";
  struct Case {
    const char* name;
    app::AppReach reach;
    std::string finished;  // the sentence after "Everything from here on is automatic. "
    std::string later;     // how the unfinished page ends
  };
  const Case cases[] = {
      {"a tray and Alt+Space", {.tray = true, .hotKey = "Alt+Space"}, "Alt+Space any time to recall a moment; " + tray,
       "pick this up later from the tray icon."},
      {"a tray, no hot key", {.tray = true, .hotKey = std::nullopt},
       "Launch Orlume again any time to recall a moment from its status popover; " + tray,
       "pick this up later from the tray icon."},
      {"a hot key the desktop named, no tray", {.tray = false, .hotKey = "Ctrl+Alt+R"},
       "Ctrl+Alt+R any time to recall a moment; launching Orlume again opens its status popover, which always tells "
       "you the truth about what\u2019s being captured.",
       "pick this up later by launching Orlume again: its status popover leads back here."},
      {"an unnamed hot key, no tray", {.tray = false, .hotKey = "the recall hot key"},
       "Press the recall hot key any time to recall a moment; launching Orlume again opens its status popover, which "
       "always tells you the truth about what\u2019s being captured.",
       "pick this up later by launching Orlume again: its status popover leads back here."},
      {"neither (GNOME without a tray host)", {.tray = false, .hotKey = std::nullopt},
       "Launch Orlume again any time to recall a moment from its status popover, which always tells you the truth "
       "about what\u2019s being captured.",
       "pick this up later by launching Orlume again: its status popover leads back here."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OnboardingValues finished = runningValues();
    finished.reach = c.reach;
    const auto done = SetupPages::page(SetupStep::done, finished);
    EXPECT_EQ(done.body, "Everything from here on is automatic. " + c.finished);
    OnboardingValues unfinished = finished;
    unfinished.health = ServiceHealth::stale;
    const auto waits = SetupPages::page(SetupStep::done, unfinished);
    EXPECT_TRUE(waits.body.ends_with("Go back to finish what waits, or close and " + c.later)) << waits.body;
    for (const std::string& body : {done.body, waits.body}) {
      EXPECT_EQ(body.find("tray") != std::string::npos, c.reach.tray) << body;
    }
    EXPECT_EQ(done.body.find("Alt+Space") != std::string::npos, c.reach.hotKey == "Alt+Space") << done.body;
    EXPECT_EQ(waits.body.find("Alt+Space"), std::string::npos) << waits.body;
  }
}
#pragma GCC diagnostic pop

TEST(SetupPagesTest, TheKeyringPageNamesWhatCaptureWaitsFor) {
  OnboardingValues values = runningValues();
  values.state->captureWaiting = CaptureWaiting{CaptureWaiting::Cause::keyringLocked, "Collection is locked", 0, 0};
  const auto locked = SetupPages::page(SetupStep::keyring, values);
  EXPECT_EQ(locked.chip, (app::StatusChip{"The keyring is locked", ChipState::waiting}));
  EXPECT_FALSE(locked.hero->done);
  values.state->captureWaiting.reset();
  EXPECT_EQ(SetupPages::page(SetupStep::keyring, values).chip, (app::StatusChip{"Unlocked", ChipState::done}));
}

}  // namespace
}  // namespace orlume::testing
