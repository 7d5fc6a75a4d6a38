#include "OrlumeCore/Observability/ProducerContracts.hpp"

#include <gtest/gtest.h>

#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/FakeClock.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume {
namespace {

constexpr int64_t kSecond = 1'000'000'000;
using Kind = ProducerContracts::Kind;

class ProducerContractsTest : public ::testing::Test {
 protected:
  void SetUp() override { pool = OrlumeStore::openWriter(folder / OrlumeStore::databaseFilename, std::nullopt); }

  std::optional<ContractReading> read(Kind kind) {
    return ProducerContracts::contract(kind, pool, clock.function(), {}, 600 * kSecond).probe();
  }

  void segment(int64_t id, std::optional<int64_t> ended, bool transcribed, bool diarized,
               std::optional<int64_t> deletedAt = std::nullopt) {
    pool->write([&](DatabaseConnection& c) {
      c.execute("INSERT INTO audio_segment (id, source, captured_monotonic, captured_wallclock, tz_offset, "
                "ended_wallclock, transcribed, diarized, deleted_at) VALUES (?, 'microphone', 0, ?, 0, ?, ?, ?, ?)",
                id, id, ended, transcribed, diarized, deletedAt);
    });
  }

  void meeting(int64_t endWallclock, const char* state, std::optional<int64_t> synthesizedAt = std::nullopt) {
    pool->write([&](DatabaseConnection& c) {
      c.execute("INSERT INTO meeting (boot_session, start_monotonic, end_monotonic, start_wallclock, end_wallclock, "
                "tz_offset, confidence, detect_reason, end_reason, mic_seconds, system_seconds, turn_count, "
                "speaker_count, detected_at, state, synthesized_at) "
                "VALUES (1, 0, 0, 0, ?, 0, 0.9, 'calls', 'silence', 1, 1, 2, 2, 0, ?, ?)",
                endWallclock, state, synthesizedAt);
    });
  }

  testing::TemporaryDirectory folder;
  testing::FakeClock clock{10'000 * kSecond};
  std::shared_ptr<DatabasePool> pool;
};

TEST_F(ProducerContractsTest, BuildsTheFourContractsInKindOrder) {
  const auto contracts = ProducerContracts::all(pool, clock.function());
  ASSERT_EQ(contracts.size(), 4u);
  EXPECT_EQ(contracts[0].name, "transcription throughput");
  EXPECT_EQ(contracts[1].name, "diarization drain");
  EXPECT_EQ(contracts[2].name, "enrichment progress");
  EXPECT_EQ(contracts[3].name, "meeting synthesis");
  EXPECT_EQ(contracts[0].envelopeNanos, 900 * kSecond);
  EXPECT_EQ(contracts[3].envelopeNanos, 2700 * kSecond);
  for (const auto& contract : contracts) EXPECT_EQ(contract.probe(), (ContractReading{false, 0})) << contract.name;
  EXPECT_EQ(producerContractKindFromString("synthesis"), Kind::synthesis);
  EXPECT_EQ(producerContractKindFromString("Synthesis"), std::nullopt);
}

TEST_F(ProducerContractsTest, TranscriptionWaitsForFinishedLiveSegments) {
  segment(1, std::nullopt, false, false);  // still recording
  EXPECT_EQ(read(Kind::transcription), (ContractReading{false, 0}));
  segment(2, 50, false, false);
  EXPECT_EQ(read(Kind::transcription), (ContractReading{true, 0}));
  segment(3, 60, true, false, 99);  // transcribed, then soft-deleted: still counted
  EXPECT_EQ(read(Kind::transcription), (ContractReading{true, 1}));
}

TEST_F(ProducerContractsTest, DiarizationWaitsForLiveTranscribedSegments) {
  segment(1, 50, true, false, 99);  // deleted: no demand
  EXPECT_EQ(read(Kind::diarization), (ContractReading{false, 0}));
  segment(2, 50, true, false);
  segment(3, 50, true, true);
  EXPECT_EQ(read(Kind::diarization), (ContractReading{true, 1}));
}

TEST_F(ProducerContractsTest, EnrichmentWaitsOnEitherTable) {
  segment(1, 50, true, true);
  pool->write([](DatabaseConnection& c) {
    c.execute("INSERT INTO moment (id, captured_monotonic, captured_wallclock, tz_offset) VALUES (1, 0, 1, 0)");
    c.execute("INSERT INTO ocr_observation (id, moment_id, captured_monotonic, captured_wallclock, tz_offset, text, "
              "enriched_at) VALUES (1, 1, 0, 1, 0, 'done', 5)");
  });
  EXPECT_EQ(read(Kind::enrichment), (ContractReading{false, 1}));
  pool->write([](DatabaseConnection& c) {
    c.execute("INSERT INTO transcript (id, audio_segment_id, captured_monotonic, captured_wallclock, tz_offset, "
              "text, source) VALUES (10, 1, 0, 10, 0, 'hello', 'microphone')");
    c.execute("INSERT INTO transcript (id, audio_segment_id, captured_monotonic, captured_wallclock, tz_offset, "
              "text, source, enriched_at) VALUES (11, 1, 0, 11, 0, 'done', 'microphone', 7)");
  });
  EXPECT_EQ(read(Kind::enrichment), (ContractReading{true, 2}));
}

TEST_F(ProducerContractsTest, SynthesisWaitsForSettledMeetingsThatAreNotDismissed) {
  const int64_t now = clock.now();
  meeting(now - 599 * kSecond, "candidate");  // not settled yet
  meeting(now - 700 * kSecond, "dismissed");  // never demand
  meeting(now - 800 * kSecond, "confirmed", now);
  EXPECT_EQ(read(Kind::synthesis), (ContractReading{false, 1}));
  meeting(now - 600 * kSecond, "candidate");  // settled exactly now
  EXPECT_EQ(read(Kind::synthesis), (ContractReading{true, 1}));
}

TEST_F(ProducerContractsTest, TheCutoffFollowsTheClockAtEveryProbe) {
  const auto contract = ProducerContracts::contract(Kind::synthesis, pool, clock.function(), {}, 600 * kSecond);
  meeting(clock.now(), "candidate");
  EXPECT_FALSE(contract.probe()->preconditionMet);
  clock.advance(600 * kSecond);
  EXPECT_TRUE(contract.probe()->preconditionMet);
}

TEST_F(ProducerContractsTest, AFailedReadGivesNoReading) {
  pool->write([](DatabaseConnection& c) { c.executeScript("DROP TABLE meeting"); });
  EXPECT_EQ(read(Kind::synthesis), std::nullopt);
  EXPECT_TRUE(read(Kind::transcription).has_value());
}

}  // namespace
}  // namespace orlume
