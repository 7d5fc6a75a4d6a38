#include "orlumed/StoreCommands.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <vector>

#include "OrlumeCore/Jobs/JobQueue.hpp"
#include "OrlumeCore/Storage/CaptureStateEvent.hpp"
#include "OrlumeCore/Storage/DatabaseError.hpp"
#include "OrlumeCore/Storage/Moment.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "OrlumeCore/Storage/Schema.hpp"
#include "Support/CommandHarness.hpp"
#include "Support/FakeResourceProbe.hpp"

namespace orlume::daemon {
namespace {

namespace fs = std::filesystem;
using testing::CommandHarness;

constexpr int64_t kFirstInstant = 1'760'000'000'000'000'000;

// Fake machine: a capture clock that steps 1 µs per reading, a still heartbeat clock, a fixed
// probe reading and a pause that only records.
struct FakeMachine {
  ResourceReading reading{.thermalState = ThermalState::nominal,
                          .onBattery = false,
                          .cpuLoadPercent = 12.3,
                          .memoryFootprintMB = 85.2};
  int64_t nextInstant = kFirstInstant;
  std::vector<int64_t> pauses;
  std::optional<ReadinessState> daemonState;  // the running daemon's readiness file

  StoreCommandServices services() {
    return StoreCommandServices{
        .makeResourceProbe = [this] { return std::make_unique<testing::FakeResourceProbe>(reading); },
        .captureClock =
            [this] {
              CaptureInstant instant{.wallclockNanos = nextInstant, .monotonicNanos = 5, .tzOffsetSeconds = 3600,
                                     .bootSession = 77};
              nextInstant += 1'000;
              return instant;
            },
        .healthClock = [] { return kFirstInstant; },
        .pause = [this](int64_t milliseconds) { pauses.push_back(milliseconds); },
        .operatingSystemVersion = [] { return std::string("Linux 6.1.0-test #1 SMP"); },
        .daemonState = [this] { return daemonState; }};
  }
};

struct Ran {
  int status = 0;
  std::string out;
  std::string err;
};

template <class Handler>
Ran runWith(CommandHarness& harness, Handler handler, const CommandArguments& arguments,
            const StoreCommandServices& services) {
  std::ostringstream out, err;
  CommandContext context = harness.makeContext(out, err);
  const int status = handler(arguments, context, services);
  return {status, out.str(), err.str()};
}

std::string migrationList() {
  std::string text;
  for (const std::string& identifier : Schema::migrator().identifiers()) {
    text += (text.empty() ? "" : ", ") + ("\"" + identifier + "\"");
  }
  return "[" + text + "]";
}

TEST(StoreWrite, WrongArgumentsPrintTheUsageOnStandardErrorAndTouchNothing) {
  const std::string usage = "usage: orlumed store-write <dbpath> <count> <intervalMs>\n";
  struct Case {
    std::vector<std::string> tail;  // after "store-write" and the database path
    std::string err;
  };
  const Case cases[] = {
      {{}, usage},
      {{"3"}, usage},
      {{"3", "10", "extra"}, usage},
      {{"ten", "10"}, usage},
      {{"3", "1.5"}, usage},
      {{"3", " 10"}, usage},
      {{"99999999999999999999", "0"}, usage},
      {{"0", "10"}, "orlumed store-write: the count must be at least 1\n" + usage},
      {{"-2", "10"}, "orlumed store-write: the count must be at least 1\n" + usage},
      {{"3", "4294968"}, "orlumed store-write: the interval must be at most 4294967 ms\n" + usage},
  };
  CommandHarness harness;
  const fs::path database = harness.home() / "selftest.sqlite";
  for (const Case& c : cases) {
    CommandArguments arguments{"store-write", database.string()};
    arguments.insert(arguments.end(), c.tail.begin(), c.tail.end());
    const auto result = harness.run(arguments);
    EXPECT_EQ(result.status, exitUsage) << ::testing::PrintToString(c.tail);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, c.err) << ::testing::PrintToString(c.tail);
    EXPECT_FALSE(fs::exists(database));
  }
  EXPECT_EQ(harness.run({"store-write"}).status, exitUsage);
}

TEST(StoreWrite, WritesTheEventAndEachMomentInItsOwnCommitPausingOnlyBetweenMoments) {
  struct Case {
    std::string count;
    std::string interval;
    std::vector<int64_t> pauses;
  };
  const Case cases[] = {
      {"1", "100", {}},
      {"3", "0", {}},
      {"3", "-5", {}},
      {"3", "250", {250, 250}},
      {"+2", "4294967", {4294967}},
  };
  for (const Case& c : cases) {
    CommandHarness harness;
    FakeMachine machine;
    const fs::path database = harness.home() / "selftest.sqlite";
    const auto result = runWith(harness, [](auto&... a) { return storeWriteSelftest(a...); },
                                {database.string(), c.count, c.interval}, machine.services());
    ASSERT_EQ(result.status, exitSuccess) << result.err;
    const int64_t count = std::stoll(c.count);

    std::string expected =
        "writer: opened + migrated " + database.string() + " (WAL); migrations=" + migrationList() + "\n";
    for (int64_t i = 1; i <= count; ++i) {
      expected += "writer: committed moment " + std::to_string(i) + "/" + std::to_string(count) +
                  " id=" + std::to_string(kFirstInstant + i * 1'000) + "\n";
    }
    expected += "writer: done \u2014 " + std::to_string(count) + " moments committed\n";
    EXPECT_EQ(result.out, expected);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(machine.pauses, c.pauses) << c.count << " " << c.interval;

    const auto pool = OrlumeStore::openWriter(database, std::nullopt);
    const auto events = pool->read([](DatabaseConnection& db) { return CaptureStateEvent::fetchAll(db); });
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].id, kFirstInstant);
    EXPECT_EQ(events[0].kind, "started");
    EXPECT_EQ(events[0].detail, "store-write selftest");
    const auto moments = pool->read([](DatabaseConnection& db) { return Moment::fetchAll(db); });
    ASSERT_EQ(moments.size(), static_cast<size_t>(count));
    for (int64_t i = 1; i <= count; ++i) {
      const Moment& moment = moments[static_cast<size_t>(i - 1)];
      EXPECT_EQ(moment.id, kFirstInstant + i * 1'000);
      EXPECT_EQ(moment.appName, "selftest");
      EXPECT_EQ(moment.windowTitle, "row " + std::to_string(i));
      EXPECT_EQ(moment.appBundleId, std::nullopt);
      EXPECT_EQ(moment.displayId, std::nullopt);
      EXPECT_EQ(moment.frameLocator, std::nullopt);
      EXPECT_EQ(moment.tzOffset, 3600);
      EXPECT_EQ(moment.bootSession, 77);
    }
  }
}

TEST(StoreWrite, AFailingPassKeepsTheMomentsCommittedBeforeIt) {
  CommandHarness harness;
  FakeMachine machine;
  StoreCommandServices services = machine.services();
  int readings = 0;
  // The third reading repeats the second: that moment's id is taken.
  services.captureClock = [&readings] {
    ++readings;
    return CaptureInstant{.wallclockNanos = kFirstInstant + std::min(readings, 2)};
  };
  const fs::path database = harness.home() / "selftest.sqlite";
  std::ostringstream out, err;
  CommandContext context = harness.makeContext(out, err);
  EXPECT_THROW(storeWriteSelftest({database.string(), "5", "0"}, context, services), DatabaseError);
  EXPECT_NE(out.str().find("writer: committed moment 1/5 id=" + std::to_string(kFirstInstant + 2)), std::string::npos);
  const auto pool = OrlumeStore::openWriter(database, std::nullopt);
  EXPECT_EQ(pool->read([](DatabaseConnection& db) { return Moment::fetchAll(db); }).size(), 1u);
}

TEST(QueueDemo, WalksThreeJobsThroughTheQueueOnAScratchDatabaseThatIsRemovedAfterwards) {
  CommandHarness harness;
  const auto result = harness.run({"queue-demo"});
  EXPECT_EQ(result.status, exitSuccess) << result.err;
  EXPECT_EQ(result.out,
            "queue-demo: orlume-queuedemo-4242.sqlite\n"
            "  enqueued 3: pending=3 running=0 done=0 parked=0\n"
            "  claimed job 1 \u2192 running: pending=2 running=1 done=0 parked=0\n"
            "  drained 2 more \u2192 done: pending=0 running=0 done=3 parked=0\n"
            "queue-demo: done\n");
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(fs::is_empty(harness.temporaryFolder()));
}

TEST(QueueDemo, OnAGivenDatabaseLeavesOtherWorkUntouched) {
  CommandHarness harness;
  const fs::path database = harness.home() / "busy.sqlite";
  {
    JobQueue queue(OrlumeStore::openWriter(database, std::nullopt));
    queue.enqueue("ocr", "42", 10, 5, "ocr:42");  // higher priority than the demo's jobs
  }
  const auto result = harness.run({"queue-demo", database.string()});
  EXPECT_EQ(result.status, exitSuccess) << result.err;
  EXPECT_EQ(result.out,
            "queue-demo: busy.sqlite\n"
            "  enqueued 3: pending=4 running=0 done=0 parked=0\n"
            "  claimed job 2 \u2192 running: pending=3 running=1 done=0 parked=0\n"
            "  drained 2 more \u2192 done: pending=1 running=0 done=3 parked=0\n"
            "queue-demo: done\n");
  const auto pool = OrlumeStore::openWriter(database, std::nullopt);
  const auto ocr = pool->read([](DatabaseConnection& db) {
    return db.scalar<std::string>("SELECT state || ' ' || attempts FROM job WHERE type = 'ocr'");
  });
  EXPECT_EQ(ocr, "pending 0");
  EXPECT_TRUE(fs::is_empty(harness.temporaryFolder()));
}

TEST(HealthDemo, ShowsAllSubsystemsBeatingThenTheSilentCapture) {
  CommandHarness harness;
  FakeMachine machine;
  const auto result =
      runWith(harness, [](auto&... a) { return healthDemo(a...); }, {}, machine.services());
  EXPECT_EQ(result.status, exitSuccess);
  const std::string queueAndGovernor =
      "  queue: pending=2 running=0 done=0 parked=0 claimable=2\n"
      "  governor: thermal=nominal battery=no cpu=12% mem=85MB\n";
  EXPECT_EQ(result.out,
            "=== all subsystems beating ===\n"
            "health: OK\n"
            "  \u2713 daemon: alive (0ms ago)\n"
            "  \u2713 governor: alive (0ms ago)\n"
            "  \u2713 queue: alive (0ms ago)\n" +
                queueAndGovernor +
                "\n"
                "=== capture registered but silent (simulating a dead subsystem) ===\n"
                "health: DEGRADED \u26A0\n"
                "  \u26A0 capture: NEVER REPORTED\n"
                "  \u2713 daemon: alive (0ms ago)\n"
                "  \u2713 governor: alive (0ms ago)\n"
                "  \u2713 queue: alive (0ms ago)\n" +
                queueAndGovernor);
  EXPECT_TRUE(fs::is_empty(harness.temporaryFolder()));
}

TEST(HealthDemo, APrecedingLineSaysWhatARunningDaemonsCaptureWaitsFor) {
  CommandHarness harness;
  FakeMachine machine;
  ReadinessState state;
  state.writtenAtNs = kFirstInstant - 1'000'000'000;
  state.captureWaiting = CaptureWaiting{.cause = CaptureWaiting::Cause::noSessionBus,
                                        .message = "keychain error 0: no session bus is reachable",
                                        .sinceNs = kFirstInstant - 8'000'000'000,
                                        .nextAttemptNs = kFirstInstant + 8'000'000'000};
  machine.daemonState = state;
  const auto result = runWith(harness, [](auto&... a) { return healthDemo(a...); }, {}, machine.services());
  EXPECT_EQ(result.status, exitSuccess);
  EXPECT_TRUE(result.out.starts_with("daemon: capture: \u26A0 WAITING \u2014 no session bus: keychain error 0: no "
                                     "session bus is reachable (for 8s, next try within 8s)\n\n"
                                     "=== all subsystems beating ===\n"))
      << result.out;
}

TEST(HealthDemo, LeavesItsTwoPendingJobsInAGivenDatabase) {
  CommandHarness harness;
  const fs::path database = harness.home() / "health.sqlite";
  EXPECT_EQ(harness.run({"health", database.string()}).status, exitSuccess);
  const auto stats = JobQueue(OrlumeStore::openWriter(database, std::nullopt)).stats();
  EXPECT_EQ(stats.pending, 2);
  EXPECT_EQ(stats.done, 0);
}

TEST(IdentityAndGovernorDemo, PrintsTheIdentityTheReadingAndOneVerdictPerWorkClass) {
  struct Case {
    ResourceReading reading;
    std::string expected;
  };
  const std::string identity = "orlumed Linux 6.1.0-test #1 SMP \u2014 daemon target up\n";
  const Case cases[] = {
      {{.thermalState = ThermalState::nominal, .onBattery = false, .cpuLoadPercent = 12.3, .memoryFootprintMB = 85.2},
       identity +
           "resources: thermal=nominal battery=no cpu=12% mem=85MB\n"
           "  capture: proceed\n  ocr: proceed\n  transcription: proceed\n  diarization: proceed\n"
           "  embedding: proceed\n  enrichment: proceed\n  sceneClassification: proceed\n  video: proceed\n"
           "  maintenance: proceed\n"},
      {{.thermalState = ThermalState::nominal, .onBattery = true, .cpuLoadPercent = 52.6, .memoryFootprintMB = 100.2},
       identity +
           "resources: thermal=nominal battery=yes cpu=53% mem=100MB\n"
           "  capture: proceed\n"
           "  ocr: throttle(reason: \"cpu 52% \u2265 40%\")\n"
           "  transcription: throttle(reason: \"cpu 52% \u2265 40%\")\n"
           "  diarization: throttle(reason: \"cpu 52% \u2265 40%\")\n"
           "  embedding: throttle(reason: \"cpu 52% \u2265 40%\")\n"
           "  enrichment: throttle(reason: \"cpu 52% \u2265 40%\")\n"
           "  sceneClassification: throttle(reason: \"cpu 52% \u2265 40%\")\n"
           "  video: throttle(reason: \"cpu 52% \u2265 40%\")\n"
           "  maintenance: postpone(reason: \"on battery\")\n"},
      {{.thermalState = ThermalState::critical, .onBattery = false, .cpuLoadPercent = 5, .memoryFootprintMB = 10},
       identity +
           "resources: thermal=critical battery=no cpu=5% mem=10MB\n"
           "  capture: throttle(reason: \"thermal critical\")\n"
           "  ocr: postpone(reason: \"thermal critical\")\n"
           "  transcription: postpone(reason: \"thermal critical\")\n"
           "  diarization: postpone(reason: \"thermal critical\")\n"
           "  embedding: postpone(reason: \"thermal critical\")\n"
           "  enrichment: postpone(reason: \"thermal critical\")\n"
           "  sceneClassification: postpone(reason: \"thermal critical\")\n"
           "  video: postpone(reason: \"thermal critical\")\n"
           "  maintenance: postpone(reason: \"thermal critical\")\n"},
  };
  for (const Case& c : cases) {
    CommandHarness harness;
    FakeMachine machine;
    machine.reading = c.reading;
    const auto result =
        runWith(harness, [](auto&... a) { return identityAndGovernorDemo(a...); }, {}, machine.services());
    EXPECT_EQ(result.status, exitSuccess);
    EXPECT_EQ(result.out, c.expected);
  }
}

// The real machine: the line count and shapes, whatever the readings are.
TEST(IdentityAndGovernorDemo, OnThisMachinePrintsElevenLinesAndIgnoresFurtherWords) {
  CommandHarness harness;
  const auto result = harness.run({"demo", "further", "words"});
  EXPECT_EQ(result.status, exitSuccess);
  std::vector<std::string> lines;
  std::istringstream stream(result.out);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  ASSERT_EQ(lines.size(), 11u) << result.out;
  EXPECT_TRUE(lines[0].starts_with("orlumed ")) << lines[0];
  EXPECT_TRUE(lines[0].ends_with(" \u2014 daemon target up")) << lines[0];
  EXPECT_TRUE(lines[1].starts_with("resources: thermal=")) << lines[1];
  EXPECT_TRUE(lines[2].starts_with("  capture: ")) << lines[2];
  EXPECT_TRUE(lines[10].starts_with("  maintenance: ")) << lines[10];
}

}  // namespace
}  // namespace orlume::daemon
