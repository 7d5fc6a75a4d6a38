#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "orlumed/ReadinessPublisher.hpp"
#include "Support/FakeClock.hpp"

namespace orlume::daemon {
namespace {

constexpr int64_t kSecond = 1'000'000'000;

PermissionPreflight grants(PermissionState screen) {
  return {screen, PermissionState::granted, PermissionState::granted};
}

// A publisher over settable measurements; records every document written.
struct PublisherFixture {
  testing::FakeClock clock{1'700'000'000 * kSecond};
  PermissionPreflight current = grants(PermissionState::granted);
  std::vector<Readiness::ModelStatus> models = {{ModelAsset::transcription, ModelAssetState::present()},
                                                {ModelAsset::diarization, ModelAssetState::missing()},
                                                {ModelAsset::embedding, ModelAssetState::present()}};
  std::vector<ReadinessState> written;
  std::vector<std::string> lines;
  bool failWrites = false;
  int32_t pid = 4242;
  bool restartAdoptsScreenGrant = true;
  std::optional<OwnWindowsPause> heldBack;
  std::optional<bool> knowsKeyboardProgram;
  std::optional<ReadinessState::Permissions> logged;
  std::optional<bool> loggedKnows;  // what the boot line said of the keyboard
  std::optional<bool> busAnswers;   // whether the session has an accessibility bus
  std::optional<bool> loggedBus;    // what the boot line said of it
  // The daemon's words for grants, as its boot line says them.
  static std::vector<std::string> words(const PermissionPreflight& p) {
    return {"screen: " + std::string(toString(p.screenRecording)),
            "accessibility: " + std::string(toString(p.accessibility)),
            "microphone: " + std::string(toString(p.microphone))};
  }

  std::unique_ptr<ReadinessPublisher> make(PermissionState bootScreen = PermissionState::granted) {
    return std::make_unique<ReadinessPublisher>(
        ReadinessPublisher::Services{
            .readPermissions = [this] { return current; },
            .modelStatuses = [this] { return models; },
            .registration = [] { return DaemonLifecycle::Status::enabled; },
            .write =
                [this](const ReadinessState& state) {
                  if (failWrites) throw std::runtime_error("disk full");
                  written.push_back(state);
                },
            .now = clock.function(),
            .pid = pid,
            .log = [this](std::string_view line) { lines.emplace_back(line); },
            .restartAdoptsScreenGrant = restartAdoptsScreenGrant,
            .screenHeldBack = [this] { return heldBack; },
            .knowsKeyboardProgram = [this] { return knowsKeyboardProgram; },
            .keyboardProgramLine =
                [](bool knows, std::optional<bool> bus) {
                  return std::string("keyboard told: ") + (knows ? "yes" : "no") + (bus == false ? " (no bus)" : "");
                },
            .loggedKnowsKeyboardProgram = loggedKnows,
            .accessibilityBusAnswers = [this] { return busAnswers; },
            .loggedAccessibilityBusAnswers = loggedBus,
            .permissionLines = words,
            .loggedPermissions = logged},
        ReadinessState::Permissions(grants(bootScreen)));
  }
};

TEST(ReadinessPublisher, RewritesUnchangedContentOnlyAfterFifteenSeconds) {
  PublisherFixture f;
  auto publisher = f.make();
  publisher->publish();
  f.clock.advance(5 * kSecond);
  publisher->publish();
  ASSERT_EQ(f.written.size(), 1u);
  f.clock.advance(10 * kSecond);  // exactly 15 s after the write: not yet
  publisher->publish();
  EXPECT_EQ(f.written.size(), 1u);
  f.clock.advance(1);
  publisher->publish();
  ASSERT_EQ(f.written.size(), 2u);

  const ReadinessState& doc = f.written.back();
  EXPECT_EQ(doc.writtenAtNs, f.clock.now());
  EXPECT_EQ(doc.daemonPid, 4242);
  ASSERT_EQ(doc.models.size(), 3u);
  EXPECT_EQ(doc.models[1].state, ModelAssetState::missing());
  EXPECT_EQ(doc.registration, DaemonLifecycle::Status::enabled);
  EXPECT_FALSE(doc.captureHealth.has_value());
}

TEST(ReadinessPublisher, AChangedFieldIsWrittenAtOnceButTimeAndPidAloneAreNot) {
  PublisherFixture f;
  auto publisher = f.make();
  publisher->publish();
  f.clock.advance(kSecond);
  publisher->setProgress(ModelAsset::diarization, 0.5);
  ASSERT_EQ(f.written.size(), 2u);
  EXPECT_EQ(f.written.back().models[1].progress, 0.5);
  publisher->setProgress(ModelAsset::diarization, 0.5);  // same value: nothing to write
  EXPECT_EQ(f.written.size(), 2u);

  publisher->setOutcome(ModelAsset::diarization, ModelAssetState::missing(), "network down");
  ASSERT_EQ(f.written.size(), 3u);
  EXPECT_FALSE(f.written.back().models[1].progress.has_value());
  EXPECT_EQ(f.written.back().models[1].failure, "network down");
  publisher->setProgress(ModelAsset::diarization, 0.1);  // new progress clears the failure
  EXPECT_FALSE(f.written.back().models[1].failure.has_value());

  CaptureHealthAlert alert;
  alert.violations.push_back({"transcription throughput", 901.0, "transcription throughput: no output"});
  publisher->setCaptureHealth(alert);
  EXPECT_EQ(f.written.back().captureHealth, alert);
  publisher->setCaptureHealth(CaptureHealthAlert{});
  EXPECT_FALSE(f.written.back().captureHealth.has_value());
}

// The skip reaches the file at once, stays with later writes, and goes when capture reads the
// screen again.
TEST(ReadinessPublisher, TheScreenSkipIsWrittenAtOnceAndKeptUntilWithdrawn) {
  PublisherFixture f;
  auto publisher = f.make();
  publisher->publish();
  const ScreenSkip skip{ScreenSkip::Reason::ownWindow, f.clock.now()};
  publisher->setScreenSkip(skip);
  ASSERT_EQ(f.written.size(), 2u);
  EXPECT_EQ(f.written.back().screenSkip, skip);
  f.clock.advance(16 * kSecond);
  publisher->tick();
  ASSERT_EQ(f.written.size(), 3u);
  EXPECT_EQ(f.written.back().screenSkip, skip);
  publisher->setScreenSkip(std::nullopt);
  ASSERT_EQ(f.written.size(), 4u);
  EXPECT_EQ(f.written.back().screenSkip, std::nullopt);
}

// The app's windows holding the screen back, and their going, reach the file at the next publish.
TEST(ReadinessPublisher, TheScreenHeldBackForTheAppsWindowsIsWrittenAtOnceAndClearedAtOnce) {
  PublisherFixture f;
  auto publisher = f.make();
  publisher->publish();
  EXPECT_EQ(f.written.back().screenHeldBack, std::nullopt);
  f.heldBack = OwnWindowsPause{.sinceNs = f.clock.now(), .windows = {"browse"}};
  f.clock.advance(kSecond);
  publisher->tick();
  ASSERT_EQ(f.written.size(), 2u);
  EXPECT_EQ(f.written.back().screenHeldBack, f.heldBack);
  f.heldBack->windows = {"browse", "popover"};
  publisher->tick();
  ASSERT_EQ(f.written.size(), 3u);
  EXPECT_EQ(f.written.back().screenHeldBack, f.heldBack);
  f.heldBack.reset();
  publisher->tick();
  ASSERT_EQ(f.written.size(), 4u);
  EXPECT_EQ(f.written.back().screenHeldBack, std::nullopt);
}

// The accessibility setting turned on or off reaches the file at the next publish.
TEST(ReadinessPublisher, WhetherTheDaemonKnowsWhoHasTheKeyboardIsWrittenAsItChanges) {
  PublisherFixture f;
  f.knowsKeyboardProgram = false;
  auto publisher = f.make();
  publisher->publish();
  EXPECT_EQ(f.written.back().knowsKeyboardProgram, false);
  f.knowsKeyboardProgram = true;
  f.clock.advance(kSecond);
  publisher->tick();
  ASSERT_EQ(f.written.size(), 2u);
  EXPECT_EQ(f.written.back().knowsKeyboardProgram, true);
}

// The setting turned on or off while the daemon runs is logged once as it is published: the
// line the boot said is not said again, and a publish that finds the same says nothing.
TEST(ReadinessPublisher, WhetherTheDaemonKnowsWhoHasTheKeyboardIsLoggedOnceWhenItChanges) {
  const auto keyboardLines = [](const PublisherFixture& f) {
    std::vector<std::string> found;
    for (const std::string& line : f.lines) {
      if (line.rfind("keyboard told: ", 0) == 0) found.push_back(line);
    }
    return found;
  };
  PublisherFixture f;
  f.knowsKeyboardProgram = false;
  f.loggedKnows = false;
  auto publisher = f.make();
  publisher->publish();
  EXPECT_EQ(keyboardLines(f), std::vector<std::string>{}) << "the boot line said it";
  const struct {
    std::optional<bool> knows;
    std::vector<std::string> lines;
  } steps[] = {
      {true, {"keyboard told: yes"}},
      {true, {"keyboard told: yes"}},
      {std::nullopt, {"keyboard told: yes"}},  // not said: nothing to log
      {false, {"keyboard told: yes", "keyboard told: no"}},
      {true, {"keyboard told: yes", "keyboard told: no", "keyboard told: yes"}},
  };
  for (const auto& step : steps) {
    f.knowsKeyboardProgram = step.knows;
    f.clock.advance(kSecond);
    publisher->tick();
    EXPECT_EQ(keyboardLines(f), step.lines);
  }

  // A boot that could tell logs nothing until it no longer can.
  PublisherFixture told;
  told.knowsKeyboardProgram = true;
  told.loggedKnows = true;
  auto second = told.make();
  second->publish();
  EXPECT_EQ(keyboardLines(told), std::vector<std::string>{});
  told.knowsKeyboardProgram = false;
  second->publish();
  EXPECT_EQ(keyboardLines(told), std::vector<std::string>{"keyboard told: no"});
  // A publisher not told what the boot line said logs nothing until the value changes from the
  // first it publishes: it has no line to correct.
  PublisherFixture unsaid;
  unsaid.knowsKeyboardProgram = false;
  auto third = unsaid.make();
  third->publish();
  EXPECT_EQ(keyboardLines(unsaid), std::vector<std::string>{});
  unsaid.knowsKeyboardProgram = true;
  third->publish();
  EXPECT_EQ(keyboardLines(unsaid), std::vector<std::string>{"keyboard told: yes"});
}

// While the daemon cannot tell who has the keyboard, an accessibility bus that comes or goes
// changes which password managers are still kept out: the file carries it at once, and the log
// says it once per change. Where the daemon can tell, the bus changes nothing said.
TEST(ReadinessPublisher, AnAccessibilityBusThatComesOrGoesWhileBlindIsWrittenAndLoggedOnce) {
  const auto keyboardLines = [](const PublisherFixture& f) {
    std::vector<std::string> found;
    for (const std::string& line : f.lines) {
      if (line.rfind("keyboard told: ", 0) == 0) found.push_back(line);
    }
    return found;
  };
  PublisherFixture f;
  f.knowsKeyboardProgram = false;
  f.loggedKnows = false;
  f.busAnswers = false;
  f.loggedBus = false;
  auto publisher = f.make();
  publisher->publish();
  ASSERT_EQ(f.written.size(), 1u);
  EXPECT_EQ(f.written.back().accessibilityBusAnswers, false);
  EXPECT_EQ(keyboardLines(f), std::vector<std::string>{}) << "the boot line said it";
  const struct {
    std::optional<bool> knows;
    std::optional<bool> bus;
    std::vector<std::string> lines;
  } steps[] = {
      {false, false, {}},
      {false, true, {"keyboard told: no"}},  // the bus came: GTK's managers are kept out again
      {false, true, {"keyboard told: no"}},
      {false, std::nullopt, {"keyboard told: no"}},  // not said: read as a bus that answers
      {false, false, {"keyboard told: no", "keyboard told: no (no bus)"}},
      {true, false, {"keyboard told: no", "keyboard told: no (no bus)", "keyboard told: yes (no bus)"}},
      {true, true, {"keyboard told: no", "keyboard told: no (no bus)", "keyboard told: yes (no bus)"}},
  };
  for (const auto& step : steps) {
    f.knowsKeyboardProgram = step.knows;
    f.busAnswers = step.bus;
    f.clock.advance(kSecond);
    publisher->tick();
    EXPECT_EQ(f.written.back().accessibilityBusAnswers, step.bus);
    EXPECT_EQ(keyboardLines(f), step.lines);
  }
}

TEST(ReadinessPublisher, AFailedWriteIsLoggedAndRetriedAtTheNextPublish) {
  PublisherFixture f;
  auto publisher = f.make();
  publisher->publish();
  f.failWrites = true;
  publisher->setProgress(ModelAsset::diarization, 0.5);  // a change, but the write fails
  EXPECT_EQ(f.lines, std::vector<std::string>{"readiness: \u26A0\uFE0F FAILED to write state file: disk full"});
  f.failWrites = false;
  f.clock.advance(kSecond);
  publisher->publish();  // nothing changed since the failed attempt, but it was never written
  EXPECT_EQ(f.written.size(), 2u);
}

TEST(ReadinessPublisher, ARestartIsAnnouncedOnceForAScreenGrantThatArrivedAfterBoot) {
  PublisherFixture f;
  f.current = grants(PermissionState::denied);
  auto publisher = f.make(PermissionState::denied);
  EXPECT_FALSE(publisher->tick());
  f.current = grants(PermissionState::granted);
  EXPECT_TRUE(publisher->tick());
  EXPECT_TRUE(f.written.back().restartPending);
  EXPECT_FALSE(publisher->tick());  // announced once per process

  PublisherFixture granted;
  auto atBoot = granted.make(PermissionState::granted);
  granted.current = grants(PermissionState::denied);
  EXPECT_FALSE(atBoot->tick());
  granted.current = grants(PermissionState::granted);
  EXPECT_FALSE(atBoot->tick());  // had the grant at boot: revoked and given again is no restart
}

// The boot line said accessibility was off; readiness a moment later found programs to read. The
// log says so the moment readiness does, and names only the grant that changed.
TEST(ReadinessPublisher, AGrantThatChangesFromWhatTheLogSaidIsLoggedWhenPublished) {
  PublisherFixture f;
  f.logged = ReadinessState::Permissions(PermissionState::granted, PermissionState::denied, PermissionState::granted);
  auto publisher = f.make();
  publisher->publish();
  ASSERT_EQ(f.lines.size(), 1u);
  EXPECT_EQ(f.lines[0], "permissions: now " + PublisherFixture::words(f.current)[1]);
  f.clock.advance(3 * kSecond);
  publisher->tick();
  EXPECT_EQ(f.lines.size(), 1u) << "said once";

  f.current.microphone = PermissionState::denied;
  f.current.accessibility = PermissionState::denied;
  publisher->tick();
  ASSERT_EQ(f.lines.size(), 2u);
  EXPECT_EQ(f.lines[1], "permissions: now " + PublisherFixture::words(f.current)[1] + "; " +
                            PublisherFixture::words(f.current)[2]);
}

// A Wayland screen is granted by its cast opening, which the daemon does itself mid-run: the
// grant that comes after boot is already in effect, and a restart would only close the cast.
TEST(ReadinessPublisher, AScreenCastThatOpensAfterBootRestartsNothing) {
  PublisherFixture f;
  f.restartAdoptsScreenGrant = false;
  f.current = grants(PermissionState::notDetermined);
  auto publisher = f.make(PermissionState::notDetermined);
  EXPECT_FALSE(publisher->tick());
  f.current = grants(PermissionState::granted);
  EXPECT_FALSE(publisher->tick());
  EXPECT_FALSE(f.written.back().restartPending);
  EXPECT_EQ(f.written.back().permissions.screenRecording, PermissionState::granted);
}

}  // namespace
}  // namespace orlume::daemon
