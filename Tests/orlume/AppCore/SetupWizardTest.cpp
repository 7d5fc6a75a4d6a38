#include "orlume/AppCore/SetupWizard.hpp"

#include <gtest/gtest.h>

#include "orlume/AppCore/FakeOnboardingWorld.hpp"
#include "orlume/AppCore/LaunchSurface.hpp"
#include "orlume/AppCore/SetupPages.hpp"

namespace orlume::testing {
namespace {

using app::OnboardingValues;
using app::ServiceHealth;
using app::SetupStep;
using app::WizardAction;
using Status = DaemonLifecycle::Status;

TEST(SetupWizardTest, NextStepSkipsSatisfiedSetupStepsButNeverTheOthers) {
  OnboardingValues values = runningValues();
  values.state->permissions.microphone = PermissionState::denied;
  values.state->models[0].state = ModelAssetState::missing();
  struct Case {
    SetupStep after;
    SetupStep expected;
  };
  const Case cases[] = {
      {SetupStep::welcome, SetupStep::microphone},   // service and screen are done
      {SetupStep::microphone, SetupStep::models},    // accessibility and keyring are done
      {SetupStep::models, SetupStep::synthesis},
      {SetupStep::synthesis, SetupStep::done},
      {SetupStep::done, SetupStep::done},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(app::nextStep(c.after, values), c.expected) << static_cast<int>(c.after);
  }
  EXPECT_EQ(app::nextStep(SetupStep::welcome, runningValues()), SetupStep::synthesis) << "all five setup steps done";
  EXPECT_EQ(app::nextStep(SetupStep::welcome, OnboardingValues{}), SetupStep::service) << "nothing known yet";
}

TEST(SetupWizardTest, SatisfactionFollowsTheDocumentAndTheRestart) {
  OnboardingValues values = runningValues();
  values.health = ServiceHealth::restarting;
  EXPECT_FALSE(app::satisfied(SetupStep::screenRecording, values)) << "granted, but the restart is not over";
  EXPECT_TRUE(app::satisfied(SetupStep::microphone, values));
  EXPECT_FALSE(app::satisfied(SetupStep::service, values));

  for (PermissionState state : {PermissionState::denied, PermissionState::restricted, PermissionState::notDetermined,
                                PermissionState::unknown}) {
    OnboardingValues missing = runningValues();
    missing.state->permissions.accessibility = state;
    EXPECT_FALSE(app::satisfied(SetupStep::accessibility, missing)) << toString(state);
  }

  OnboardingValues locked = runningValues();
  locked.state->captureWaiting = CaptureWaiting{CaptureWaiting::Cause::keyringLocked, "locked", 0, 0};
  EXPECT_FALSE(app::satisfied(SetupStep::keyring, locked));
  locked.state->captureWaiting->cause = CaptureWaiting::Cause::databaseUnavailable;
  EXPECT_TRUE(app::satisfied(SetupStep::keyring, locked)) << "a store problem is not the keyring's";

  OnboardingValues empty = runningValues();
  empty.state->models.clear();
  EXPECT_TRUE(app::satisfied(SetupStep::models, empty)) << "an empty model list counts as all present";
  for (SetupStep never : {SetupStep::welcome, SetupStep::synthesis, SetupStep::done}) {
    EXPECT_FALSE(app::satisfied(never, runningValues()));
  }
}

TEST(SetupWizardTest, TheCallToActionRowOffersWhatEachSituationNeeds) {
  struct Case {
    const char* name;
    SetupStep step;
    std::function<void(OnboardingValues&)> arrange;
    std::optional<std::string> title;
    WizardAction action;
    bool enabled;
    bool hasHint;
  };
  const auto none = [](OnboardingValues&) {};
  const auto health = [](ServiceHealth h) { return [h](OnboardingValues& v) { v.health = h; }; };
  const auto noState = [](OnboardingValues& v) {
    v.state.reset();
    v.health = ServiceHealth::registeredStarting;
  };
  const auto denyMic = [](OnboardingValues& v) { v.state->permissions.microphone = PermissionState::denied; };
  const Case cases[] = {
      {"welcome", SetupStep::welcome, none, "Get Started", WizardAction::goNext, true, false},
      {"service running", SetupStep::service, none, "Continue", WizardAction::goNext, true, false},
      {"service starting", SetupStep::service, noState, "Starting\u2026", WizardAction::goNext, false, false},
      {"service stalled", SetupStep::service,
       [&](OnboardingValues& v) {
         noState(v);
         v.startStalled = true;
       },
       "Restart the Service", WizardAction::restartService, true, true},
      {"service restarting", SetupStep::service, health(ServiceHealth::restarting), "Starting\u2026",
       WizardAction::goNext, false, false},
      {"service masked", SetupStep::service, health(ServiceHealth::requiresApproval), "Check Again",
       WizardAction::checkAgain, true, true},
      {"service not registered", SetupStep::service, health(ServiceHealth::notRegistered), "Start the Service",
       WizardAction::registerService, true, false},
      {"service stale, silent log", SetupStep::service, health(ServiceHealth::stale), "Restart the Service",
       WizardAction::restartService, true, false},
      {"service stopped, silent log", SetupStep::service, health(ServiceHealth::stopped), "Start the Service",
       WizardAction::restartService, true, false},
      {"sound granted", SetupStep::microphone, none, "Continue", WizardAction::goNext, true, false},
      {"sound missing, service running", SetupStep::microphone, denyMic, "Check Again", WizardAction::sendCommand,
       true, true},
      {"sound missing, service silent", SetupStep::microphone,
       [&](OnboardingValues& v) {
         denyMic(v);
         v.health = ServiceHealth::stale;
       },
       "Check Again", WizardAction::sendCommand, false, false},
      {"screen granted while restarting", SetupStep::screenRecording, health(ServiceHealth::restarting), "Continue",
       WizardAction::goNext, true, false},
      {"keyring locked", SetupStep::keyring,
       [](OnboardingValues& v) {
         v.state->captureWaiting = CaptureWaiting{CaptureWaiting::Cause::keyringLocked, "locked", 0, 0};
       },
       "Check Again", WizardAction::checkAgain, true, true},
      {"models present", SetupStep::models, none, "Continue", WizardAction::goNext, true, false},
      {"models downloading", SetupStep::models,
       [](OnboardingValues& v) { v.state->models[0] = {ModelAsset::transcription, ModelAssetState::missing(), 0.4, {}, {}}; },
       std::nullopt, WizardAction::goNext, true, true},
      {"model failed, service silent", SetupStep::models,
       [](OnboardingValues& v) {
         v.state->models[0] = {ModelAsset::transcription, ModelAssetState::missing(), {}, "HTTP 404", {}};
         v.health = ServiceHealth::stale;
       },
       "Retry Download", WizardAction::sendCommand, false, true},
      {"synthesis without key", SetupStep::synthesis, none, "Skip for Now", WizardAction::goDone, true, false},
      {"synthesis with key", SetupStep::synthesis, [](OnboardingValues& v) { v.hasSynthesisKey = true; }, "Continue",
       WizardAction::goDone, true, false},
      {"done", SetupStep::done, none, "Done", WizardAction::finish, true, false},
  };
  for (const auto& c : cases) {
    OnboardingValues values = runningValues();
    c.arrange(values);
    const app::CallToAction cta = app::callToAction(c.step, values);
    EXPECT_EQ(cta.title, c.title) << c.name;
    if (c.title) {
      EXPECT_EQ(cta.action, c.action) << c.name;
      EXPECT_EQ(cta.enabled, c.enabled) << c.name;
    }
    EXPECT_EQ(cta.hint.has_value(), c.hasHint) << c.name;
  }
}

// Whatever a page tells the user to press is on that page: no page says "Check Again" beside a
// "Continue" (the sway screen page did, with a falsely granted screen and its portal's wait).
TEST(SetupWizardTest, NoPageTellsTheUserToPressAButtonItDoesNotHave) {
  std::vector<std::pair<std::string, OnboardingValues>> situations;
  for (const DesktopSession session : {DesktopSession::x11, DesktopSession::wayland}) {
    const std::string kind = session == DesktopSession::wayland ? "wayland: " : "x11: ";
    OnboardingValues ready = runningValues();
    ready.session = session;
    situations.emplace_back(kind + "ready", ready);
    for (const PermissionState screen : {PermissionState::granted, PermissionState::denied, PermissionState::notDetermined}) {
      OnboardingValues waits = ready;
      waits.state->permissions.screenRecording = screen;
      waits.state->captureWaiting = CaptureWaiting{CaptureWaiting::Cause::screenCastUnavailable,
                                                   "Screen sharing was declined. Ask for it again in Orlume\u2019s setup.", 0,
                                                   std::nullopt};
      situations.emplace_back(kind + "cast waits, screen " + std::string(toString(screen)), waits);
    }
    OnboardingValues noMic = ready;
    noMic.state->permissions.microphone = PermissionState::denied;
    situations.emplace_back(kind + "no microphone", noMic);
    OnboardingValues locked = ready;
    locked.state->captureWaiting = CaptureWaiting{CaptureWaiting::Cause::keyringLocked, "locked", 0, 5};
    situations.emplace_back(kind + "keyring locked", locked);
  }
  for (const auto& [name, values] : situations) {
    for (const SetupStep step : app::allSetupSteps()) {
      const app::SetupPage page = app::SetupPages::page(step, values);
      const app::CallToAction cta = app::callToAction(step, values);
      const std::string said = page.body + "\n" + page.note.value_or("") + "\n" + cta.hint.value_or("");
      if (said.find("Check Again") == std::string::npos) continue;
      EXPECT_EQ(cta.title, "Check Again") << name << ", step " << static_cast<int>(step) << ": " << said;
    }
  }
}

// A portal that cannot share the screen here never will: the screen step lets the user go on
// without it (and the last page then says screens are not recorded), while an X display that
// is merely not reachable yet keeps the step.
TEST(SetupWizardTest, AScreenCastThatWaitsDoesNotHoldTheWizard) {
  OnboardingValues waits = runningValues();
  waits.session = DesktopSession::wayland;
  waits.state->permissions.screenRecording = PermissionState::denied;
  waits.state->captureWaiting = CaptureWaiting{CaptureWaiting::Cause::screenCastUnavailable,
                                               "The portal ended the request without sharing a screen.", 0, 30};
  const auto cta = app::callToAction(SetupStep::screenRecording, waits);
  EXPECT_EQ(cta.title, "Check Again");
  EXPECT_EQ(cta.secondaryTitle, std::string(app::continueWithoutScreen));
  EXPECT_FALSE(cta.hint.has_value()) << "the page's note already says why and what to do";
  EXPECT_EQ(app::nextStep(SetupStep::screenRecording, waits), SetupStep::synthesis);

  OnboardingValues x11 = runningValues();
  x11.state->permissions.screenRecording = PermissionState::denied;
  EXPECT_FALSE(app::callToAction(SetupStep::screenRecording, x11).secondaryTitle.has_value());
}

TEST(SetupWizardTest, HintsSayWhatIsMissingAndQuoteTheLog) {
  OnboardingValues values = runningValues();
  values.state->permissions.screenRecording = PermissionState::denied;
  const auto screen = app::callToAction(SetupStep::screenRecording, values);
  EXPECT_EQ(screen.command, app::SetupAction::requestScreenRecording);
  EXPECT_NE(screen.hint->find("import-environment DISPLAY"), std::string::npos);

  values.state->models = {{ModelAsset::transcription, ModelAssetState::missing(), 0.2, "first failure", {}},
                          {ModelAsset::diarization, ModelAssetState::missing(), {}, "second failure", {}}};
  const auto retry = app::callToAction(SetupStep::models, values);
  EXPECT_EQ(retry.hint, "The download failed: first failure") << "the first failing model in the document's order";
  EXPECT_EQ(retry.command, app::SetupAction::retryPrefetch);

  // A failed or slow download never holds the wizard: the user may go on without the model, and
  // hears why it failed and when the daemon tries again.
  values.state->models[0].failure = "host unreachable: transfer failed";
  values.state->models[0].retryAtNs = values.state->writtenAtNs + 90'000'000'000;
  const auto offline = app::callToAction(SetupStep::models, values);
  EXPECT_EQ(offline.hint, "The download failed: host unreachable: transfer failed \u2014 retrying in 2 min");
  EXPECT_EQ(offline.secondaryTitle, "Continue without transcription");
  values.state->models = {{ModelAsset::transcription, ModelAssetState::missing(), 0.03, {}, {}}};
  EXPECT_EQ(app::callToAction(SetupStep::models, values).secondaryTitle, "Continue without transcription");
  values.state->models[0].state = ModelAssetState::present();
  EXPECT_EQ(app::callToAction(SetupStep::models, values).secondaryTitle, std::nullopt);

  values.health = ServiceHealth::stale;
  values.daemonLog = {"orlumed: cannot open display"};
  EXPECT_NE(app::callToAction(SetupStep::service, values).hint->find("cannot open display"), std::string::npos);

  // A service that stopped, cleanly by its log, is offered a start and called no failure.
  values.health = ServiceHealth::stopped;
  values.daemonLog = {"orlumed: capture: shutting down", "orlumed: finalized; exiting"};
  const auto started = app::callToAction(SetupStep::service, values);
  EXPECT_EQ(started.title, "Start the Service");
  EXPECT_EQ(started.hint, "The service isn\u2019t running. Its log ends with:\n" +
                              std::string("orlumed: capture: shutting down\norlumed: finalized; exiting"));
}

// A dot is green only while what its step asks for works: a step gone past unfinished (the
// user went on without it) is marked so, on every later page and on the last one.
TEST(SetupWizardTest, StepDotsAreGreenOnlyForWhatWorks) {
  using app::DotLook;
  constexpr DotLook C = DotLook::current, G = DotLook::passed, P = DotLook::pending, U = DotLook::unfinished;
  OnboardingValues noBus = runningValues();
  noBus.state->permissions.accessibility = PermissionState::denied;
  OnboardingValues castWaits = runningValues();
  castWaits.session = DesktopSession::wayland;
  castWaits.state->permissions.screenRecording = PermissionState::denied;
  castWaits.state->captureWaiting =
      CaptureWaiting{CaptureWaiting::Cause::screenCastUnavailable, "The portal ended the request.", 0, 30};
  OnboardingValues withKey = runningValues();
  withKey.hasSynthesisKey = true;
  OnboardingValues stopped = runningValues();
  stopped.health = ServiceHealth::stale;
  struct Case {
    const char* name;
    SetupStep current;
    OnboardingValues values;
    std::vector<DotLook> dots;  // service, screen, sound, accessibility, keyring, models, synthesis
  };
  const Case cases[] = {
      {"on sound, accessibility ahead and off", SetupStep::microphone, noBus, {G, G, C, P, G, G, P}},
      {"done, accessibility left off", SetupStep::done, noBus, {G, G, G, U, G, G, P}},
      {"on sound after going on without the screen", SetupStep::microphone, castWaits, {G, U, C, G, G, G, P}},
      {"done without the screen", SetupStep::done, castWaits, {G, U, G, G, G, G, P}},
      {"done, everything works, key stored", SetupStep::done, withKey, {G, G, G, G, G, G, G}},
      {"done, the service stopped since", SetupStep::done, stopped, {U, G, G, G, G, G, P}},
  };
  for (const Case& c : cases) EXPECT_EQ(app::stepDots(c.current, c.values), c.dots) << c.name;
  EXPECT_FALSE(app::dotsVisible(SetupStep::welcome));
  EXPECT_FALSE(app::showsBack(SetupStep::done));
  EXPECT_TRUE(app::showsBack(SetupStep::service));
}

// Capture does not need the accessibility bus on any session: on X11 the X server names the
// windows, and everywhere recognition reads their words; the bus is read only while some program
// the user runs is on it, which a terminal never is. Setup can be finished without it, and the
// step and the done page say what is lost and what turning it on really takes.
TEST(SetupWizardTest, AccessibilityHoldsSetupOnNoSessionAndWhatIsLostIsSaid) {
  for (const DesktopSession session : {DesktopSession::x11, DesktopSession::wayland}) {
    const bool x11 = session == DesktopSession::x11;
    const std::string name = x11 ? "x11" : "wayland";
    OnboardingValues values = runningValues();
    values.session = session;
    values.state->permissions.accessibility = PermissionState::denied;
    EXPECT_TRUE(values.setupFinished()) << name;
    EXPECT_FALSE(app::onboardingNeeded(values.state, session)) << name;
    const auto cta = app::callToAction(SetupStep::accessibility, values);
    EXPECT_EQ(cta.title, "Check Again") << name;
    EXPECT_EQ(cta.secondaryTitle, std::string(app::continueWithoutAccessibility)) << name;
    ASSERT_TRUE(cta.hint.has_value()) << name;
    EXPECT_EQ(cta.hint->find("log out and back in"), std::string::npos) << name << ": " << *cta.hint;
    EXPECT_NE(cta.hint->find("within seconds"), std::string::npos) << name << ": " << *cta.hint;
    EXPECT_EQ(cta.hint->find("X server") != std::string::npos, x11) << name << ": " << *cta.hint;
    // A password field that can no longer be noticed leaves its screen recorded; said as such.
    EXPECT_NE(cta.hint->find("recorded like any other"), std::string::npos) << name << ": " << *cta.hint;

    const auto page = app::SetupPages::page(SetupStep::accessibility, values);
    EXPECT_EQ(page.body.find("Optional on X11") != std::string::npos, x11) << name << ": " << page.body;
    EXPECT_NE(page.body.find("Optional"), std::string::npos) << name << ": " << page.body;
    ASSERT_TRUE(page.chip.has_value()) << name;
    EXPECT_EQ(page.chip->text, "Off \u2014 capture goes on without it") << name;

    const auto done = app::SetupPages::page(SetupStep::done, values);
    EXPECT_EQ(done.title, "Orlume is capturing") << name;
    // Setup reopened while capture runs opens here: the review leads back to the step it goes
    // without, and Back from there to the others.
    EXPECT_TRUE(done.offersReview) << name;
    EXPECT_EQ(app::nextStep(SetupStep::welcome, values), SetupStep::accessibility) << name;
    ASSERT_TRUE(done.chip.has_value()) << name;
    EXPECT_EQ(done.chip->state, app::ChipState::waiting) << "not everything works";
    EXPECT_NE(done.chip->text.find("no accessibility bus"), std::string::npos) << done.chip->text;
    // What is lost, as it is: a password field is no longer noticed, so its screen is recorded.
    EXPECT_NE(done.body.find("password field can\u2019t be detected, so the screen around it is recorded"),
              std::string::npos)
        << done.body;
    EXPECT_EQ(done.body.find("password fields aren\u2019t read"), std::string::npos) << done.body;
    EXPECT_EQ(done.body.find("X server") != std::string::npos, x11) << name << ": " << done.body;
  }
  // Capture goes on without it; the screen still holds setup.
  OnboardingValues noScreen = runningValues();
  noScreen.state->permissions.accessibility = PermissionState::denied;
  noScreen.state->permissions.screenRecording = PermissionState::denied;
  EXPECT_FALSE(noScreen.setupFinished());
  EXPECT_EQ(app::SetupPages::page(SetupStep::done, noScreen).title, "Setup isn\u2019t finished yet");
}

// A desktop may have no microphone at all: the sound step offers a way on beside "Check Again",
// as the other optional steps do, and its hint says what is lost and what is still recorded, in
// the terms of what the sound server answered.
TEST(SetupWizardTest, TheSoundStepCanBeLeftWithoutAMicrophoneAndSaysWhatIsLost) {
  struct Case {
    const char* name;
    PermissionState microphone;
    std::vector<std::string> hintSays;
    const char* wayOn;
  };
  const Case cases[] = {
      {"the server answers without an input", PermissionState::denied,
       {"offers no microphone", "what your computer plays is still recorded", "what you say isn\u2019t"},
       "Continue without the microphone"},
      // No server: no microphone is there to go without, and nothing of sound is recorded.
      {"no sound server", PermissionState::unknown,
       {"can\u2019t reach the sound server", "no sound is recorded", "the screen is recorded all the same"},
       "Continue without sound"},
  };
  for (const Case& c : cases) {
    OnboardingValues values = runningValues();
    values.state->permissions.microphone = c.microphone;
    const auto cta = app::callToAction(SetupStep::microphone, values);
    EXPECT_EQ(cta.title, "Check Again") << c.name;
    EXPECT_EQ(cta.command, app::SetupAction::requestMicrophone) << c.name;
    EXPECT_EQ(cta.secondaryTitle, c.wayOn) << c.name;
    ASSERT_TRUE(cta.hint.has_value()) << c.name;
    for (const std::string& said : c.hintSays) EXPECT_NE(cta.hint->find(said), std::string::npos) << c.name << ": " << *cta.hint;
    EXPECT_TRUE(values.setupFinished()) << c.name;
  }
  OnboardingValues offline;  // no report yet: the way on is there, the hint waits for one
  const auto early = app::callToAction(SetupStep::microphone, offline);
  EXPECT_EQ(early.secondaryTitle, "Continue without the microphone");
  EXPECT_FALSE(early.hint.has_value());
  OnboardingValues granted = runningValues();
  EXPECT_EQ(app::callToAction(SetupStep::microphone, granted).title, "Continue");
  EXPECT_FALSE(app::callToAction(SetupStep::microphone, granted).secondaryTitle.has_value());
}

class WizardFlowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    world.service = Status::enabled;
    model = world.makeModel();
    wizard = app::SetupWizard::make(model, world.executor);
  }
  void poll() {
    model->refresh();
    world.executor->drain();
  }

