#include "OrlumeCore/Jobs/JobQueue.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "OrlumeCore/Storage/DatabaseError.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/FakeClock.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume {
namespace {

using testing::FakeClock;
using Kind = JobQueue::EnqueueResult::Kind;
constexpr int64_t kSecond = 1'000'000'000;

class JobQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db = OrlumeStore::openWriter(dir / "orlume.sqlite", std::nullopt);
    queue = std::make_unique<JobQueue>(db, JobQueue::Config::defaults(), clock.function());
  }

  Job row(int64_t id) {
    return *db->read([&](DatabaseConnection& c) { return Job::fetchOne(c, id); });
  }
  int64_t enqueue(const std::string& type = "ocr", std::optional<std::string> key = std::nullopt,
                  int64_t priority = 0, int64_t maxAttempts = 5) {
    const auto result = queue->enqueue(type, "42", priority, maxAttempts, key);
    EXPECT_EQ(result.kind, Kind::enqueued);
    return result.id;
  }

  testing::TemporaryDirectory dir;
  FakeClock clock;
  std::shared_ptr<DatabasePool> db;
  std::unique_ptr<JobQueue> queue;
};

TEST(JobRecord, StateWordsAndUnknownStateReadsPending) {
  for (const auto state : allJobStates()) EXPECT_EQ(jobStateFromString(toString(state)), state);
  EXPECT_FALSE(jobStateFromString("Pending"));
  Job job;
  job.state = "exploded";
  EXPECT_EQ(job.jobState(), JobState::pending);
  job.state = "parked";
  EXPECT_EQ(job.jobState(), JobState::parked);
}

TEST_F(JobQueueTest, EnqueueWritesAFreshPendingRow) {
  const int64_t id = enqueue("transcription", "transcribe-7", 3, 4);
  const Job job = row(id);
  EXPECT_EQ(job.type, "transcription");
  EXPECT_EQ(job.payload, "42");
  EXPECT_EQ(job.state, "pending");
  EXPECT_EQ(job.priority, 3);
  EXPECT_EQ(job.maxAttempts, 4);
  EXPECT_EQ(job.attempts, 0);
  EXPECT_EQ(job.availableAt, clock.now());
  EXPECT_EQ(job.enqueuedAt, clock.now());
  EXPECT_EQ(job.updatedAt, clock.now());
  EXPECT_EQ(job.idempotencyKey, "transcribe-7");
  EXPECT_FALSE(job.leaseExpiresAt || job.claimToken || job.lastError);
}

TEST_F(JobQueueTest, IdempotentEnqueueByKey) {
  const int64_t id = enqueue("ocr", "ocr:1");
  EXPECT_EQ(queue->enqueue("ocr", "other", 9, 9, "ocr:1"), JobQueue::EnqueueResult::deduplicated(id));
  ASSERT_TRUE(queue->claim("ocr", std::nullopt));
  EXPECT_EQ(queue->enqueue("ocr", "other", 9, 9, "ocr:1"), JobQueue::EnqueueResult::deduplicated(id));

  // A finished job with the key goes back to pending, keeping its own values.
  queue->complete(id);
  clock.advance(5 * kSecond);
  EXPECT_EQ(queue->enqueue("ocr", "other", 9, 9, "ocr:1"), JobQueue::EnqueueResult::enqueued(id));
  Job job = row(id);
  EXPECT_EQ(job.state, "pending");
  EXPECT_EQ(job.payload, "42");
  EXPECT_EQ(job.priority, 0);
  EXPECT_EQ(job.attempts, 0);
  EXPECT_EQ(job.availableAt, clock.now());
  EXPECT_FALSE(job.lastError);

  // So does a parked one and a row whose state is not a known word.
  db->write([&](DatabaseConnection& c) { c.execute("UPDATE job SET state = 'weird', last_error = 'x' WHERE id = ?", id); });
  EXPECT_EQ(queue->enqueue("ocr", std::nullopt, 0, 5, "ocr:1").kind, Kind::enqueued);
  EXPECT_EQ(row(id).state, "pending");
  EXPECT_EQ(queue->stats().pending, 1);
}

