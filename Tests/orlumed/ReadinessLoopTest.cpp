#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "orlumed/AccessibilityReaderCheck.hpp"
#include "orlumed/ReadinessLoop.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "Support/WaitForCondition.hpp"

namespace orlume::daemon {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Action = ControlChannel::SetupCommand::Action;

// A download that waits until the test lets it finish.
class GatedPrefetch final : public ModelPrefetching {
 public:
  explicit GatedPrefetch(bool allPresent) : allPresent_(allPresent) {}
  std::vector<Readiness::ModelStatus> modelStatuses(const fs::path&) const override {
    std::vector<Readiness::ModelStatus> statuses;
    for (const ModelAsset asset : allModelAssets()) {
      const bool present = allPresent_ || asset != ModelAsset::transcription;
      statuses.push_back({asset, present ? ModelAssetState::present() : ModelAssetState::missing()});
    }
    return statuses;
  }
  void prefetch(const fs::path&, const Log&, const Observer& observe, std::stop_token stop) override {
    ++started;
    observe.progress(ModelAsset::transcription, 0.25);
    std::unique_lock lock(mu_);
    gate_.wait(lock, stop, [&] { return released_; });
    released_ = false;
  }
  void release() {
    {
      std::lock_guard guard(mu_);
      released_ = true;
    }
    gate_.notify_all();
  }
  std::atomic<int> started = 0;

 private:
  bool allPresent_;
  std::mutex mu_;
  std::condition_variable_any gate_;
  bool released_ = false;
};

struct LoopFixture {
  testing::TemporaryDirectory folder;
  std::mutex mu;
  std::vector<std::string> lines;
  std::vector<ReadinessState> written;
  std::vector<Action> requested;
  std::vector<std::chrono::nanoseconds> sleeps;
  int restarts = 0;
  std::atomic<bool> readerBehind = false;
  std::atomic<bool> stopping = false;
  // The daemon's own check instead of readerBehind, when set.
  std::function<bool()> readerCheck;
  std::function<void()> onSleep;  // what happens while the loop waits its second
  std::atomic<int64_t> clockNs = 1'000;
  PermissionPreflight current{PermissionState::granted, PermissionState::granted, PermissionState::granted};
  std::shared_ptr<GatedPrefetch> prefetch;
  std::shared_ptr<ReadinessPublisher> publisher;

  explicit LoopFixture(bool allPresent, PermissionState bootScreen = PermissionState::granted)
      : prefetch(std::make_shared<GatedPrefetch>(allPresent)) {
    publisher = std::make_shared<ReadinessPublisher>(
        ReadinessPublisher::Services{.readPermissions = [this] { return current; },
                                     .modelStatuses = [this] { return prefetch->modelStatuses({}); },
                                     .registration = [] { return DaemonLifecycle::Status::enabled; },
                                     .write =
                                         [this](const ReadinessState& s) {
                                           std::lock_guard guard(mu);
                                           written.push_back(s);
                                         },
                                     .now = [] { return int64_t{1}; },
                                     .pid = 7,
                                     .log = log()},
        ReadinessState::Permissions(bootScreen, PermissionState::granted, PermissionState::granted));
  }

  Log log() {
    return [this](std::string_view line) {
      std::lock_guard guard(mu);
      lines.emplace_back(line);
    };
  }
  std::vector<std::string> snapshot() {
    std::lock_guard guard(mu);
    return lines;
  }
  fs::path commands() const { return folder / "commands"; }
  void writeCommand(const std::string& name, const std::string& body) {
    fs::create_directories(commands());
    std::ofstream(commands() / name) << body;
  }

