#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OrlumeCore/Storage/CaptureStateEvent.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "orlumed/LivenessContractsLoop.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume::daemon {
namespace {

constexpr int64_t kSecond = 1'000'000'000;

// A contract whose demand and output the test sets.
struct ScriptedContract {
  std::shared_ptr<ContractReading> reading = std::make_shared<ContractReading>(ContractReading{true, 0});
  LivenessContract contract(std::string name) const {
    return {std::move(name), 100 * kSecond, [r = reading] { return std::optional<ContractReading>(*r); }};
  }
};

struct LivenessFixture : ::testing::Test {
  testing::TemporaryDirectory folder;
  std::shared_ptr<DatabasePool> pool = OrlumeStore::openWriter(folder / "orlume.sqlite", std::nullopt);
  int64_t nowNs = 1'700'000'000 * kSecond;
  int64_t ticks = 0;
  std::vector<std::string> lines;
  std::vector<ReadinessState> written;
  std::shared_ptr<ReadinessPublisher> publisher = std::make_shared<ReadinessPublisher>(
      ReadinessPublisher::Services{
          .readPermissions = [] { return PermissionPreflight{}; },
          .modelStatuses = [] { return std::vector<Readiness::ModelStatus>{}; },
          .registration = [] { return DaemonLifecycle::Status::unknown; },
          .write = [this](const ReadinessState& s) { written.push_back(s); },
          .now = [this] { return nowNs; },
          .pid = 1,
          .log = {}},
      ReadinessState::Permissions{});

  LoopSpec make(std::vector<LivenessContract> extra, std::function<bool()> speechModelPresent = nullptr) {
    return makeLivenessContractsLoop({.pool = pool,
                                      .publisher = publisher,
                                      .extraContracts = std::move(extra),
                                      .speechModelPresent = std::move(speechModelPresent),
                                      .log = [this](std::string_view l) { lines.emplace_back(l); },
                                      .now = [this] {
                                        // A real clock moves between two reads; event ids are its readings.
                                        const int64_t at = nowNs + ticks++;
                                        return CaptureInstant{at, at, 3600, 1};
                                      }});
  }

  std::vector<CaptureStateEvent> events() {
    return pool->read([](DatabaseConnection& db) { return CaptureStateEvent::fetchAll(db); });
  }
};

TEST_F(LivenessFixture, ReadyLineCountsTheProducersAndAQuietDatabaseIsHealthy) {
  const LoopSpec four = make({});
  ASSERT_TRUE(four.setUp({}));
  EXPECT_EQ(four.cadence, std::chrono::seconds(60));
  four.step({});
  ScriptedContract audio;
  const LoopSpec five = make({audio.contract("audio cross-channel")});
  ASSERT_TRUE(five.setUp({}));

  EXPECT_EQ(lines, (std::vector<std::string>{
                       "liveness contracts loop ready (output-liveness beside heartbeat; 4 producers)",
                       "liveness contracts loop ready (output-liveness beside heartbeat; 5 producers)"}));
  ASSERT_FALSE(written.empty());
  EXPECT_FALSE(written.back().captureHealth.has_value());
  EXPECT_TRUE(events().empty());
}

TEST_F(LivenessFixture, ANewViolationIsLoggedAndRecordedOnceWhileItStaysInTheAlert) {
  ScriptedContract first;
  ScriptedContract second;
  const LoopSpec spec = make({first.contract("first"), second.contract("second")});
  ASSERT_TRUE(spec.setUp({}));  // baseline readings
  nowNs += 150 * kSecond;
  spec.step({});
  nowNs += 60 * kSecond;
  spec.step({});  // still violated: nothing new

  const std::vector<std::string> expected = {
      "\u26A0\uFE0F LIVENESS CONTRACT VIOLATED \u2014 contract=first stalled=150.0s (producer beating but not "
      "producing; #186)",
      "\u26A0\uFE0F LIVENESS CONTRACT VIOLATED \u2014 contract=second stalled=150.0s (producer beating but not "
      "producing; #186)"};
  ASSERT_EQ(lines.size(), 3u) << ::testing::PrintToString(lines);
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 1, lines.end()), expected);
  const auto recorded = events();
  ASSERT_EQ(recorded.size(), 2u);
  EXPECT_EQ(recorded[0].kind, "liveness_contract_violated");
  EXPECT_EQ(recorded[0].detail, "contract=first stalled=150.0s");
  EXPECT_EQ(recorded[0].tzOffset, 3600);
  ASSERT_TRUE(written.back().captureHealth.has_value());
  EXPECT_EQ(written.back().captureHealth->violations.size(), 2u);
}

// Recorded sound that waits for the speech model is reported by the transcription loop; the
// contracts call it no violation, and start measuring once the model is in place.
TEST_F(LivenessFixture, TranscriptionWaitingForTheSpeechModelIsNoViolation) {
  pool->write([](DatabaseConnection& db) {
    db.execute("INSERT INTO audio_segment (id, source, captured_monotonic, captured_wallclock, tz_offset, "
               "ended_wallclock, duration_ms, file_path) VALUES (1, 'microphone', 0, 1, 0, 2, 1, 'audio/1.caf')");
  });
  bool present = false;
  const LoopSpec spec = make({}, [&present] { return !!present; });
  ASSERT_TRUE(spec.setUp({}));
  for (int pass = 0; pass < 40; ++pass) {
    nowNs += 60 * kSecond;
    spec.step({});
  }
  EXPECT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
  EXPECT_TRUE(events().empty());
  ASSERT_FALSE(written.empty());
  EXPECT_FALSE(written.back().captureHealth.has_value());

  present = true;  // from here on, nothing transcribed is a stall
  nowNs += 60 * kSecond;
  spec.step({});
  nowNs += 890 * kSecond;
  spec.step({});
  EXPECT_EQ(lines.size(), 1u) << ::testing::PrintToString(lines);
  nowNs += 70 * kSecond;
  spec.step({});
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(lines[1].starts_with("\u26A0\uFE0F LIVENESS CONTRACT VIOLATED \u2014 contract=transcription throughput "
                                   "stalled=960.0s"))
      << lines[1];
}

TEST_F(LivenessFixture, AnEventThatCannotBeWrittenIsLoggedAndTheAlertStillPublished) {
  pool->write([](DatabaseConnection& db) { db.execute("DROP TABLE capture_state_event"); });
  ScriptedContract stuck;
  const LoopSpec spec = make({stuck.contract("stuck")});
  ASSERT_TRUE(spec.setUp({}));
  nowNs += 150 * kSecond;
  spec.step({});

  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[2].starts_with("liveness: \u26A0\uFE0F FAILED to persist timeline gap: ")) << lines[2];
  ASSERT_TRUE(written.back().captureHealth.has_value());
}

}  // namespace
}  // namespace orlume::daemon