TEST_F(JobQueueTest, BackPressureCountsPendingRowsOnly) {
  JobQueue small(db, JobQueue::Config{30 * kSecond, 3, kSecond, 300 * kSecond, 60 * kSecond}, clock.function());
  small.enqueue("a", std::nullopt, 0, 5, "k1");
  small.enqueue("a", std::nullopt, 0, 5, std::nullopt);
  EXPECT_EQ(small.enqueue("a", std::nullopt, 0, 5, std::nullopt).kind, Kind::enqueued);  // 2 pending -> accepted
  EXPECT_EQ(small.enqueue("a", std::nullopt, 0, 5, std::nullopt), JobQueue::EnqueueResult::rejectedBackpressure());
  // An existing key is still answered while the queue is full.
  EXPECT_EQ(small.enqueue("a", std::nullopt, 0, 5, "k1").kind, Kind::deduplicated);
  // Running, done and parked rows do not count.
  const auto claimed = small.claim("w", std::nullopt);
  ASSERT_TRUE(claimed);
  EXPECT_EQ(small.enqueue("a", std::nullopt, 0, 5, std::nullopt).kind, Kind::enqueued);
  EXPECT_EQ(small.stats(), (JobQueue::Stats{3, 1, 0, 0, 3}));
}

TEST_F(JobQueueTest, ClaimPicksHighestPriorityThenLowestIdAmongGivenTypes) {
  const int64_t low = enqueue("ocr", std::nullopt, 0);
  const int64_t high = enqueue("ocr", std::nullopt, 1);
  const int64_t other = enqueue("embedding", std::nullopt, 5);
  EXPECT_FALSE(queue->claim("w", std::vector<std::string>{}));

  auto first = queue->claim("w", std::vector<std::string>{"ocr", "transcription"});
  ASSERT_TRUE(first);
  EXPECT_EQ(first->id, high);
  EXPECT_EQ(first->state, "running");
  EXPECT_EQ(first->attempts, 1);
  EXPECT_EQ(first->leaseExpiresAt, clock.now() + 30 * kSecond);
  ASSERT_TRUE(first->claimToken);
  EXPECT_EQ(first->claimToken->rfind("w#", 0), 0u);
  EXPECT_EQ(queue->claim("w", std::vector<std::string>{"ocr"})->id, low);
  EXPECT_FALSE(queue->claim("w", std::vector<std::string>{"ocr"}));
  EXPECT_EQ(queue->claim("w", std::nullopt)->id, other);
}

TEST_F(JobQueueTest, ClaimByKeyTakesOnlyThatJobAndOnlyWhenClaimable) {
  const int64_t older = enqueue("ocr", "ocr:1", 9);
  const int64_t mine = enqueue("ocr", "ocr:2");
  EXPECT_FALSE(queue->claimKey("w", "ocr:3"));

  const auto claimed = queue->claimKey("w", "ocr:2");
  ASSERT_TRUE(claimed);
  EXPECT_EQ(claimed->id, mine);
  EXPECT_EQ(claimed->attempts, 1);
  EXPECT_EQ(claimed->claimToken->rfind("w#", 0), 0u);
  EXPECT_FALSE(queue->claimKey("w", "ocr:2"));  // leased
  EXPECT_EQ(row(older).state, "pending");       // the higher priority was not taken

  ASSERT_TRUE(queue->fail(mine, "boom", claimed->claimToken).applied);
  EXPECT_FALSE(queue->claimKey("w", "ocr:2"));  // waiting out its back-off
  clock.advance(kSecond);
  EXPECT_TRUE(queue->claimKey("w", "ocr:2"));
}