  LoopSpec spec() {
    return makeReadinessLoop({.publisher = publisher,
                              .modelDir = folder / "models",
                              .prefetcher = prefetch,
                              .pendingSetupCommands = [this] { return ControlChannel::pendingSetupCommands(commands()); },
                              .removeCommandFile = [](const fs::path& url) { fs::remove(url); },
                              .requestGrant =
                                  [this](Action action, std::function<void(bool)> answered) {
                                    requested.push_back(action);
                                    if (action == Action::requestMicrophone) answered(true);
                                  },
                              .restartDaemon = [this] { ++restarts; },
                              .accessibilityReaderBehind =
                                  readerCheck ? readerCheck : std::function<bool()>([this] { return readerBehind.load(); }),
                              .stopping = [this] { return stopping.load(); },
                              .sleep =
                                  [this](std::chrono::nanoseconds d, std::stop_token) {
                                    sleeps.push_back(d);
                                    if (onSleep) onSleep();
                                  },
                              .log = log(),
                              .now = [this] { return clockNs.load(); }});
  }
};

TEST(ReadinessLoop, AppliesSetupCommandsInNameOrderAndRemovesMalformedOnesUnapplied) {
  LoopFixture f(true);
  f.writeCommand("setup-2-B.json", R"({"action":"requestMicrophone"})");
  f.writeCommand("setup-1-A.json", R"({"action":"requestAccessibility"})");
  f.writeCommand("setup-3-C.json", R"({"action":"makeCoffee"})");
  const LoopSpec spec = f.spec();
  ASSERT_TRUE(spec.setUp({}));
  EXPECT_EQ(spec.cadence, 2s);
  spec.step({});

  EXPECT_EQ(f.requested, (std::vector<Action>{Action::requestAccessibility, Action::requestMicrophone}));
  EXPECT_EQ(f.snapshot(), (std::vector<std::string>{
                              "readiness state loop ready (state file, 2s cadence; restart-on-grant armed)",
                              "setup: malformed control command setup-3-C.json \u2014 removed, NOT applied",
                              "setup: requestAccessibility",
                              "setup: requestMicrophone",
                              "setup: microphone prompt answered \u2014 granted",
                          }));
  EXPECT_TRUE(fs::is_empty(f.commands()));
  EXPECT_EQ(f.prefetch->started.load(), 0);  // every model present: no download
  EXPECT_EQ(f.restarts, 0);
}

TEST(ReadinessLoop, AMissingModelStartsOneDownloadBeforeTheFirstPassAndARetryWaitsForItsEnd) {
  LoopFixture f(false);
  {
    const LoopSpec spec = f.spec();
    ASSERT_TRUE(spec.setUp({}));
    ASSERT_TRUE(testing::waitForCondition([&] { return f.prefetch->started == 1; }, 5s));
    {
      std::lock_guard guard(f.mu);
      ASSERT_FALSE(f.written.empty());
      EXPECT_EQ(f.lines.front(), "readiness state loop ready (state file, 2s cadence; restart-on-grant armed)");
    }
    EXPECT_TRUE(f.publisher->prefetchRunning());

    f.writeCommand("setup-1-A.json", R"({"action":"retryPrefetch"})");
    spec.step({});
    EXPECT_EQ(f.snapshot().back(), "setup: prefetch already running \u2014 retry ignored");
    EXPECT_TRUE(fs::is_empty(f.commands()));

    f.prefetch->release();
    ASSERT_TRUE(testing::waitForCondition([&] { return !f.publisher->prefetchRunning(); }, 5s));
    f.writeCommand("setup-2-B.json", R"({"action":"retryPrefetch"})");
    spec.step({});
    ASSERT_TRUE(testing::waitForCondition([&] { return f.prefetch->started == 2; }, 5s));
    f.prefetch->release();
  }
  EXPECT_EQ(f.written.back().models[0].progress, 0.25);
}

TEST(ReadinessLoop, ADownloadThatLeavesTheSpeechModelMissingIsTriedAgainByItselfLaterEachTime) {
  LoopFixture f(false);
  const auto retryPublished = [&] {
    std::lock_guard guard(f.mu);
    return f.written.back().models[0].retryAtNs;
  };
  {
    const LoopSpec spec = f.spec();
    ASSERT_TRUE(spec.setUp({}));
    ASSERT_TRUE(testing::waitForCondition([&] { return f.prefetch->started == 1; }, 5s));
    EXPECT_EQ(retryPublished(), std::nullopt);
    f.prefetch->release();
    ASSERT_TRUE(testing::waitForCondition([&] { return !f.publisher->prefetchRunning(); }, 5s));
    EXPECT_EQ(retryPublished(), 1'000 + 60'000'000'000);
    EXPECT_EQ(f.snapshot().back(), "prefetch: the speech model is still missing \u2014 next download attempt in 60s");

    f.clockNs += 59'000'000'000;
    spec.step({});
    EXPECT_EQ(f.prefetch->started.load(), 1);
    f.clockNs += 1'000'000'000;
    spec.step({});
    ASSERT_TRUE(testing::waitForCondition([&] { return f.prefetch->started == 2; }, 5s));
    EXPECT_EQ(retryPublished(), std::nullopt);  // a download runs
    f.prefetch->release();
    ASSERT_TRUE(testing::waitForCondition([&] { return !f.publisher->prefetchRunning(); }, 5s));
    EXPECT_EQ(retryPublished(), f.clockNs.load() + 120'000'000'000);
  }
}

TEST(ReadinessLoop, RetryDelaysDoubleFromAMinuteUpToHalfAnHour) {
  const std::pair<int, std::chrono::nanoseconds> cases[] = {{0, 1min}, {1, 1min}, {2, 2min},  {3, 4min},
                                                            {5, 16min}, {6, 30min}, {40, 30min}};
  for (const auto& [failedRuns, delay] : cases) EXPECT_EQ(prefetchRetryDelay(failedRuns), delay) << failedRuns;
}

TEST(ReadinessLoop, AScreenGrantAfterBootAnnouncesTheRestartWaitsASecondAndRestartsOnce) {
  LoopFixture f(true, PermissionState::denied);
  f.current.screenRecording = PermissionState::denied;
  const LoopSpec spec = f.spec();
  ASSERT_TRUE(spec.setUp({}));
  spec.step({});
  EXPECT_EQ(f.restarts, 0);

  f.current.screenRecording = PermissionState::granted;
  spec.step({});
  EXPECT_EQ(f.restarts, 1);
  EXPECT_EQ(f.sleeps, std::vector<std::chrono::nanoseconds>{1s});
  EXPECT_TRUE(f.written.back().restartPending);  // the app sees it before the process ends
  const auto lines = f.snapshot();
  EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                         [](const std::string& l) { return l.starts_with("\u27F3 screen & system-audio grant adopted"); }),
            lines.end());
  spec.step({});
  EXPECT_EQ(f.restarts, 1);
}

