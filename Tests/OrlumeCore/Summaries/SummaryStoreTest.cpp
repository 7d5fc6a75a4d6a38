#include "OrlumeCore/Summaries/SummaryStore.hpp"

#include <gtest/gtest.h>

#include "OrlumeCore/Summaries/SummaryRetrieval.hpp"
#include "Support/FakeClock.hpp"
#include "SummariesFixture.hpp"

namespace orlume {
namespace {

using testing::kDay;
using testing::kDayStart;
using Source = SummaryCitation::SourceTable;

class SummaryStoreTest : public ::testing::Test {
 protected:
  testing::SummariesFixture fixture;
  testing::FakeClock clock{500};
  SummaryStore store{fixture.db(), clock.function()};
  SummaryRetrieval retrieval{fixture.db()};

  int64_t shell(const std::string& key, int64_t start, std::vector<SummaryCitation> citations = {},
                SummaryPeriod period = SummaryPeriod::daily) {
    return store.upsertShell(period, key, start, start + kDay, 0, static_cast<int64_t>(citations.size()), 0.5,
                             std::nullopt, citations);
  }
};

TEST_F(SummaryStoreTest, ARefreshedShellKeepsItsIdAndSynthesisButTakesTheNewWindowAndCitations) {
  const int64_t id = shell("2025-03-14", kDayStart, {SummaryCitation(Source::meeting, 1, kDayStart, 0)});
  store.markSynthesized(id, "The day.", "model-a");
  clock.set(600);
  store.markVerified(id);
  const int64_t again = store.upsertShell(SummaryPeriod::daily, "2025-03-14", kDayStart + 1, kDayStart + kDay, 60, 4,
                                          std::nullopt, "10:00–12:00",
                                          {SummaryCitation(Source::ocrObservation, 9, kDayStart + 5, 60)});
  EXPECT_EQ(again, id);
  const auto s = retrieval.summary(id);
  ASSERT_TRUE(s);
  EXPECT_EQ(s->startWallclock, kDayStart + 1);
  EXPECT_EQ(s->tzOffset, 60);
  EXPECT_EQ(s->inputCount, 4);
  EXPECT_EQ(s->coverageRatio, std::nullopt);
  EXPECT_EQ(s->gaps, "10:00–12:00");
  EXPECT_EQ(s->citations, (std::vector<SummaryCitation>{SummaryCitation(Source::ocrObservation, 9, kDayStart + 5, 60)}));
  EXPECT_EQ(s->text, "The day.");
  EXPECT_EQ(s->synthesizedAt, 500);
  EXPECT_EQ(s->synthesisModel, "model-a");
  EXPECT_EQ(s->verifiedAt, 600);
}

TEST_F(SummaryStoreTest, AShellOnATombstonedRowBringsItBackUnderItsOldId) {
  const int64_t id = shell("2025-03-14", kDayStart);
  fixture.db()->write([&](DatabaseConnection& c) { c.execute("UPDATE summary SET deleted_at = 1 WHERE id = ?", id); });
  EXPECT_EQ(retrieval.summary(id), std::nullopt);
  EXPECT_EQ(shell("2025-03-14", kDayStart), id);
  EXPECT_TRUE(retrieval.summary(id));
}

TEST_F(SummaryStoreTest, ARepeatedSourceIsCitedOnceAsItFirstAppears) {
  const int64_t id = shell("2025-03-14", kDayStart,
                           {SummaryCitation(Source::meeting, 1, kDayStart + 20, 0),
                            SummaryCitation(Source::meeting, 1, kDayStart + 10, 0),
                            SummaryCitation(Source::ocrObservation, 1, kDayStart + 30, 0)});
  EXPECT_EQ(retrieval.summary(id)->citations,
            (std::vector<SummaryCitation>{SummaryCitation(Source::meeting, 1, kDayStart + 20, 0),
                                          SummaryCitation(Source::ocrObservation, 1, kDayStart + 30, 0)}));
  EXPECT_TRUE(retrieval.summary(shell("2025-03-14", kDayStart))->citations.empty());
}

TEST_F(SummaryStoreTest, ClearingKeepsTextAndModelAndIgnoresUnknownKeys) {
  const int64_t id = shell("2025-03-14", kDayStart);
  store.markSynthesized(id, "Old text.", "model-a");
  store.markVerified(id);
  store.clearSynthesis(SummaryPeriod::daily, "2025-03-14");
  EXPECT_NO_THROW(store.clearSynthesis(SummaryPeriod::daily, "1999-01-01"));
  const auto s = retrieval.summary(id);
  EXPECT_EQ(s->text, "Old text.");
  EXPECT_EQ(s->synthesisModel, "model-a");
  EXPECT_EQ(s->synthesizedAt, std::nullopt);
  EXPECT_EQ(s->verifiedAt, std::nullopt);
}

TEST_F(SummaryStoreTest, ReadingSkipsUnknownCitationSourcesAndReadsOddPeriodsAsDaily) {
  const int64_t id = shell("2025-03-14", kDayStart, {SummaryCitation(Source::meeting, 1, kDayStart, 0)});
  fixture.db()->write([&](DatabaseConnection& c) {
    c.execute("INSERT INTO summary_citation (summary_id, source_table, source_id, captured_wallclock, tz_offset) "
              "VALUES (?, 'frame', 2, 0, 0)",
              id);
    c.execute("UPDATE summary SET period = 'monthly' WHERE id = ?", id);
  });
  const auto s = retrieval.summary(id);
  EXPECT_EQ(s->period, SummaryPeriod::daily);
  EXPECT_EQ(s->citations.size(), 1u);
}

TEST_F(SummaryStoreTest, WindowReadsReturnOverlapsOnlyNewestFirst) {
  const int64_t d13 = shell("2025-03-13", kDayStart - kDay);
  const int64_t d14 = shell("2025-03-14", kDayStart);
  const int64_t w11 = store.upsertShell(SummaryPeriod::weekly, "2025-W11", kDayStart - 4 * kDay,
                                        kDayStart + 3 * kDay, 0, 0, std::nullopt, std::nullopt, {});
  const auto ids = [](const std::vector<Summary>& list) {
    std::vector<int64_t> out;
    for (const Summary& s : list) out.push_back(s.id);
    return out;
  };
  struct Case {
    int64_t since;
    int64_t until;
    std::optional<SummaryPeriod> period;
    std::vector<int64_t> expected;
  };
  const Case cases[] = {
      // An end equal to `since` and a start equal to `until` do not overlap.
      {kDayStart, kDayStart + kDay, SummaryPeriod::daily, {d14}},
      {kDayStart, kDayStart, std::nullopt, {w11}},
      {kDayStart - 1, kDayStart - 1, std::nullopt, {d13, w11}},
      {kDayStart - kDay, kDayStart + kDay, SummaryPeriod::weekly, {w11}},
      {kDayStart - kDay, kDayStart + kDay, SummaryPeriod::daily, {d14, d13}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(ids(retrieval.summariesInWindow(c.since, c.until, c.period)), c.expected) << c.since << " " << c.until;
  }
  EXPECT_TRUE(retrieval.summariesForEntity(1).empty());
}

}  // namespace
}  // namespace orlume