TEST_F(JobQueueTest, AvailabilityAndLeaseExpiryAreInclusiveOfNow) {
  const int64_t id = enqueue();
  db->write([&](DatabaseConnection& c) { c.execute("UPDATE job SET available_at = ? WHERE id = ?", clock.now() + 1, id); });
  EXPECT_FALSE(queue->claim("w", std::nullopt));
  clock.advance(1);
  const auto first = queue->claim("first", std::nullopt);
  ASSERT_TRUE(first);

  clock.advance(30 * kSecond - 1);
  EXPECT_FALSE(queue->claim("second", std::nullopt));  // lease still live
  EXPECT_EQ(queue->stats().claimableNow, 0);           // running rows never count as claimable
  clock.advance(1);                                    // lease ends exactly now
  const auto second = queue->claim("second", std::nullopt);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->id, id);
  EXPECT_EQ(second->attempts, 2);
  EXPECT_EQ(second->claimToken->rfind("second#", 0), 0u);
}

TEST_F(JobQueueTest, FailuresBackOffExponentiallyThenPark) {
  const int64_t id = enqueue();
  const std::vector<int64_t> expectedDelays = {1, 2, 4, 8};
  for (size_t attempt = 0; attempt < expectedDelays.size(); ++attempt) {
    const auto job = queue->claim("w", std::nullopt);
    ASSERT_TRUE(job);
    EXPECT_EQ(queue->fail(id, "boom", job->claimToken), (JobQueue::FailResult{false, true}));
    const Job after = row(id);
    EXPECT_EQ(after.state, "pending");
    EXPECT_EQ(after.availableAt, clock.now() + expectedDelays[attempt] * kSecond) << attempt;
    EXPECT_EQ(after.lastError, "boom");
    EXPECT_FALSE(after.claimToken || after.leaseExpiresAt);
    clock.set(after.availableAt);
  }
  const auto last = queue->claim("w", std::nullopt);
  ASSERT_TRUE(last);
  const int64_t availableBefore = row(id).availableAt;
  EXPECT_EQ(queue->fail(id, "final", last->claimToken), (JobQueue::FailResult{true, true}));
  const Job parked = row(id);
  EXPECT_EQ(parked.state, "parked");
  EXPECT_EQ(parked.attempts, 5);
  EXPECT_EQ(parked.availableAt, availableBefore);
  EXPECT_FALSE(queue->claim("w", std::nullopt));
  EXPECT_EQ(queue->fail(999, "nothing"), JobQueue::FailResult{});
}

TEST_F(JobQueueTest, BackoffTable) {
  const std::vector<std::pair<int64_t, int64_t>> cases = {
      {-3, 1}, {0, 1}, {1, 1}, {2, 2}, {3, 4}, {9, 256}, {10, 300}, {40, 300}, {62, 300}, {63, 300}, {1000, 300}};
  for (const auto& [attempt, seconds] : cases) EXPECT_EQ(queue->backoff(attempt), seconds * kSecond) << attempt;
  JobQueue huge(db, JobQueue::Config{kSecond, 10, INT64_MAX / 4, INT64_MAX, kSecond}, clock.function());
  EXPECT_EQ(huge.backoff(5), INT64_MAX);  // overflow falls back to the cap
}

TEST_F(JobQueueTest, PostponementGivesTheAttemptBackAndNeverParks) {
  const int64_t id = enqueue("transcription", std::nullopt, 0, 2);
  for (int i = 0; i < 6; ++i) {
    const auto job = queue->claim("w", std::nullopt);
    ASSERT_TRUE(job);
    EXPECT_TRUE(queue->postpone(id, "governorPostponed", job->claimToken));
    const Job after = row(id);
    EXPECT_EQ(after.attempts, 0);
    EXPECT_EQ(after.state, "pending");
    EXPECT_EQ(after.availableAt, clock.now() + 60 * kSecond);
    clock.set(after.availableAt);
  }
  EXPECT_EQ(row(id).lastError, "governorPostponed");
}

