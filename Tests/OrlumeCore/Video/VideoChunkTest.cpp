#include "OrlumeCore/Video/VideoChunk.hpp"

#include <gtest/gtest.h>


#include "OrlumeCore/Video/DatabaseVideoChunkSink.hpp"
#include "OrlumeCore/Video/VideoChunkIndex.hpp"
#include "OrlumeCore/Storage/DatabaseError.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume {
namespace {

using testing::TemporaryDirectory;

constexpr int64_t kStart = 1'700'000'000'000'000'000;

CaptureInstant instant(int64_t wallclock) { return {wallclock, 42, 3600, 1'699'000'000}; }

TEST(VideoChunkTest, StartsFromItsInstantWithoutFramesOrEnd) {
  const VideoChunk chunk(instant(kStart), 7, "video/screen-7-1700000000000000000.mov");
  EXPECT_EQ(chunk.id, kStart);
  EXPECT_EQ(chunk.capturedWallclock, kStart);
  EXPECT_EQ(chunk.capturedMonotonic, 42);
  EXPECT_EQ(chunk.tzOffset, 3600);
  EXPECT_EQ(chunk.bootSession, 1'699'000'000);
  EXPECT_EQ(chunk.displayId, 7);
  EXPECT_EQ(chunk.frameCount, 0);
  EXPECT_EQ(chunk.dedupedCount, 0);
  EXPECT_FALSE(chunk.endedWallclock || chunk.durationMs || chunk.deletedAt || chunk.tombstoneReason);
  EXPECT_EQ(chunk.span(), (VideoChunkSpan{kStart, 7, kStart, std::nullopt}));
}

TEST(VideoChunkTest, FileNamesFollowTheGrammar) {
  EXPECT_EQ(VideoChunk::fileName(3, 100), "screen-3-100.mov");
  EXPECT_EQ(VideoChunk::fileName(std::nullopt, kStart), "screen-x-1700000000000000000.mov");
  EXPECT_EQ(VideoChunk::fileName(-2, 5), "screen--2-5.mov");
}

TEST(VideoChunkIndexTest, RollsAtExactlyTheMaximumLength) {
  EXPECT_TRUE(VideoChunkIndex::shouldRoll(100, 400, 300));
  EXPECT_FALSE(VideoChunkIndex::shouldRoll(100, 399, 300));
  EXPECT_TRUE(VideoChunkIndex::shouldRoll(std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(), 300));
}

TEST(VideoChunkIndexTest, CoveringPicksTheLatestSpanOfTheSameDisplay) {
  const std::vector<VideoChunkSpan> spans = {
      {1, 1, 100, 200},
      {2, 1, 150, std::nullopt},
      {3, std::nullopt, 120, 300},
      {4, 2, 100, 500},
      {5, 1, 150, 400},  // same start as 2: the earlier in the list wins
  };
  struct Case {
    std::optional<int64_t> display;
    int64_t t;
    std::optional<int64_t> expectedId;
  };
  const Case cases[] = {
      {1, 99, std::nullopt}, {1, 100, 1},   {1, 149, 1},          {1, 150, 2},           {1, 1'000'000, 2},
      {std::nullopt, 120, 3}, {std::nullopt, 300, 3}, {std::nullopt, 301, std::nullopt}, {std::nullopt, 110, std::nullopt},
      {2, 500, 4},           {2, 501, std::nullopt}, {9, 150, std::nullopt},
  };
  for (const Case& c : cases) {
    const auto found = VideoChunkIndex::covering(spans, c.display, c.t);
    EXPECT_EQ(found ? std::optional<int64_t>(found->id) : std::nullopt, c.expectedId)
        << "display " << (c.display ? std::to_string(*c.display) : "-") << " t " << c.t;
  }
  EXPECT_FALSE(VideoChunkIndex::covering({}, 1, 100));
}

class VideoChunkStoreTest : public ::testing::Test {
 protected:
  void SetUp() override { pool = OrlumeStore::openWriter(dir / OrlumeStore::databaseFilename, std::nullopt); }

  std::vector<VideoChunk> rows() {
    return pool->read([](DatabaseConnection& c) { return VideoChunk::fetchAll(c); });
  }

  TemporaryDirectory dir;
  std::shared_ptr<DatabasePool> pool;
};

TEST_F(VideoChunkStoreTest, RowsRoundTripEveryColumn) {
  VideoChunk chunk(instant(kStart), std::nullopt, "video/screen-x-1.mov.enc");
  chunk.endedWallclock = kStart + 1'999'999;
  chunk.durationMs = 1;
  chunk.frameCount = 3;
  chunk.dedupedCount = 4;
  chunk.deletedAt = kStart + 5;
  chunk.tombstoneReason = "retention_budget";
  pool->write([&](DatabaseConnection& c) { chunk.insert(c); });
  EXPECT_EQ(rows(), std::vector<VideoChunk>{chunk});
  EXPECT_THROW(pool->write([&](DatabaseConnection& c) { chunk.insert(c); }), DatabaseError);
}

TEST_F(VideoChunkStoreTest, DecodingRequiresTheNotNullColumns) {
  pool->write([](DatabaseConnection& c) {
    c.executeScript("INSERT INTO video_chunk (id, captured_monotonic, captured_wallclock, tz_offset, boot_session, "
                    "file_path) VALUES (1, 0, 1, 0, 0, 'video/a.mov')");
  });
  const auto row = pool->read([](DatabaseConnection& c) {
    Statement s = c.prepare("SELECT id, NULL AS display_id, captured_monotonic, captured_wallclock, tz_offset, "
                            "boot_session, frame_count, deduped_count, NULL AS file_path FROM video_chunk");
    EXPECT_TRUE(s.step());
    EXPECT_THROW(VideoChunk::fromRow(s), DatabaseError);
    return VideoChunk::fetchOne(c, 1);
  });
  ASSERT_TRUE(row);
  EXPECT_FALSE(row->displayId || row->endedWallclock || row->durationMs);
}

TEST_F(VideoChunkStoreTest, SinkInsertsThenReplacesTheRowOfTheSameId) {
  DatabaseVideoChunkSink sink(pool);
  VideoChunk opened(instant(kStart), 2, "video/screen-2-1700000000000000000.mov");
  sink.persist(opened);
  EXPECT_EQ(rows(), std::vector<VideoChunk>{opened});

  VideoChunk closed = opened;
  closed.endedWallclock = kStart + 1'500'000'000;
  closed.durationMs = 1500;
  closed.frameCount = 2;
  closed.dedupedCount = 1;
  closed.filePath += ".enc";
  sink.persist(closed);
  EXPECT_EQ(rows(), std::vector<VideoChunk>{closed});

  const VideoChunk other(instant(kStart + 1), 2, "video/other.mov");
  sink.persist(other);
  EXPECT_EQ(rows().size(), 2u);
}

TEST_F(VideoChunkStoreTest, ClosingAChunkDoesNotResurrectARowThatRetentionRemoved) {
  DatabaseVideoChunkSink sink(pool);
  VideoChunk chunk(instant(kStart), 2, "video/screen-2-1700000000000000000.mov");
  sink.persist(chunk);
  pool->write([](DatabaseConnection& c) {
    c.execute("UPDATE video_chunk SET deleted_at = 9, tombstone_reason = 'retention_budget'");
  });
  chunk.frameCount = 5;
  chunk.endedWallclock = kStart + 10;
  chunk.durationMs = 0;
  sink.persist(chunk);
  const VideoChunk stored = rows().at(0);
  EXPECT_EQ(stored.frameCount, 5);
  EXPECT_EQ(stored.deletedAt, 9);
  EXPECT_EQ(stored.tombstoneReason, "retention_budget");
}

TEST_F(VideoChunkStoreTest, SinkSwallowsDatabaseFailures) {
  pool->write([](DatabaseConnection& c) { c.executeScript("DROP TABLE video_chunk"); });
  DatabaseVideoChunkSink sink(pool);
  EXPECT_NO_THROW(sink.persist(VideoChunk(instant(kStart), 1, "video/a.mov")));
}

}  // namespace
}  // namespace orlume
