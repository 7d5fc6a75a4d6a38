#include "orlume/AppCore/OnboardingModel.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "orlume/AppCore/FakeOnboardingWorld.hpp"
#include "orlume/AppCore/SettingsModel.hpp"

namespace orlume::testing {
namespace {

using app::OnboardingModel;
using app::ServiceHealth;
using Status = DaemonLifecycle::Status;

struct HealthCase {
  const char* name;
  std::optional<double> ageSeconds;  // none: no readiness document
  bool restartPending;
  Status registration;
  ServiceHealth expected;
};

TEST(OnboardingModelTest, DerivesHealthFromTheReadinessAgeFirstAndTheRegistrationSecond) {
  const HealthCase cases[] = {
      {"no file, enabled", std::nullopt, false, Status::enabled, ServiceHealth::registeredStarting},
      {"no file, not registered", std::nullopt, false, Status::notRegistered, ServiceHealth::notRegistered},
      {"no file, not found", std::nullopt, false, Status::notFound, ServiceHealth::notRegistered},
      {"no file, unknown", std::nullopt, false, Status::unknown, ServiceHealth::notRegistered},
      {"no file, masked", std::nullopt, false, Status::requiresApproval, ServiceHealth::requiresApproval},
      {"45 s old is fresh", 45.0, false, Status::enabled, ServiceHealth::running},
      {"45.001 s old is stale", 45.001, false, Status::enabled, ServiceHealth::stale},
      {"stale and masked", 60.0, false, Status::requiresApproval, ServiceHealth::requiresApproval},
      {"stale and unregistered", 60.0, false, Status::notRegistered, ServiceHealth::stale},
      {"1 s in the future is not fresh", -1.0, false, Status::enabled, ServiceHealth::stale},
      {"fresh wins over no registration", 2.0, false, Status::notRegistered, ServiceHealth::running},
      {"fresh with a restart pending", 2.0, true, Status::requiresApproval, ServiceHealth::restarting},
      // A restart announced long ago that no new document followed is over, however it ended.
      {"a restart announced 45 s ago", 45.0, true, Status::enabled, ServiceHealth::restarting},
      {"a restart announced 45.001 s ago", 45.001, true, Status::enabled, ServiceHealth::stale},
      {"a restart announced an hour ago, masked since", 3600.0, true, Status::requiresApproval,
       ServiceHealth::requiresApproval},
      {"a restart announced an hour ago, unregistered since", 3600.0, true, Status::notRegistered,
       ServiceHealth::stale},
      {"a restart announced a day ago, enabled", 86400.0, true, Status::enabled, ServiceHealth::stale},
  };
  const int64_t now = 1'800'000'000 * kSec;
  for (const auto& c : cases) {
    std::optional<ReadinessState> state;
    if (c.ageSeconds) {
      state = readyState(now, *c.ageSeconds);
      state->restartPending = c.restartPending;
    }
    EXPECT_EQ(OnboardingModel::deriveHealth(state, c.registration, now), c.expected) << c.name;
  }
}

// The daemon's process decides before the document ages: a stopped daemon is not running at
// once, while one that announced a restart is being replaced.
TEST(OnboardingModelTest, AFreshDocumentWhoseProcessIsGoneIsNoRunningService) {
  const struct {
    const char* name;
    int32_t reportedPid;
    int32_t livePid;
    bool restartPending;
    Status registration;
    ServiceHealth expected;
    double ageSeconds = 2;
  } cases[] = {
      {"its process runs", 4242, 4242, false, Status::enabled, ServiceHealth::running},
      // Gone is stopped (a clean stop leaves its log ending "finalized; exiting"), not a hang.
      {"its process is gone, registered", 4242, 0, false, Status::enabled, ServiceHealth::stopped},
      {"another process runs", 4242, 5151, false, Status::enabled, ServiceHealth::stopped},
      {"its process is gone, started by hand", 4242, 0, false, Status::notRegistered, ServiceHealth::stopped},
      {"its process is gone, masked", 4242, 0, false, Status::requiresApproval, ServiceHealth::requiresApproval},
      {"gone to restart onto a grant", 4242, 0, true, Status::enabled, ServiceHealth::restarting},
      {"gone to restart a minute ago, no successor", 4242, 0, true, Status::enabled, ServiceHealth::stale, 60},
      {"gone to restart a minute ago, unregistered since", 4242, 0, true, Status::notRegistered,
       ServiceHealth::stale, 60},
      {"gone to restart a minute ago, another process runs", 4242, 5151, true, Status::enabled,
       ServiceHealth::stale, 60},
      {"no process named", 0, 0, false, Status::enabled, ServiceHealth::running},
  };
  const int64_t now = 1'800'000'000 * kSec;
  for (const auto& c : cases) {
    ReadinessState state = readyState(now, c.ageSeconds);
    state.daemonPid = c.reportedPid;
    state.restartPending = c.restartPending;
    const auto alive = [&c](int32_t pid) { return pid == c.livePid; };
    EXPECT_EQ(OnboardingModel::deriveHealth(state, c.registration, now, alive), c.expected) << c.name;
  }
}

TEST(OnboardingModelTest, AWriteTimeWhoseAgeLeavesSixtyFourBitsIsStaleNotACrash) {
  ReadinessState state = readyState(0);
  state.writtenAtNs = std::numeric_limits<int64_t>::min();
  EXPECT_EQ(OnboardingModel::deriveHealth(state, Status::enabled, std::numeric_limits<int64_t>::max()),
            ServiceHealth::stale);
  state.writtenAtNs = std::numeric_limits<int64_t>::max();
  EXPECT_EQ(OnboardingModel::deriveHealth(state, Status::enabled, std::numeric_limits<int64_t>::min()),
            ServiceHealth::stale);
}

TEST(OnboardingModelTest, ReadsOffTheMainThreadAndPublishesWhatItRead) {
  FakeOnboardingWorld world;
  world.readiness = readyState(world.now, 3);
  world.service = Status::enabled;
  world.storedKey = "fw-key";
  auto model = world.makeModel();
  int published = 0;
  model->listeners().add([&] { ++published; });

  model->refresh();
  EXPECT_EQ(world.executor->background.size(), 1u);
  EXPECT_FALSE(model->values().state) << "nothing is read on the calling thread";
  world.executor->drain();

  EXPECT_EQ(published, 1);
  EXPECT_EQ(model->values().health, ServiceHealth::running);
  EXPECT_TRUE(model->values().hasSynthesisKey);
  EXPECT_EQ(model->values().registration, Status::enabled);
  EXPECT_TRUE(model->values().allReady());
}

// A tray host may start after the app, and the desktop may give the hot key late: each read
// takes how the user reaches the app now.
TEST(OnboardingModelTest, TheWaysBackToTheAppAreReadWithEveryRead) {
  FakeOnboardingWorld world;
  world.readiness = readyState(world.now, 3);
  app::AppReach now{.tray = false, .hotKey = std::nullopt};
  app::OnboardingServices services = world.services();
  services.reach = [&now] { return now; };
  auto model = app::OnboardingModel::make(std::move(services));
  EXPECT_EQ(model->values().reach, now);

  now = {.tray = true, .hotKey = "Ctrl+Alt+R"};
  model->refresh();
  world.executor->drain();
  EXPECT_EQ(model->values().reach, now);
}

TEST(OnboardingModelTest, AllReadyNeedsADocumentAndNoPendingRestart) {
  FakeOnboardingWorld world;
  world.service = Status::enabled;
  auto model = world.makeModel();
  model->refresh();
  world.executor->drain();
  EXPECT_FALSE(model->values().allReady());

  world.readiness = readyState(world.now, 1);
  world.readiness->restartPending = true;
  model->refresh();
  world.executor->drain();
  EXPECT_EQ(model->values().health, ServiceHealth::restarting);
  EXPECT_FALSE(model->values().allReady()) << "every grant is there, but the service is restarting";
  EXPECT_FALSE(model->values().setupFinished());
}

// A daemon that announced a restart and never came back: while the announcement is fresh the
// service is starting; once it has aged like any other document, setup and Settings say the
// service does not respond (and offer to restart it) instead of "Starting…" for ever: it went
// to restart itself, nobody stopped it.
TEST(OnboardingModelTest, ARestartThatNeverCameBackEndsAsAServiceThatDoesNotRespond) {
  FakeOnboardingWorld world;
  world.service = Status::enabled;
  world.readiness = readyState(world.now, 1);
  world.readiness->daemonPid = 4242;
  world.readiness->restartPending = true;
  auto model = world.makeModel();
  const auto readAt = [&](double secondsLater) {
    world.now = world.readiness->writtenAtNs + static_cast<int64_t>(secondsLater * 1e9);
    model->refresh();
    world.executor->drain();
    return model->values().health;
  };
  EXPECT_EQ(readAt(1), ServiceHealth::restarting);
  EXPECT_EQ(readAt(45), ServiceHealth::restarting);
  for (const double later : {46.0, 300.0, 7 * 86400.0}) {
    SCOPED_TRACE(later);
    const ServiceHealth health = readAt(later);
    EXPECT_EQ(health, ServiceHealth::stale);
    EXPECT_EQ(app::SettingsModel::serviceChip(health).text, "Not responding");
  }
}

// Setup is finished once nothing in it waits for the user; a speech model that is still
// downloading, or that the user went on without, keeps "all ready" false but not setup open.
TEST(OnboardingModelTest, SetupIsFinishedWithoutTheModelsButNotWithoutAGrantOrTheService) {
  const auto values = [](ServiceHealth health, bool speechPresent, PermissionState screen) {
    app::OnboardingValues v = runningValues();
    v.health = health;
    v.state->permissions.screenRecording = screen;
    for (auto& m : v.state->models) {
      if (m.asset == ModelAsset::transcription && !speechPresent) m.state = ModelAssetState::missing();
    }
    return v;
  };
  const auto granted = PermissionState::granted;
  const struct {
    const char* name;
    app::OnboardingValues values;
    bool finished;
    bool allReady;
  } cases[] = {
      {"everything", values(ServiceHealth::running, true, granted), true, true},
      {"no speech model", values(ServiceHealth::running, false, granted), true, false},
      {"no screen", values(ServiceHealth::running, false, PermissionState::denied), false, false},
      {"service stale", values(ServiceHealth::stale, true, granted), false, false},
      {"no report", app::OnboardingValues{}, false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.values.setupFinished(), c.finished) << c.name;
    EXPECT_EQ(c.values.allReady(), c.allReady) << c.name;
  }
}

TEST(OnboardingModelTest, AnOlderReadThatFinishesLastNeverOverwritesANewerOne) {
  FakeOnboardingWorld world;
  world.service = Status::enabled;
  auto model = world.makeModel();

  model->refresh();  // reads no document...
  world.readiness = readyState(world.now, 1);
  model->refresh();  // ...this one reads the document
  world.executor->runBackground(1);
  world.executor->runMain();
  ASSERT_EQ(model->values().health, ServiceHealth::running);

  world.executor->runBackground(0);
  world.executor->runMain();
  EXPECT_EQ(model->values().health, ServiceHealth::running);
  EXPECT_TRUE(model->values().state.has_value());
}

TEST(OnboardingModelTest, ASilentRegisteredServiceIsCalledStalledAfterTheTimeoutWithItsLog) {
  FakeOnboardingWorld world;
  world.service = Status::enabled;
  world.logTail = {"[2026-12-14T02:00:00Z] orlumed[7] up", "cannot create the data folder: Permission denied"};
  auto model = world.makeModel();
  const auto poll = [&](double afterSeconds) {
    world.now += static_cast<int64_t>(afterSeconds * 1e9);
    model->refresh();
    world.executor->drain();
  };

  poll(0);
  EXPECT_EQ(model->values().health, ServiceHealth::registeredStarting);
  EXPECT_FALSE(model->values().startStalled);
  poll(29.9);
  EXPECT_FALSE(model->values().startStalled);
  EXPECT_TRUE(model->values().daemonLog.empty());
  poll(0.1);
  EXPECT_TRUE(model->values().startStalled) << "30 s without a report";
  poll(1);
  EXPECT_EQ(model->values().daemonLog, world.logTail);

  world.readiness = readyState(world.now, 0);
  poll(1);
  EXPECT_EQ(model->values().health, ServiceHealth::running);
  EXPECT_FALSE(model->values().startStalled);
  EXPECT_TRUE(model->values().daemonLog.empty());
  const int readsWhileRunning = world.logReads;
  poll(1);
  EXPECT_EQ(world.logReads, readsWhileRunning) << "no log reads while the service reports";

  // A new silence starts a new count.
  world.readiness.reset();
  poll(1);
  EXPECT_FALSE(model->values().startStalled);
}

struct ActionCase {
  const char* name;
  std::optional<std::string> FakeOnboardingWorld::*failure;
  std::function<void(OnboardingModel&)> act;
  std::string sentence;
  // The world before the action, as the action means to change it (so its failure still holds).
  std::function<void(FakeOnboardingWorld&)> arrange = {};
};

TEST(OnboardingModelTest, AFailedActionLeavesItsSentenceAndTheNextSuccessClearsIt) {
  const ActionCase cases[] = {
      {"register", &FakeOnboardingWorld::failRegister, [](OnboardingModel& m) { m.registerService(); },
       "Couldn\u2019t register the capture service: no user manager"},
      {"unregister", &FakeOnboardingWorld::failUnregister, [](OnboardingModel& m) { m.unregisterService(); },
       "Couldn\u2019t turn off capture at login: no user manager",
       [](FakeOnboardingWorld& w) { w.service = Status::enabled; }},
      {"app at login on", &FakeOnboardingWorld::failAppLogin, [](OnboardingModel& m) { m.setAppAtLogin(true); },
       "Couldn\u2019t enable opening Orlume at login: no user manager"},
      {"app at login off", &FakeOnboardingWorld::failAppLogin, [](OnboardingModel& m) { m.setAppAtLogin(false); },
       "Couldn\u2019t disable opening Orlume at login: no user manager",
       [](FakeOnboardingWorld& w) { w.appAtLogin = Status::enabled; }},
      {"send", &FakeOnboardingWorld::failSend,
       [](OnboardingModel& m) { m.send(app::SetupAction::requestMicrophone); },
       "Couldn\u2019t reach the capture service: no user manager"},
      {"save key", &FakeOnboardingWorld::failStore, [](OnboardingModel& m) { m.saveSynthesisKey("k"); },
       "Couldn\u2019t save the key: no user manager"},
      {"remove key", &FakeOnboardingWorld::failClear, [](OnboardingModel& m) { m.removeSynthesisKey(); },
       "Couldn\u2019t remove the key: no user manager", [](FakeOnboardingWorld& w) { w.storedKey = "k"; }},
  };
  for (const auto& c : cases) {
    FakeOnboardingWorld world;
    if (c.arrange) c.arrange(world);
    auto model = world.makeModel();
    world.*c.failure = "no user manager";
    c.act(*model);
    world.executor->drain();
    EXPECT_EQ(model->values().actionError, c.sentence) << c.name;

    world.*c.failure = std::nullopt;
    c.act(*model);
    world.executor->drain();
    EXPECT_EQ(model->values().actionError, std::nullopt) << c.name;
  }
}

// A failure's sentence reports a state: the service does not run, a grant is missing, the key
// is not stored. Once a read finds that state gone, the sentence goes with it; it must not stay
// beside a page that says "Running", on every later page and in a wizard opened again.
TEST(OnboardingModelTest, AFailureIsOutlivedOnceWhatItReportedIsGone) {
  using A = app::OnboardingAction;
  using V = app::OnboardingValues;
  const auto with = [](std::function<void(V&)> change) {
    V values;  // nothing registered, nothing reported, no key
    change(values);
    return values;
  };
  const V nothing;
  const V running = runningValues();
  V speechMissing = running;
  speechMissing.state->models[0].state = ModelAssetState::missing();
  using P = ReadinessState::Permissions;
  const auto refused = [&running](PermissionState P::*which) {
    V values = running;
    values.state->permissions.*which = PermissionState::denied;
    return values;
  };
  const struct {
    A action;
    V values;
    bool outlived;
  } cases[] = {
      {A::registerService, nothing, false},
      {A::registerService, with([](V& v) { v.health = ServiceHealth::stale; }), false},
      {A::registerService, running, true},
      {A::restartService, with([](V& v) { v.health = ServiceHealth::restarting; }), false},
      {A::restartService, running, true},
      {A::unregisterService, with([](V& v) { v.registration = Status::enabled; }), false},
      {A::unregisterService, with([](V& v) { v.registration = Status::notFound; }), true},
      {A::unregisterService, with([](V& v) { v.registration = Status::notRegistered; }), true},
      {A::unregisterService, nothing, false},  // the manager's answer is unknown
      {A::openAppAtLogin, nothing, false},
      {A::openAppAtLogin, with([](V& v) { v.appAtLogin = Status::enabled; }), true},
      {A::stopAppAtLogin, with([](V& v) { v.appAtLogin = Status::enabled; }), false},
      {A::stopAppAtLogin, with([](V& v) { v.appAtLogin = Status::notFound; }), true},
      {A::stopAppAtLogin, nothing, false},
      {A::requestMicrophone, nothing, false},
      {A::requestMicrophone, with([](V& v) { v.state = readyState(0); v.state->permissions.microphone = PermissionState::denied; }), false},
      {A::requestMicrophone, running, true},
      {A::requestScreenRecording, running, true},
      {A::requestAccessibility, running, true},
      // One grant given and another refused: only the failure about the given one is over.
      {A::requestScreenRecording, refused(&P::accessibility), true},
      {A::requestAccessibility, refused(&P::accessibility), false},
      {A::requestMicrophone, refused(&P::accessibility), true},
      {A::requestScreenRecording, refused(&P::screenRecording), false},
      {A::requestAccessibility, refused(&P::screenRecording), true},
      {A::requestMicrophone, refused(&P::microphone), false},
      {A::requestScreenRecording, refused(&P::microphone), true},
      {A::requestAccessibility, refused(&P::microphone), true},
      {A::registerService, refused(&P::screenRecording), true},
      {A::retryPrefetch, refused(&P::microphone), true},
      {A::retryPrefetch, speechMissing, false},
      {A::retryPrefetch, running, true},
      {A::saveKey, nothing, false},
      {A::saveKey, with([](V& v) { v.hasSynthesisKey = true; }), true},
      {A::removeKey, with([](V& v) { v.hasSynthesisKey = true; }), false},
      {A::removeKey, nothing, true},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    EXPECT_EQ(app::failureOutlived(cases[i].action, cases[i].values), cases[i].outlived) << "case " << i;
  }
}

// The failure seen in use: this copy cannot register the service, yet a daemon runs and reports.
// The wizard's service page says "Running"; the sentence must be gone by then.
TEST(OnboardingModelTest, ARegistrationErrorGoesOnceTheServiceRunsAndOtherErrorsStay) {
  FakeOnboardingWorld world;
  auto model = world.makeModel();
  world.failRegister = "this copy of Orlume is not the installed one";
  model->registerService();
  world.executor->drain();
  ASSERT_TRUE(model->values().actionError.has_value());
  model->refresh();
  world.executor->drain();
  EXPECT_TRUE(model->values().actionError.has_value()) << "the service still does not run";

  world.readiness = readyState(world.now, 1);
  model->refresh();
  world.executor->drain();
  EXPECT_EQ(model->values().health, ServiceHealth::running);
  EXPECT_EQ(model->values().actionError, std::nullopt);

  // A failure whose state holds on stays through reads: the key is still not stored.
  world.failStore = "the keyring is locked";
  model->saveSynthesisKey("fw-key");
  world.executor->drain();
  model->refresh();
  world.executor->drain();
  EXPECT_EQ(model->values().actionError, "Couldn\u2019t save the key: the keyring is locked");
}

TEST(OnboardingModelTest, AFailedRestartSaysSoAndRegisteringRefreshesTheStatus) {
  FakeOnboardingWorld world;
  auto model = world.makeModel();
  world.failRestart = true;
  model->restartService();
  world.executor->drain();
  EXPECT_EQ(model->values().actionError,
            "Couldn\u2019t restart the capture service: the service manager did not restart the service");

  model->registerService();
  world.executor->drain();
  EXPECT_EQ(model->values().actionError, std::nullopt);
  EXPECT_EQ(model->values().registration, Status::enabled) << "the refresh after the action read it back";
  EXPECT_EQ(model->values().health, ServiceHealth::registeredStarting);
}

TEST(OnboardingModelTest, ABlankKeyLeavesNoKeyAndNoErrorAndRemovingNothingIsFine) {
  FakeOnboardingWorld world;
  auto model = world.makeModel();
  model->saveSynthesisKey("  fw-123 \n");
  world.executor->drain();
  EXPECT_TRUE(model->values().hasSynthesisKey);
  EXPECT_EQ(world.storedKey, "fw-123");

  model->saveSynthesisKey("   ");
  world.executor->drain();
  EXPECT_FALSE(model->values().hasSynthesisKey);
  EXPECT_EQ(model->values().actionError, std::nullopt);

  model->removeSynthesisKey();
  world.executor->drain();
  EXPECT_EQ(model->values().actionError, std::nullopt);
}

TEST(OnboardingModelTest, AKeyCheckAfterSavingIsNotUndoneByAPollStartedBeforeIt) {
  FakeOnboardingWorld world;
  auto model = world.makeModel();
  model->refresh();
  world.executor->runBackground();  // the poll read "no key" and waits to be applied
  model->saveSynthesisKey("fw-1");
  world.executor->drain();
  EXPECT_TRUE(model->values().hasSynthesisKey);
}

class ReactivationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    world.service = Status::enabled;
    world.readiness = readyState(world.now, 0);
    world.readiness->permissions.screenRecording = PermissionState::denied;
    model = world.makeModel();
    model->startPolling();
    world.executor->drain();
  }