TEST_F(JobQueueTest, ReportsFromALostLeaseChangeNothing) {
  const int64_t id = enqueue();
  const auto stale = queue->claim("w", std::nullopt);
  clock.advance(31 * kSecond);
  const auto current = queue->claim("w", std::nullopt);  // same worker name, new claim
  ASSERT_TRUE(stale && current);
  EXPECT_NE(stale->claimToken, current->claimToken);

  EXPECT_FALSE(queue->complete(id, stale->claimToken));
  EXPECT_EQ(queue->fail(id, "late", stale->claimToken), JobQueue::FailResult{});
  EXPECT_FALSE(queue->postpone(id, "late", stale->claimToken));
  EXPECT_EQ(row(id).state, "running");
  EXPECT_EQ(row(id).claimToken, current->claimToken);

  EXPECT_TRUE(queue->complete(id, current->claimToken));
  // A report after completion, from either claim, cannot reopen the job.
  EXPECT_EQ(queue->fail(id, "late", current->claimToken), JobQueue::FailResult{});
  EXPECT_EQ(row(id).state, "done");
  EXPECT_FALSE(row(id).lastError);
}

TEST_F(JobQueueTest, ReviveParkedMatchesErrorTextCaseInsensitively) {
  auto park = [&](const std::optional<std::string>& error) {
    const int64_t id = enqueue("scene_classification", std::nullopt, 0, 1);
    queue->claim("w", std::nullopt);
    queue->fail(id, error.value_or(""));
    if (!error) db->write([&](DatabaseConnection& c) { c.execute("UPDATE job SET last_error = NULL WHERE id = ?", id); });
    return id;
  };
  const int64_t governor = park("GovernorPostponed");
  const int64_t handler = park("no handler for type 'x'");
  const int64_t nullError = park(std::nullopt);
  EXPECT_EQ(queue->reviveParked("governorpostponed"), 1);
  EXPECT_EQ(row(governor).state, "pending");
  EXPECT_EQ(row(governor).attempts, 0);
  EXPECT_FALSE(row(governor).lastError);
  EXPECT_EQ(row(handler).state, "parked");
  EXPECT_EQ(queue->reviveParked("no handler for type"), 1);
  EXPECT_EQ(queue->reviveParked(""), 0);
  EXPECT_EQ(row(nullError).state, "parked");
}

TEST_F(JobQueueTest, StatsCountEachState) {
  EXPECT_EQ(queue->stats(), JobQueue::Stats{});
  const int64_t a = enqueue();
  enqueue();
  const int64_t later = enqueue();
  db->write([&](DatabaseConnection& c) { c.execute("UPDATE job SET available_at = ? WHERE id = ?", clock.now() + kSecond, later); });
  queue->complete(a);
  const int64_t parked = enqueue("x", std::nullopt, 0, 1);
  db->write([&](DatabaseConnection& c) { c.execute("UPDATE job SET state = 'parked' WHERE id = ?", parked); });
  const auto running = queue->claim("w", std::nullopt);
  ASSERT_TRUE(running);
  EXPECT_EQ(queue->stats(), (JobQueue::Stats{1, 1, 1, 1, 0}));
}

TEST_F(JobQueueTest, DuplicateKeyInsertedDirectlyIsRefusedByTheDatabase) {
  enqueue("ocr", "ocr:9");
  Job duplicate;
  duplicate.type = "ocr";
  duplicate.idempotencyKey = "ocr:9";
  EXPECT_THROW(db->write([&](DatabaseConnection& c) { duplicate.insert(c); }), DatabaseError);
  EXPECT_EQ(queue->stats().pending, 1);

  Job fresh;
  fresh.type = "noop";
  db->write([&](DatabaseConnection& c) { fresh.insert(c); });
  ASSERT_TRUE(fresh.id);
  EXPECT_EQ(row(*fresh.id), fresh);
}