// Accessibility turned on after the daemon started: the reader, which connects once per
// process, would read nothing until a restart, and a focused password field would be recorded
// while everything says the bus is read.
TEST(ReadinessLoop, AnAccessibilityBusThatAppearsAfterBootRestartsTheDaemonOnceWithinAPass) {
  LoopFixture f(true);
  const LoopSpec spec = f.spec();
  ASSERT_TRUE(spec.setUp({}));
  spec.step({});
  EXPECT_EQ(f.restarts, 0);

  f.readerBehind = true;
  spec.step({});
  EXPECT_EQ(f.restarts, 1);
  EXPECT_EQ(f.sleeps, std::vector<std::chrono::nanoseconds>{1s});
  const auto lines = f.snapshot();
  EXPECT_NE(std::find_if(lines.begin(), lines.end(),
                         [](const std::string& l) { return l.starts_with("\u27F3 accessibility bus appeared AFTER boot"); }),
            lines.end());
  EXPECT_FALSE(f.written.back().restartPending) << "no screen restart is announced to the app";
  spec.step({});
  EXPECT_EQ(f.restarts, 1) << "asked once";
}

// A stop signal lets go of the accessibility reader before the process ends, so a reader gone
// then looks like a bus the process cannot read: the stop must stay a stop. Once it began, a pass
// asks nothing, says nothing of a restart and sends no second signal (which would cut the
// finalisation short), however the stop and the pass cross.
TEST(ReadinessLoop, OnceAStopBeganAPassRestartsNothingAndSaysNoRestart) {
  enum class When { beforeThePass, duringTheReaderCheck, duringTheWait };
  const struct {
    const char* name;
    When when;
    bool screenGrant;  // the screen grant arrives after boot rather than the bus
    bool saysRestarting;
  } cases[] = {
      {"the bus behind, the stop before the pass", When::beforeThePass, false, false},
      {"the bus behind, the stop while the reader is asked", When::duringTheReaderCheck, false, false},
      {"the bus behind, the stop while the restart waits", When::duringTheWait, false, false},
      {"a screen grant, the stop before the pass", When::beforeThePass, true, false},
      {"a screen grant, the stop while the restart waits", When::duringTheWait, true, true},
  };
  for (const auto& c : cases) {
    LoopFixture f(true, c.screenGrant ? PermissionState::denied : PermissionState::granted);
    f.current.screenRecording = c.screenGrant ? PermissionState::denied : PermissionState::granted;
    f.readerCheck = [&f, &c] {
      if (c.when == When::duringTheReaderCheck) f.stopping = true;
      return !c.screenGrant;
    };
    f.onSleep = [&f, &c] {
      if (c.when == When::duringTheWait) f.stopping = true;
    };
    f.writeCommand("setup-1-A.json", R"({"action":"requestMicrophone"})");
    const LoopSpec spec = f.spec();
    ASSERT_TRUE(spec.setUp({})) << c.name;
    if (c.screenGrant) f.current.screenRecording = PermissionState::granted;
    if (c.when == When::beforeThePass) f.stopping = true;
    const size_t writtenBefore = f.written.size();
    spec.step({});
    spec.step({});

    EXPECT_EQ(f.restarts, 0) << c.name;
    const auto lines = f.snapshot();
    const bool saysRestarting = std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
      return l.find("restarting") != std::string::npos;
    });
    EXPECT_EQ(saysRestarting, c.saysRestarting) << c.name;
    if (c.when == When::beforeThePass) {
      EXPECT_TRUE(f.requested.empty()) << c.name << ": no command is applied";
      EXPECT_EQ(f.written.size(), writtenBefore) << c.name << ": nothing is published";
    }
  }
}