  // The app comes to the front `seconds` later with a fresh document.
  void returnAfter(double seconds) {
    world.now += static_cast<int64_t>(seconds * 1e9);
    world.readiness->writtenAtNs = world.now;
    world.activateApp();
    world.executor->drain();
  }

  FakeOnboardingWorld world;
  std::shared_ptr<OnboardingModel> model;
};

TEST_F(ReactivationTest, RestartsWithinThreeHundredSecondsOfAScreenRequestAtMostEveryEightSeconds) {
  model->send(app::SetupAction::requestScreenRecording);
  world.executor->drain();

  returnAfter(299);
  EXPECT_EQ(world.restarts, 1);
  ASSERT_EQ(world.logLines.size(), 1u);
  EXPECT_NE(world.logLines[0].find("kicking daemon to adopt it"), std::string::npos);

  model->send(app::SetupAction::requestScreenRecording);  // the window starts again from here
  world.executor->drain();
  returnAfter(7.9);
  EXPECT_EQ(world.restarts, 1) << "a restart less than 8 s after the last is skipped";
  returnAfter(0.1);
  EXPECT_EQ(world.restarts, 2);
}

TEST_F(ReactivationTest, DoesNothingAtThreeHundredSecondsNorWithoutAScreenRequest) {
  model->send(app::SetupAction::requestMicrophone);
  world.executor->drain();
  returnAfter(1);
  EXPECT_EQ(world.restarts, 0) << "only a screen request arms the rule";

  model->send(app::SetupAction::requestScreenRecording);
  world.executor->drain();
  returnAfter(300);
  EXPECT_EQ(world.restarts, 0);
}