  FakeOnboardingWorld world;
  std::shared_ptr<app::OnboardingModel> model;
  std::shared_ptr<app::SetupWizard> wizard;
};

TEST_F(WizardFlowTest, StartsOnDoneWhenEverythingIsReadyElseOnWelcome) {
  world.readiness = readyState(world.now, 0);
  wizard->appear();
  EXPECT_FALSE(wizard->appeared()) << "the start step waits for the first read";
  world.executor->drain();
  EXPECT_EQ(wizard->step(), SetupStep::done);

  wizard->go(SetupStep::synthesis);
  wizard->appear();
  world.executor->drain();
  EXPECT_EQ(wizard->step(), SetupStep::synthesis) << "later appearances keep the step";

  FakeOnboardingWorld other;
  auto fresh = app::SetupWizard::make(other.makeModel(), other.executor);
  fresh->appear();
  other.executor->drain();
  EXPECT_EQ(fresh->step(), SetupStep::welcome);
}

TEST_F(WizardFlowTest, AdvancesNineTenthsOfASecondAfterAStepIsSatisfiedUnlessTheStepChanged) {
  world.readiness = readyState(world.now, 0);
  world.readiness->permissions.microphone = PermissionState::denied;
  poll();
  wizard->go(SetupStep::microphone);

  world.readiness->permissions.microphone = PermissionState::granted;
  poll();
  world.executor->advanceMs(899);
  EXPECT_EQ(wizard->step(), SetupStep::microphone);
  world.executor->advanceMs(1);
  EXPECT_EQ(wizard->step(), SetupStep::synthesis) << "everything after the sound step is done";

  // Back onto a satisfied setup step stays there: the user went back to look at it.
  wizard->back();
  ASSERT_EQ(wizard->step(), SetupStep::models);
  world.executor->advanceMs(2000);
  EXPECT_EQ(wizard->step(), SetupStep::models);
  wizard->back();
  world.executor->advanceMs(2000);
  EXPECT_EQ(wizard->step(), SetupStep::keyring);

  // A step shown undone that becomes done while shown still moves on.
  const auto models = world.readiness->models;
  world.readiness->models.front().state = ModelAssetState::missing();
  wizard->go(SetupStep::models);
  poll();
  world.readiness->models = models;
  poll();
  world.executor->advanceMs(900);
  EXPECT_EQ(wizard->step(), SetupStep::synthesis);

  // A step change within the 0.9 s makes the pending advance do nothing.
  world.readiness->permissions.microphone = PermissionState::denied;
  poll();
  wizard->go(SetupStep::microphone);
  world.readiness->permissions.microphone = PermissionState::granted;
  poll();
  world.executor->advanceMs(500);
  wizard->back();
  world.executor->advanceMs(400);
  EXPECT_EQ(wizard->step(), SetupStep::screenRecording) << "the sound step's advance found another step";
  world.executor->advanceMs(2000);
  EXPECT_EQ(wizard->step(), SetupStep::screenRecording) << "and Back started none of its own";
}

