#include "OrlumeCore/Summaries/ConsolidationEnqueuer.hpp"

#include <gtest/gtest.h>

#include "OrlumeCore/Summaries/ConsolidationPayload.hpp"
#include "OrlumeCore/Summaries/SummaryStore.hpp"
#include "Support/FakeClock.hpp"
#include "SummariesFixture.hpp"

namespace orlume {
namespace {

using testing::calendarIn;
using testing::kDay;
using testing::kDayStart;
using testing::kHour;

// Sweeps run on Saturday 2025-03-15 at 10:00 UTC: yesterday is 2025-03-14, last week 2025-W10
// (Monday 2025-03-03); the week of the 14th is not complete yet.
constexpr int64_t kNow = kDayStart + kDay + 10 * kHour;
constexpr int64_t kW10 = kDayStart - 11 * kDay;

class ConsolidationEnqueuerTest : public ::testing::Test {
 protected:
  testing::SummariesFixture fixture;
  testing::FakeClock clock{kNow};
  testing::FakeClock storeClock{kNow};
  std::shared_ptr<JobQueue> queue = std::make_shared<JobQueue>(fixture.db());
  SummaryStore store{fixture.db(), storeClock.function()};
  ConsolidationEnqueuer enqueuer{fixture.db(), queue, clock.function(), [] { return calendarIn("UTC"); }};

  std::vector<std::string> pendingKeys() {
    std::vector<std::string> keys;
    fixture.db()->read([&](DatabaseConnection& c) {
      c.forEach("SELECT idempotency_key FROM job WHERE state = 'pending' ORDER BY id",
                [&](Statement& r) { keys.push_back(r.get<std::string>(0)); });
    });
    return keys;
  }

  // A synthesized daily summary of the day starting at `start`, written at the store clock.
  int64_t writeDay(const std::string& key, int64_t start) {
    const int64_t id =
        store.upsertShell(SummaryPeriod::daily, key, start, start + kDay, 0, 1, 1.0, std::nullopt, {});
    store.markSynthesized(id, "Text of " + key, "m");
    return id;
  }