TEST_F(JobQueueTest, SweepEnqueueReportsWhatHappenedToTheKeyAndLeavesParkedJobsAlone) {
  using Outcome = JobQueue::SweepOutcome;
  EXPECT_EQ(queue->enqueueFromSweep("t", "p", 0, 1, "k", false), Outcome::added);
  EXPECT_EQ(queue->enqueueFromSweep("t", "p", 0, 1, "k", false), Outcome::alreadyQueued);
  const auto job = queue->claim("w", std::nullopt);
  ASSERT_TRUE(job);
  queue->fail(*job->id, "boom", job->claimToken);
  using Keys = std::vector<std::pair<std::string, JobState>>;
  EXPECT_EQ(queue->unfinishedKeys(""), (Keys{{"k", JobState::parked}}));
  EXPECT_TRUE(queue->unfinishedKeys("x").empty());
  EXPECT_EQ(queue->enqueueFromSweep("t", "p", 0, 1, "k2", false), Outcome::added);
  EXPECT_EQ(queue->unfinishedKeys("k2"), (Keys{{"k2", JobState::pending}}));
  EXPECT_EQ(queue->enqueueFromSweep("t", "p", 0, 1, "k", false), Outcome::leftParked);
  EXPECT_EQ(queue->stats().parked, 1);
  EXPECT_EQ(queue->enqueueFromSweep("t", "p", 0, 1, "k", true), Outcome::revived);
  EXPECT_EQ(queue->stats().pending, 2);  // k and k2
  const auto again = queue->claim("w", std::nullopt);
  queue->complete(*again->id, again->claimToken);
  EXPECT_EQ(queue->enqueueFromSweep("t", "p", 0, 1, "k", false), Outcome::revived);
  // The ordinary enqueue still revives a parked job as enqueued.
  const auto third = queue->claim("w", std::nullopt);
  queue->fail(*third->id, "boom", third->claimToken);
  EXPECT_EQ(queue->enqueue("t", "p", 0, 1, "k").kind, JobQueue::EnqueueResult::Kind::enqueued);
}

TEST_F(JobQueueTest, BatchClaimTakesJobsInSingleClaimOrderEachUnderATokenOfItsOwn) {
  const int64_t low = enqueue("ocr", std::nullopt, 0);
  const int64_t high = enqueue("ocr", std::nullopt, 2);
  const int64_t lowToo = enqueue("ocr", std::nullopt, 0);
  enqueue("embedding", std::nullopt, 9);
  EXPECT_TRUE(queue->claimBatch("w", std::vector<std::string>{"ocr"}, 0).empty());
  EXPECT_TRUE(queue->claimBatch("w", std::vector<std::string>{}, 5).empty());

  const std::vector<Job> claimed = queue->claimBatch("w", std::vector<std::string>{"ocr"}, 5);
  ASSERT_EQ(claimed.size(), 3u);  // fewer than asked: no other ocr job is claimable
  std::set<std::string> tokens;
  for (size_t i = 0; i < claimed.size(); ++i) {
    EXPECT_EQ(claimed[i].id, (std::vector<int64_t>{high, low, lowToo})[i]);
    EXPECT_EQ(claimed[i].state, "running");
    EXPECT_EQ(claimed[i].attempts, 1);
    EXPECT_EQ(claimed[i].leaseExpiresAt, clock.now() + 30 * kSecond);
    EXPECT_EQ(claimed[i].claimToken->rfind("w#", 0), 0u);
    tokens.insert(*claimed[i].claimToken);
    EXPECT_EQ(row(*claimed[i].id), claimed[i]);
  }
  EXPECT_EQ(tokens.size(), 3u);

  // Their completions go together; a report from a claim that lost its lease changes nothing.
  const std::vector<bool> changed = queue->completeBatch(
      {{high, claimed[0].claimToken}, {low, std::string("w#stale")}, {lowToo, std::nullopt}});
  EXPECT_EQ(changed, (std::vector<bool>{true, false, true}));
  EXPECT_EQ(row(high).state, "done");
  EXPECT_EQ(row(low).state, "running");
  EXPECT_EQ(row(lowToo).state, "done");
}