// "Get Started" pressed while the first read is still out is not undone when it comes in.
TEST_F(WizardFlowTest, APressBeforeTheFirstReadIsKept) {
  world.readiness = readyState(world.now, 0);
  world.readiness->permissions.microphone = PermissionState::denied;
  wizard->appear();
  ASSERT_EQ(wizard->step(), SetupStep::welcome);
  wizard->performPrimary({});
  const SetupStep pressedTo = wizard->step();
  ASSERT_NE(pressedTo, SetupStep::welcome);
  world.executor->drain();
  EXPECT_TRUE(wizard->appeared());
  EXPECT_NE(wizard->step(), SetupStep::welcome) << "the first read took the user back to the welcome page";
  EXPECT_NE(wizard->step(), SetupStep::done);
}

// The start step waits for the first read; a poll that lands before it must not lose it.
TEST_F(WizardFlowTest, TheStartStepIsChosenEvenWhenANewerPollLandsFirst) {
  world.readiness = readyState(world.now, 0);
  wizard->appear();
  model->refresh();  // a poll started just after
  ASSERT_TRUE(world.executor->runBackground(1));
  world.executor->runMain();
  ASSERT_TRUE(world.executor->runBackground(0));
  world.executor->runMain();
  EXPECT_TRUE(wizard->appeared());
  EXPECT_EQ(wizard->step(), SetupStep::done);
}

