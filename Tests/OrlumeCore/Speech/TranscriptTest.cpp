#include "OrlumeCore/Speech/Transcript.hpp"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "OrlumeCore/Storage/DatabaseError.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume {
namespace {

constexpr int64_t kStart = 1'700'000'000'000'000'000;
constexpr const char* kEngine = "auralis:large-v3-v20240930_626MB";

AudioSegment segmentAt(int64_t wallclock) {
  return AudioSegment(CaptureInstant{wallclock, 5'000'000'000, 3600, 1'699'000'000}, AudioSourceKind::microphone,
                      "audio/mic-" + std::to_string(wallclock) + ".caf", 48'000, 1);
}

TEST(TranscriptRowRuleTest, TheRowSitsAtTheSegmentStartPlusTheUtteranceOffset) {
  const AudioSegment segment = segmentAt(kStart);
  const struct {
    int64_t startMs;
    int64_t expectedId;
    int64_t expectedMonotonic;
  } cases[] = {
      {0, kStart, 5'000'000'000},
      {1'500, 1'700'000'001'500'000'000, 6'500'000'000},
      {180'000, kStart + 180'000'000'000, 185'000'000'000},
  };
  for (const auto& c : cases) {
    const Transcript row(TranscriptUtterance{" hello ", c.startMs, c.startMs + 700}, segment, kEngine);
    EXPECT_EQ(row.id, c.expectedId) << c.startMs;
    EXPECT_EQ(row.capturedWallclock, c.expectedId);
    EXPECT_EQ(row.capturedMonotonic, c.expectedMonotonic);
    EXPECT_EQ(row.audioSegmentId, segment.id);
    EXPECT_EQ(row.tzOffset, 3600);
    EXPECT_EQ(row.bootSession, 1'699'000'000);
    EXPECT_EQ(row.source, "microphone");
    EXPECT_EQ(row.text, " hello ");  // untrimmed
    EXPECT_EQ(row.startMs, c.startMs);
    EXPECT_EQ(row.endMs, c.startMs + 700);
    EXPECT_EQ(row.engine, kEngine);
    EXPECT_FALSE(row.confidence || row.speaker || row.speakerConfidence || row.speakerId || row.deletedAt);
  }
}

TEST(TranscriptRowRuleTest, ConfidenceIsWidenedWhenGiven) {
  const AudioSegment segment = segmentAt(kStart);
  EXPECT_EQ(Transcript(TranscriptUtterance{"a", 0, 1, 0.5f}, segment, kEngine).confidence, 0.5);
  EXPECT_EQ(Transcript(TranscriptUtterance{"a", 0, 1}, segment, kEngine).confidence, std::nullopt);
}

TEST(TranscriptUtteranceTest, EqualityComparesAllFourFields) {
  const TranscriptUtterance a{"hi", 1, 2};
  EXPECT_EQ(a, (TranscriptUtterance{"hi", 1, 2, std::nullopt}));
  EXPECT_NE(a, (TranscriptUtterance{"hi", 1, 2, 0.0f}));
  EXPECT_NE(a, (TranscriptUtterance{"hi", 1, 3}));
  EXPECT_NE(a, (TranscriptUtterance{"ho", 1, 2}));
}

class TranscriptStoreTest : public ::testing::Test {
 protected:
  testing::TemporaryDirectory dir;
  std::shared_ptr<DatabasePool> pool = OrlumeStore::openWriter(dir / OrlumeStore::databaseFilename, std::nullopt);
  AudioSegment segment = segmentAt(kStart);

  void SetUp() override {
    pool->write([&](DatabaseConnection& c) { segment.insert(c); });
  }
};

TEST_F(TranscriptStoreTest, AFreshRowReadsBackWithItsOtherColumnsEmpty) {
  const Transcript without(TranscriptUtterance{"no confidence", 0, 900}, segment, kEngine);
  const Transcript with(TranscriptUtterance{"some confidence", 1'000, 1'900, 0.5f}, segment, kEngine);
  pool->write([&](DatabaseConnection& c) {
    without.insert(c);
    with.insert(c);
  });

  pool->read([&](DatabaseConnection& c) {
    EXPECT_EQ(Transcript::fetchOne(c, without.id), without);
    EXPECT_EQ(Transcript::fetchOne(c, with.id), with);
    EXPECT_EQ(Transcript::fetchOne(c, 1), std::nullopt);
    EXPECT_EQ(Transcript::fetchForSegment(c, segment.id), (std::vector{without, with}));
    EXPECT_EQ(c.scalar<int64_t>(
                  "SELECT count(*) FROM transcript WHERE speaker IS NULL AND speaker_confidence IS NULL AND "
                  "speaker_id IS NULL AND deleted_at IS NULL AND echo_of IS NULL AND enriched_at IS NULL"),
              2);
    EXPECT_EQ(c.scalar<int64_t>("SELECT count(*) FROM transcript WHERE confidence IS NULL"), 1);
    EXPECT_EQ(c.scalar<int64_t>("SELECT rowid FROM transcript_fts WHERE transcript_fts MATCH 'confidence' AND "
                                "rowid = ?",
                                with.id),
              with.id);
  });
}

TEST_F(TranscriptStoreTest, TwoUtterancesStartingInTheSameMillisecondCannotBothBeStored) {
  const Transcript first(TranscriptUtterance{"first", 2'000, 2'500}, segment, kEngine);
  const Transcript second(TranscriptUtterance{"second", 2'000, 3'000}, segment, kEngine);
  pool->write([&](DatabaseConnection& c) { first.insert(c); });
  try {
    pool->write([&](DatabaseConnection& c) { second.insert(c); });
    FAIL() << "a second row with the same id was stored";
  } catch (const DatabaseError& error) {
    EXPECT_EQ(error.resultCode(), SQLITE_CONSTRAINT);
  }
  pool->read([&](DatabaseConnection& c) { EXPECT_EQ(Transcript::fetchOne(c, first.id), first); });
}

}  // namespace
}  // namespace orlume