// The daemon's check behind that restart. A boot that had the bus gains nothing from a restart:
// the next process finds the same bus and the same reader, so a reader that is slow or broken
// for another reason would restart the daemon again and again. Such a boot never asks its reader
// (which may take a second each time). A boot without the bus restarts once the bus appears and
// the reader cannot reach it.
TEST(ReadinessLoop, OnlyABootWithoutTheAccessibilityBusRestartsForItsReader) {
  using enum PermissionState;
  const struct {
    const char* name;
    PermissionState atBoot;
    std::vector<PermissionState> passes;  // the grant read in each pass after boot
    bool readerConnects;
    int restarts;
    bool readerAsked;
  } cases[] = {
      {"the bus at boot, the reader broken", granted, {granted, granted, granted}, false, 0, false},
      {"the bus at boot, gone and back, the reader broken", granted, {denied, granted, granted}, false, 0, false},
      {"no bus at boot, it appears, the reader behind", denied, {denied, granted, granted, granted}, false, 1, true},
      {"no bus at boot, it appears, the reader connects", notDetermined, {granted, granted}, true, 0, true},
      {"no bus at boot, still none", denied, {denied, denied, denied}, false, 0, false},
  };
  for (const auto& c : cases) {
    LoopFixture f(true);
    std::atomic<PermissionState> grant = c.atBoot;
    std::atomic<int> readerAsked = 0;
    f.readerCheck = AccessibilityReaderCheck{.atBoot = c.atBoot,
                                             .grantNow = [&] { return grant.load(); },
                                             .readerConnects =
                                                 [&] {
                                                   ++readerAsked;
                                                   return c.readerConnects;
                                                 }};
    const LoopSpec spec = f.spec();
    ASSERT_TRUE(spec.setUp({})) << c.name;
    for (const PermissionState now : c.passes) {
      grant = now;
      spec.step({});
    }
    EXPECT_EQ(f.restarts, c.restarts) << c.name;
    EXPECT_EQ(readerAsked > 0, c.readerAsked) << c.name;
  }
}

// The daemon's own check reads the accessibility grant of its boot's report, whatever the other
// grants were: a boot that had the bus never restarts for a reader that cannot connect, a boot
// without it does once the bus appears.
TEST(ReadinessLoopRestartGuard, TheDaemonsCheckTakesTheAccessibilityGrantOfItsBoot) {
  using enum PermissionState;
  const struct {
    const char* name;
    ReadinessState::Permissions boot;
    int restarts;
  } cases[] = {
      {"the bus at boot, nothing else", {denied, granted, denied}, 0},
      {"the bus at boot, everything else too", {granted, granted, granted}, 0},
      {"no bus at boot, everything else granted", {granted, denied, granted}, 1},
      {"no bus at boot, not yet asked", {notDetermined, notDetermined, notDetermined}, 1},
  };
  for (const auto& c : cases) {
    LoopFixture f(true);
    f.readerCheck = AccessibilityReaderCheck::sinceBoot(c.boot, [] { return granted; }, [] { return false; });
    const LoopSpec spec = f.spec();
    ASSERT_TRUE(spec.setUp({})) << c.name;
    for (int pass = 0; pass < 3; ++pass) spec.step({});
    EXPECT_EQ(f.restarts, c.restarts) << c.name;
  }
}

}  // namespace
}  // namespace orlume::daemon