TEST_F(WizardFlowTest, NoMicrophoneIsLeftBehindByContinuingWithoutIt) {
  world.readiness = readyState(world.now, 0);
  world.readiness->permissions.microphone = PermissionState::denied;
  world.readiness->models[0] = {ModelAsset::transcription, ModelAssetState::missing(), 0.03, {}, {}};
  poll();
  wizard->go(SetupStep::microphone);
  wizard->performSecondary();
  EXPECT_EQ(wizard->step(), SetupStep::models) << "on to the next step that waits";
  wizard->go(SetupStep::synthesis);
  wizard->performPrimary({});  // "Skip for Now"
  EXPECT_EQ(wizard->step(), SetupStep::done);
  EXPECT_EQ(app::SetupPages::page(SetupStep::done, wizard->values()).title, "Orlume is capturing");
  EXPECT_TRUE(wizard->values().setupFinished());
}

TEST_F(WizardFlowTest, AMissingModelIsLeftBehindByContinuingWithoutTranscription) {
  world.readiness = readyState(world.now, 0);
  world.readiness->models[0] = {ModelAsset::transcription, ModelAssetState::missing(), 0.03, "host unreachable", {}};
  poll();
  wizard->go(SetupStep::models);
  wizard->performSecondary();
  EXPECT_EQ(wizard->step(), SetupStep::synthesis);
  wizard->go(SetupStep::service);
  wizard->performSecondary();
  EXPECT_EQ(wizard->step(), SetupStep::service) << "no second button there";
}