// On Wayland the daemon asks the portal again itself when told to; a restart on coming back to
// the app would close the share dialog the user may just be answering.
TEST(ReactivationOnWaylandTest, NeverRestartsTheService) {
  FakeOnboardingWorld world;
  world.session = DesktopSession::wayland;
  world.service = Status::enabled;
  world.readiness = readyState(world.now, 0);
  world.readiness->permissions.screenRecording = PermissionState::denied;
  auto model = world.makeModel();
  model->startPolling();
  world.executor->drain();
  EXPECT_EQ(model->values().session, DesktopSession::wayland);
  model->send(app::SetupAction::requestScreenRecording);
  world.executor->drain();
  EXPECT_EQ(world.sent, std::vector<app::SetupAction>{app::SetupAction::requestScreenRecording});
  world.now += kSec;
  world.readiness->writtenAtNs = world.now;
  world.activateApp();
  world.executor->drain();
  EXPECT_EQ(world.restarts, 0);
}

TEST_F(ReactivationTest, NeverRestartsAStaleServiceNorOneThatHasTheScreen) {
  model->send(app::SetupAction::requestScreenRecording);
  world.executor->drain();
  world.now += 10 * kSec;
  world.readiness->writtenAtNs = world.now - 50 * kSec;
  world.activateApp();
  world.executor->drain();
  EXPECT_EQ(world.restarts, 0) << "stale";

  world.readiness->permissions.screenRecording = PermissionState::granted;
  returnAfter(1);
  EXPECT_EQ(world.restarts, 0) << "granted";
}