  void finishJobs() {
    fixture.db()->write([](DatabaseConnection& c) { c.execute("UPDATE job SET state = 'done'"); });
  }
};

TEST_F(ConsolidationEnqueuerTest, QueuesDaysWithMomentsAndNoRowOnceAndWeeksWithAWrittenDay) {
  fixture.addMoment(kDayStart + 9 * kHour);          // 2025-03-14
  fixture.addMoment(kDayStart - 2 * kDay + kHour);   // 2025-03-12, which gets a shell without text
  store.upsertShell(SummaryPeriod::daily, "2025-03-12", kDayStart - 2 * kDay, kDayStart - kDay, 0, 0, std::nullopt,
                    std::nullopt, {});
  fixture.addMoment(kDayStart + kDay + kHour);       // today: never
  writeDay("2025-03-04", kW10 + kDay);               // a day of last week with text
  store.upsertShell(SummaryPeriod::daily, "2025-02-25", kW10 - 6 * kDay, kW10 - 5 * kDay, 0, 0, std::nullopt,
                    std::nullopt, {});  // W09 has only a day without text
  EXPECT_EQ(enqueuer.sweep(), 2);
  EXPECT_EQ(pendingKeys(), (std::vector<std::string>{"consolidate:daily:2025-03-14", "consolidate:weekly:2025-W10"}));
  EXPECT_EQ(enqueuer.sweep(), 0);

  const std::string payload = fixture.db()->read([](DatabaseConnection& c) {
    return *c.scalar<std::string>("SELECT payload FROM job ORDER BY id LIMIT 1");
  });
  EXPECT_EQ(ConsolidationPayload::decode(payload),
            (ConsolidationPayload{SummaryPeriod::daily, "2025-03-14", kDayStart, kDayStart + kDay, 0}));
  EXPECT_EQ(fixture.count("SELECT priority + 10 * max_attempts FROM job LIMIT 1"), 50);
}

TEST_F(ConsolidationEnqueuerTest, AFinishedJobThatLeftNoRowIsQueuedAgain) {
  fixture.addMoment(kDayStart + 9 * kHour);
  EXPECT_EQ(enqueuer.sweep(), 1);
  finishJobs();
  EXPECT_EQ(enqueuer.sweep(), 1);
}

TEST_F(ConsolidationEnqueuerTest, ADayWhoseInputsChangedAfterItWasWrittenIsRebuiltOnceTheySettle) {
  fixture.addScreen(kDayStart + 23 * kHour, "late screen text of the last minutes before midnight",
                    "org.example.editor", "notes.txt", std::nullopt);
  storeClock.set(kDayStart + kDay + kHour);
  writeDay("2025-03-14", kDayStart);
  // Still waiting for enrichment: left alone.
  EXPECT_EQ(enqueuer.sweep(), 0);
  fixture.db()->write([&](DatabaseConnection& c) {
    c.execute("UPDATE ocr_observation SET enriched_at = ?", kDayStart + kDay + 2 * kHour);
  });
  EXPECT_EQ(enqueuer.sweep(), 1);
  EXPECT_EQ(pendingKeys(), std::vector<std::string>{"consolidate:daily:2025-03-14"});
  EXPECT_EQ(fixture.summaryColumn<int64_t>("synthesized_at", "daily", "2025-03-14"), std::nullopt);
  EXPECT_EQ(fixture.summaryColumn<std::string>("summary", "daily", "2025-03-14"), "Text of 2025-03-14");
  // Written again after the change: nothing more to do.
  finishJobs();
  storeClock.set(kDayStart + kDay + 3 * kHour);
  writeDay("2025-03-14", kDayStart);
  EXPECT_EQ(enqueuer.sweep(), 0);
}

TEST_F(ConsolidationEnqueuerTest, ChangesThatCountAndWorkThatHoldsTheRebuildBack) {
  struct Case {
    const char* name;
    std::function<void(testing::SummariesFixture&)> setUp;
    int64_t sweepAt;
    int64_t expected;
  };
  const int64_t written = kDayStart + kDay + kHour;
  const int64_t later = written + kHour;
  const Case cases[] = {
      {"meeting reviewed later",
       [&](testing::SummariesFixture& f) { f.addMeeting({kDayStart + kHour, kDayStart + 2 * kHour, "T", "R", later}); },
       kNow, 1},
      {"dismissed meeting reviewed later",
       [&](testing::SummariesFixture& f) {
         f.addMeeting({kDayStart + kHour, kDayStart + 2 * kHour, "T", "R", later, "dismissed"});
       },
       kNow, 0},
      {"frame labelled later",
       [&](testing::SummariesFixture& f) {
         f.addMoment(kDayStart + kHour, "chunk#1", later);
         f.addScene(kDayStart + kHour, "code", later);
       },
       kNow, 1},
      {"frame labelled later, another still unlabelled",
       [&](testing::SummariesFixture& f) {
         f.addMoment(kDayStart + kHour, "chunk#1", later);
         f.addScene(kDayStart + kHour, "code", later);
         f.addMoment(kDayStart + 2 * kHour, "chunk#2");
       },
       later + 30 * 60'000'000'000LL, 0},
      {"unlabelled frame, but the last change is an hour old",
       [&](testing::SummariesFixture& f) {
         f.addMoment(kDayStart + kHour, "chunk#1", later);
         f.addScene(kDayStart + kHour, "code", later);
         f.addMoment(kDayStart + 2 * kHour, "chunk#2");
       },
       later + kHour, 1},
      {"everything older than the summary",
       [&](testing::SummariesFixture& f) {
         f.addScreen(kDayStart + kHour, "text enriched before the summary was written", "a", "t", written - 1);
       },
       kNow, 0},
  };
  for (const Case& c : cases) {
    testing::SummariesFixture f;
    c.setUp(f);
    testing::FakeClock storeAt{written};
    SummaryStore s(f.db(), storeAt.function());
    const int64_t id =
        s.upsertShell(SummaryPeriod::daily, "2025-03-14", kDayStart, kDayStart + kDay, 0, 1, 1.0, std::nullopt, {});
    s.markSynthesized(id, "Text", "m");
    testing::FakeClock sweepAt{c.sweepAt};
    ConsolidationEnqueuer e(f.db(), std::make_shared<JobQueue>(f.db()), sweepAt.function(),
                            [] { return calendarIn("UTC"); });
    EXPECT_EQ(e.sweep(), c.expected) << c.name;
  }
}

TEST_F(ConsolidationEnqueuerTest, AWeekIsRebuiltWhenOneOfItsDaysWasWrittenAfterIt) {
  writeDay("2025-03-04", kW10 + kDay);
  EXPECT_EQ(enqueuer.sweep(), 1);
  finishJobs();
  storeClock.set(kNow + 1);
  const int64_t week = store.upsertShell(SummaryPeriod::weekly, "2025-W10", kW10, kW10 + 7 * kDay, 0, 1, 1.0 / 7,
                                         std::nullopt, {});
  store.markSynthesized(week, "Week", "m");
  EXPECT_EQ(enqueuer.sweep(), 0);
  // A day is being written again: the week waits for it.
  store.clearSynthesis(SummaryPeriod::daily, "2025-03-04");
  EXPECT_EQ(enqueuer.sweep(), 0);
  storeClock.set(kNow + 2);
  writeDay("2025-03-04", kW10 + kDay);
  EXPECT_EQ(enqueuer.sweep(), 1);
  EXPECT_EQ(pendingKeys(), std::vector<std::string>{"consolidate:weekly:2025-W10"});
  EXPECT_EQ(fixture.summaryColumn<int64_t>("synthesized_at", "weekly", "2025-W10"), std::nullopt);
}

TEST_F(ConsolidationEnqueuerTest, AWeekWaitsForADayBeingWrittenEvenWhenAnotherOfItsDaysIsNewer) {
  writeDay("2025-03-04", kW10 + kDay);
  EXPECT_EQ(enqueuer.sweep(), 1);
  finishJobs();
  storeClock.set(kNow + 1);
  const int64_t week = store.upsertShell(SummaryPeriod::weekly, "2025-W10", kW10, kW10 + 7 * kDay, 0, 1, 1.0 / 7,
                                         std::nullopt, {});
  store.markSynthesized(week, "Week", "m");
  storeClock.set(kNow + 2);
  writeDay("2025-03-05", kW10 + 2 * kDay);  // written after the week
  // The 4th is being written again, its job on the way.
  const ConsolidationPayload day{SummaryPeriod::daily, "2025-03-04", kW10 + kDay, kW10 + 2 * kDay, 0};
  queue->enqueue(consolidationJobType, day.encoded(), ConsolidationEnqueuer::jobPriority,
                 ConsolidationEnqueuer::jobMaxAttempts, day.idempotencyKey());
  store.clearSynthesis(SummaryPeriod::daily, "2025-03-04");
  EXPECT_EQ(enqueuer.sweep(), 0);
  EXPECT_EQ(pendingKeys(), std::vector<std::string>{"consolidate:daily:2025-03-04"});
  EXPECT_EQ(fixture.summaryColumn<int64_t>("synthesized_at", "weekly", "2025-W10"), kNow + 1);
}

TEST_F(ConsolidationEnqueuerTest, ARebuildTheQueueRefusesLeavesTheDayWrittenUntilItIsTaken) {
  fixture.addScreen(kDayStart + 9 * kHour, "screen text enriched after the summary", "a", "t", kNow - kHour);
  storeClock.set(kNow - 2 * kHour);
  writeDay("2025-03-14", kDayStart);
  ConsolidationEnqueuer refused(fixture.db(), std::make_shared<JobQueue>(fixture.db(), JobQueue::Config{.maxPending = 0}),
                                clock.function(), [] { return calendarIn("UTC"); });
  EXPECT_EQ(refused.sweep(), 0);
  EXPECT_EQ(fixture.summaryColumn<int64_t>("synthesized_at", "daily", "2025-03-14"), kNow - 2 * kHour);
  EXPECT_TRUE(pendingKeys().empty());
  // Asked again with room in the queue: taken, and only then cleared.
  EXPECT_EQ(enqueuer.sweep(), 1);
  EXPECT_EQ(fixture.summaryColumn<int64_t>("synthesized_at", "daily", "2025-03-14"), std::nullopt);
}

TEST_F(ConsolidationEnqueuerTest, AClearedDayWhoseJobParkedOrFinishedWithoutWritingItIsQueuedAgain) {
  // Far beyond the lookback, reconsolidated: its row cleared, its job (without a key) parked.
  const int64_t start = kDayStart - 100 * kDay;
  writeDay("2024-12-04", start);
  store.clearSynthesis(SummaryPeriod::daily, "2024-12-04");
  const ConsolidationPayload payload{SummaryPeriod::daily, "2024-12-04", start, start + kDay, 0};
  queue->enqueue(consolidationJobType, payload.encoded(), 10, 5, std::nullopt);
  fixture.db()->write([](DatabaseConnection& c) { c.execute("UPDATE job SET state = 'parked', attempts = 5"); });

  EXPECT_EQ(enqueuer.sweep(), 1);
  EXPECT_EQ(pendingKeys(), std::vector<std::string>{"consolidate:daily:2024-12-04"});
  EXPECT_EQ(enqueuer.sweep(), 0);  // on its way
  finishJobs();                    // finished, yet the row is still cleared
  EXPECT_EQ(enqueuer.sweep(), 1);
  // Written at last: nothing more to do.
  finishJobs();
  writeDay("2024-12-04", start);
  EXPECT_EQ(enqueuer.sweep(), 0);
}

}  // namespace
}  // namespace orlume