// After "Continue without transcription", "Skip for Now" and "Done", a wizard opened again
// (from the popover or settings) opens on its last page, not at Welcome, while the model is
// still missing; a grant that went missing meanwhile brings it back to Welcome.
TEST_F(WizardFlowTest, AWizardOpenedAgainAfterGoingOnWithoutTheModelStartsOnDone) {
  world.readiness = readyState(world.now, 0);
  world.readiness->models[0] = {ModelAsset::transcription, ModelAssetState::missing(), 0.03, "host unreachable", {}};
  wizard->appear();
  world.executor->drain();
  EXPECT_EQ(wizard->step(), SetupStep::done);

  world.readiness->permissions.screenRecording = PermissionState::denied;
  auto again = app::SetupWizard::make(model, world.executor);
  again->appear();
  world.executor->drain();
  EXPECT_EQ(again->step(), SetupStep::welcome);
}

TEST_F(WizardFlowTest, WelcomeSynthesisAndDoneAreLeftOnlyByAButton) {
  poll();
  int finished = 0;
  wizard->performPrimary([&] { ++finished; });
  EXPECT_EQ(wizard->step(), SetupStep::service) << "Get Started";
  wizard->go(SetupStep::synthesis);
  world.executor->advanceMs(5000);
  EXPECT_EQ(wizard->step(), SetupStep::synthesis);
  wizard->performPrimary([&] { ++finished; });
  EXPECT_EQ(wizard->step(), SetupStep::done);
  wizard->performPrimary([&] { ++finished; });
  EXPECT_EQ(finished, 1);
}

