#include "OrlumeCore/Storage/FullTextIndexMerger.hpp"

#include <gtest/gtest.h>

#include <tuple>

#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/SplitFullTextIndexes.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume {
namespace {

using testing::fullTextSegments;

struct FullTextIndexMergerFixture : ::testing::Test {
  testing::TemporaryDirectory dir;
  std::shared_ptr<DatabasePool> pool = OrlumeStore::openWriter(dir / OrlumeStore::databaseFilename, std::nullopt);

  void SetUp() override { testing::writeSplitIndexes(*pool, 60); }

  // Every match of each query in both indexes: row, score and snippet, best first.
  std::vector<std::tuple<int64_t, double, std::string>> answers() {
    std::vector<std::tuple<int64_t, double, std::string>> found;
    for (const std::string index : {"ocr_fts", "transcript_fts"}) {
      for (const char* query : {"common", "\"ledger\" \"invoice\"", "violet", "row3", "meet*", "absent"}) {
        pool->read([&](DatabaseConnection& c) {
          c.forEach(
              "SELECT rowid, bm25(" + index + "), snippet(" + index + ", 0, '«', '»', '…', 12) FROM " + index +
                  " WHERE " + index + " MATCH ? ORDER BY rank, rowid",
              [&](Statement& row) {
                found.emplace_back(row.get<int64_t>(0), row.get<double>(1), row.get<std::string>(2));
              },
              std::string(query));
        });
      }
    }
    return found;
  }
};

TEST_F(FullTextIndexMergerFixture, MergesInBoundedStepsIntoOneSegmentWithTheSameAnswers) {
  ASSERT_GT(fullTextSegments(*pool, "ocr_fts"), 1);
  ASSERT_GT(fullTextSegments(*pool, "transcript_fts"), 1);
  const auto before = answers();
  ASSERT_FALSE(before.empty());

  const FullTextIndexMerger merger(pool, 1);
  int passes = 0;
  int64_t steps = 0;
  for (FullTextIndexMerger::Pass pass; !pass.merged && passes < 1000; ++passes) {
    pass = merger.run(1);
    EXPECT_LE(pass.steps, 1);
    steps += pass.steps;
  }
  // Both indexes took steps, one pass each at most.
  EXPECT_GE(steps, 2);
  EXPECT_EQ(passes, steps + 1) << steps;
  EXPECT_EQ(fullTextSegments(*pool, "ocr_fts"), 1);
  EXPECT_EQ(fullTextSegments(*pool, "transcript_fts"), 1);
  EXPECT_EQ(answers(), before);

  // Merged indexes need no more work, and an empty index (the summaries') none at all.
  const FullTextIndexMerger::Pass again = merger.run(100);
  EXPECT_EQ(again.steps, 0);
  EXPECT_TRUE(again.merged);
}

TEST_F(FullTextIndexMergerFixture, NoStepsAllowedOrAStopRequestedMergesNothing) {
  const int64_t segments = fullTextSegments(*pool, "ocr_fts");
  std::stop_source stopped;
  stopped.request_stop();
  const FullTextIndexMerger merger(pool);
  for (const auto& [maxSteps, stop] : {std::pair{int64_t{0}, std::stop_token{}}, std::pair{int64_t{5}, stopped.get_token()}}) {
    const FullTextIndexMerger::Pass pass = merger.run(maxSteps, stop);
    EXPECT_EQ(pass.steps, 0);
    EXPECT_FALSE(pass.merged);
  }
  EXPECT_EQ(fullTextSegments(*pool, "ocr_fts"), segments);
}

TEST_F(FullTextIndexMergerFixture, WritesAfterAMergeAreFoundAndMergedAgain) {
  const FullTextIndexMerger merger(pool);
  ASSERT_TRUE(merger.run(1000).merged);
  pool->write([](DatabaseConnection& c) { testing::insertScreenText(c, 500, "afterwards violet", 1); });
  pool->write([](DatabaseConnection& c) { testing::insertScreenText(c, 501, "afterwards again", 2); });
  EXPECT_GT(fullTextSegments(*pool, "ocr_fts"), 1);
  const FullTextIndexMerger::Pass pass = merger.run(1000);
  EXPECT_GT(pass.steps, 0);
  EXPECT_TRUE(pass.merged);
  EXPECT_EQ(fullTextSegments(*pool, "ocr_fts"), 1);
  EXPECT_EQ(pool->read([](DatabaseConnection& c) {
              return c.scalar<int64_t>("SELECT count(*) FROM ocr_fts WHERE ocr_fts MATCH 'afterwards'").value_or(0);
            }),
            2);
}

}  // namespace
}  // namespace orlume