TEST(OnboardingModelTest, PollingRefreshesAtOnceThenEverySecondAndStopsCompletely) {
  FakeOnboardingWorld world;
  auto model = world.makeModel();
  const int& reads = world.readinessReads;
  model->startPolling();
  model->startPolling();
  EXPECT_EQ(world.liveActivationWatches(), 1u) << "a second start keeps the one watch";
  world.executor->drain();
  EXPECT_EQ(reads, 2);

  world.readiness = readyState(world.now, 0);
  world.executor->advanceMs(1000);
  world.executor->drain();
  EXPECT_EQ(reads, 3) << "one poll a second, not one per start";
  EXPECT_EQ(model->values().health, ServiceHealth::running);

  model->stopPolling();
  EXPECT_FALSE(model->isPolling());
  EXPECT_EQ(world.liveActivationWatches(), 0u);
  world.executor->advanceMs(5000);
  world.executor->drain();
  EXPECT_EQ(reads, 3);
  model->stopPolling();  // nothing left to stop
}

// The windows showing the model redo their rows and layout at every word from it: a read that
// finds what is shown says nothing, and any change, one that time alone makes included, is told
// at the read that finds it.
TEST(OnboardingModelTest, ReadsTellTheListenersOnlyWhatChanged) {
  struct Case {
    const char* name;
    std::function<void(FakeOnboardingWorld&)> change;  // none: the world stays as it was
    bool told;
  };
  const Case cases[] = {
      {"nothing changed", {}, false},
      {"a second passed, the report still fresh", [](FakeOnboardingWorld& w) { w.now += kSec; }, false},
      {"the report written anew", [](FakeOnboardingWorld& w) { w.readiness->writtenAtNs += kSec; }, true},
      {"the report aged past fresh", [](FakeOnboardingWorld& w) { w.now += 60 * kSec; }, true},
      {"a model's download moves on",
       [](FakeOnboardingWorld& w) {
         w.readiness->models.front().state = ModelAssetState::missing();
         w.readiness->models.front().progress = 0.5;
       },
       true},
      {"the report is gone", [](FakeOnboardingWorld& w) { w.readiness.reset(); }, true},
      {"the service unregistered", [](FakeOnboardingWorld& w) { w.service = Status::notRegistered; }, true},
      {"a key stored", [](FakeOnboardingWorld& w) { w.storedKey = "fw-key"; }, true},
      {"the app opens at login", [](FakeOnboardingWorld& w) { w.appAtLogin = Status::enabled; }, true},
  };
  for (const auto& c : cases) {
    FakeOnboardingWorld world;
    world.readiness = readyState(world.now, 3);
    world.service = Status::enabled;
    auto model = world.makeModel();
    model->refresh();
    world.executor->drain();
    int told = 0;
    model->listeners().add([&] { ++told; });
    if (c.change) c.change(world);
    model->refresh();
    world.executor->drain();
    EXPECT_EQ(told, c.told ? 1 : 0) << c.name;
    EXPECT_EQ(world.readinessReads, 2) << c.name << ": every read still reads";
  }
}

TEST(OnboardingModelTest, WorkFinishingAfterTheModelIsGoneTouchesNothing) {
  FakeOnboardingWorld world;
  auto model = world.makeModel();
  model->refresh();
  model->registerService();
  const std::weak_ptr<app::OnboardingModel> watched = model;
  const std::vector<std::string> linesBefore = world.logLines;
  model.reset();
  EXPECT_TRUE(watched.expired()) << "queued work must not keep the model alive";
  world.executor->drain();
  // The registration the user asked for is still carried out; what would have followed it (the
  // error banner, a refresh) finds no model and queues or logs nothing.
  EXPECT_EQ(world.service, DaemonLifecycle::Status::enabled);
  EXPECT_TRUE(world.executor->background.empty());
  EXPECT_TRUE(world.executor->main.empty());
  EXPECT_EQ(world.logLines, linesBefore);
}

}  // namespace
}  // namespace orlume::testing