TEST_F(WizardFlowTest, ButtonsActThroughTheModel) {
  world.service = Status::notRegistered;
  poll();
  wizard->go(SetupStep::service);
  wizard->performPrimary({});
  world.executor->drain();
  EXPECT_EQ(model->values().registration, Status::enabled) << "Start the Service registered the unit";

  world.readiness = readyState(world.now, 0);
  world.readiness->permissions.accessibility = PermissionState::denied;
  poll();
  wizard->go(SetupStep::accessibility);
  wizard->performPrimary({});
  world.executor->drain();
  EXPECT_EQ(world.sent, std::vector<app::SetupAction>{app::SetupAction::requestAccessibility});
}

TEST_F(WizardFlowTest, SavingTheKeyEmptiesTheFieldEvenWhenTheSaveFails) {
  wizard->setSynthesisKeyInput(" \n\t ");
  EXPECT_FALSE(wizard->canSaveKey());
  wizard->setSynthesisKeyInput("  fw-9  ");
  EXPECT_TRUE(wizard->canSaveKey());
  world.failStore = "keyring locked";
  wizard->saveKey();
  EXPECT_EQ(wizard->synthesisKeyInput(), "");
  world.executor->drain();
  EXPECT_EQ(model->values().actionError, "Couldn\u2019t save the key: keyring locked");
  EXPECT_FALSE(model->values().hasSynthesisKey);

  world.failStore.reset();
  wizard->setSynthesisKeyInput("  fw-9  ");
  wizard->saveKey();
  world.executor->drain();
  EXPECT_EQ(world.storedKey, "fw-9");
  EXPECT_TRUE(model->values().hasSynthesisKey);
}

}  // namespace
}  // namespace orlume::testing