TEST_F(JobQueueTest, SweepBatchReportsEachRowAndKeepsTheRowsBeforeAFailure) {
  using Outcome = JobQueue::SweepOutcome;
  queue->enqueueFromSweep("t", "p", 0, 1, "queued", false);
  queue->enqueueFromSweep("t", "p", 0, 1, "parked", false);
  const auto job = queue->claimBatch("w", std::nullopt, 2);
  ASSERT_EQ(job.size(), 2u);
  queue->complete(*job[0].id, job[0].claimToken);
  queue->fail(*job[1].id, "boom", job[1].claimToken);
  queue->enqueueFromSweep("t", "p", 0, 1, "queued", false);

  const auto swept = [](const std::string& key) { return JobQueue::SweptJob{"t", "p", 0, 1, key}; };
  EXPECT_EQ(queue->enqueueFromSweep({swept("new"), swept("queued"), swept("parked"), swept("new")}, false),
            (std::vector<Outcome>{Outcome::added, Outcome::alreadyQueued, Outcome::leftParked, Outcome::alreadyQueued}));
  EXPECT_TRUE(queue->enqueueFromSweep({}, false).empty());

  // The third row cannot be written: the two before it stay enqueued, the error is passed on.
  db->write([](DatabaseConnection& c) {
    c.executeScript(
        "CREATE TEMP TRIGGER refuse BEFORE INSERT ON job WHEN new.idempotency_key = 'refused' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  });
  EXPECT_THROW(queue->enqueueFromSweep({swept("a"), swept("parked"), swept("refused"), swept("b")}, true),
               DatabaseError);
  using Keys = std::vector<std::pair<std::string, JobState>>;
  Keys keys = queue->unfinishedKeys("");
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(keys, (Keys{{"a", JobState::pending}, {"new", JobState::pending}, {"parked", JobState::pending},
                        {"queued", JobState::pending}}));
}

TEST_F(JobQueueTest, NextDueIsTheSoonestBackOffOrLeaseEndOfTheTypesAsked) {
  const int64_t start = clock.now();
  EXPECT_EQ(queue->nextDueAt({"ocr"}), std::nullopt);  // no job at all

  // A failed job waits out its back-off (1 s after the first attempt).
  enqueue("ocr");
  const auto failing = queue->claim("w", std::vector<std::string>{"ocr"});
  ASSERT_TRUE(failing);
  clock.advance(kSecond);
  queue->fail(*failing->id, "busy", failing->claimToken);
  // A job of another type leased now; its lease (30 s) runs out later still.
  enqueue("transcription");
  const auto leased = queue->claim("w", std::vector<std::string>{"transcription"});
  ASSERT_TRUE(leased);
  // Done and parked jobs never come due.
  const int64_t done = enqueue("scene");
  queue->complete(done);
  enqueue("scene", std::nullopt, 0, 1);
  const auto lastAttempt = queue->claim("w", std::vector<std::string>{"scene"});
  ASSERT_TRUE(lastAttempt);
  ASSERT_TRUE(queue->fail(*lastAttempt->id, "broken", lastAttempt->claimToken).parked);

  struct Case {
    const char* name;
    std::vector<std::string> types;
    std::optional<int64_t> expected;
  };
  const Case cases[] = {
      {"a back-off", {"ocr"}, start + 2 * kSecond},
      {"a lease", {"transcription"}, start + kSecond + JobQueue::Config::defaults().leaseDuration},
      {"the sooner of both", {"transcription", "ocr"}, start + 2 * kSecond},
      {"done and parked jobs", {"scene"}, std::nullopt},
      {"a type without jobs", {"embedding"}, std::nullopt},
      {"no types", {}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(queue->nextDueAt(c.types), c.expected);
  }

  // A job claimable now is due now (or earlier).
  enqueue("ocr");
  EXPECT_LE(*queue->nextDueAt({"ocr"}), clock.now());
}

}  // namespace
}  // namespace orlume
