#include "OrlumeCore/Jobs/JobWorker.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <set>
#include <thread>

#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/FakeClock.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume {
namespace {

using Outcome = JobWorker::TickOutcome;
constexpr int64_t kSecond = 1'000'000'000;

struct TestError : std::runtime_error, PostponableJobError {
  TestError(std::string text, bool postpone) : std::runtime_error(std::move(text)), postpone_(postpone) {}
  bool isPostponement() const override { return postpone_; }
  bool postpone_;
};

// A handler whose behaviour a test sets per call.
class ScriptedHandler final : public JobHandler {
 public:
  std::function<void(const Job&)> onHandle = [](const Job&) {};
  std::vector<int64_t> handled;
  int64_t batch = 1;
  std::vector<size_t> batches;  // the size of each batch handed over
  void handle(const Job& job) override {
    handled.push_back(*job.id);
    onHandle(job);
  }
  int64_t batchSize() const override { return batch; }
  std::vector<std::exception_ptr> handleBatch(const std::vector<Job>& jobs) override {
    batches.push_back(jobs.size());
    return JobHandler::handleBatch(jobs);
  }
};

class JobWorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db = OrlumeStore::openWriter(dir / "orlume.sqlite", std::nullopt);
    queue = std::make_shared<JobQueue>(db, JobQueue::Config::defaults(), clock.function());
    handler = std::make_shared<ScriptedHandler>();
  }
  JobWorker worker(std::map<std::string, std::shared_ptr<JobHandler>> handlers) {
    return JobWorker(queue, "ocr", std::move(handlers), [this](std::string_view line) { logs.emplace_back(line); });
  }
  int64_t enqueue(const std::string& type = "ocr", int64_t maxAttempts = 5) {
    return queue->enqueue(type, "1", 0, maxAttempts, std::nullopt).id;
  }
  Job row(int64_t id) {
    return *db->read([&](DatabaseConnection& c) { return Job::fetchOne(c, id); });
  }

  testing::TemporaryDirectory dir;
  testing::FakeClock clock;
  std::shared_ptr<DatabasePool> db;
  std::shared_ptr<JobQueue> queue;
  std::shared_ptr<ScriptedHandler> handler;
  std::vector<std::string> logs;
};

TEST_F(JobWorkerTest, IdleWithoutClaimableJobsOrWithoutHandlers) {
  enqueue("transcription");
  auto ocr = worker({{"ocr", handler}});
  EXPECT_EQ(ocr.tick(), Outcome::idle());
  EXPECT_EQ(ocr.drain(10), 0);
  auto none = worker({});
  EXPECT_EQ(none.tick(), Outcome::idle());
  EXPECT_EQ(queue->stats().pending, 1);
}

TEST_F(JobWorkerTest, DrainStopsAtTheLimit) {
  const int64_t a = enqueue(), b = enqueue(), c = enqueue();
  auto w = worker({{"ocr", handler}});
  EXPECT_EQ(w.drain(0), 0);
  EXPECT_EQ(w.drain(-1), 0);
  EXPECT_EQ(w.drain(2), 2);
  EXPECT_EQ(handler->handled, (std::vector<int64_t>{a, b}));
  EXPECT_EQ(row(a).state, "done");
  EXPECT_EQ(row(c).state, "pending");
}

TEST_F(JobWorkerTest, TalliedDrainTellsDoneJobsFromFailedOnes) {
  enqueue();
  const int64_t failing = enqueue();
  enqueue();
  handler->onHandle = [failing](const Job& job) {
    if (*job.id == failing) throw std::runtime_error("model refused");
  };
  auto w = worker({{"ocr", handler}});
  EXPECT_EQ(w.drainTallied(10), (JobWorker::DrainTally{.processed = 3, .completed = 2}));
  EXPECT_EQ(w.drainTallied(10), JobWorker::DrainTally{});
}

TEST_F(JobWorkerTest, OutcomesOfHandlerErrors) {
  struct Case {
    std::string name;
    std::function<void(const Job&)> behaviour;
    Outcome::Kind expected;
    std::string expectedState;
    int64_t expectedAttempts;
  };
  const std::vector<Case> cases = {
      {"returns", [](const Job&) {}, Outcome::Kind::completed, "done", 1},
      {"plain error", [](const Job&) { throw std::runtime_error("disk on fire"); }, Outcome::Kind::failed, "pending", 1},
      {"postponement", [](const Job&) { throw TestError("governorPostponed", true); }, Outcome::Kind::postponed, "pending", 0},
      {"postponable but real failure", [](const Job&) { throw TestError("badPayload", false); }, Outcome::Kind::failed, "pending", 1},
      {"non-standard exception", [](const Job&) { throw 42; }, Outcome::Kind::failed, "pending", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int64_t id = enqueue();
    handler->onHandle = c.behaviour;
    auto w = worker({{"ocr", handler}});
    const Outcome outcome = w.tick();
    EXPECT_EQ(outcome.kind, c.expected);
    EXPECT_EQ(outcome.id, id);
    EXPECT_FALSE(outcome.parked);
    const Job after = row(id);
    EXPECT_EQ(after.state, c.expectedState);
    EXPECT_EQ(after.attempts, c.expectedAttempts);
    // Move the job out of the way for the next case.
    db->write([&](DatabaseConnection& conn) { conn.execute("UPDATE job SET state = 'done' WHERE id = ?", id); });
  }
  EXPECT_EQ(row(2).lastError, "disk on fire");
  EXPECT_EQ(row(3).lastError, "governorPostponed");
  EXPECT_EQ(row(4).lastError, "badPayload");
  EXPECT_EQ(row(5).lastError, "unknown error");
}

TEST_F(JobWorkerTest, LastAllowedAttemptParksAndDrainCountsFailures) {
  const int64_t id = enqueue("ocr", 3);
  handler->onHandle = [](const Job&) { throw std::runtime_error("governorPostponed"); };
  auto w = worker({{"ocr", handler}});
  EXPECT_EQ(w.tick(), Outcome::failed(id, false));
  clock.advance(kSecond);
  EXPECT_EQ(w.drain(5), 1);  // the second failure; the retry is not available yet
  clock.advance(2 * kSecond);
  EXPECT_EQ(w.tick(), Outcome::failed(id, true));
  EXPECT_EQ(row(id).state, "parked");
}

TEST_F(JobWorkerTest, PostponementEndsTheDrain) {
  enqueue();
  enqueue();
  handler->onHandle = [](const Job& job) {
    if (*job.id == 2) throw TestError("offline", true);
  };
  auto w = worker({{"ocr", handler}});
  EXPECT_EQ(w.drain(10), 1);
  EXPECT_EQ(row(2).attempts, 0);
}

TEST_F(JobWorkerTest, BatchHandlersGetTheirJobsTogetherAndEachJobKeepsItsOwnOutcome) {
  for (int i = 0; i < 6; ++i) enqueue();
  handler->batch = 3;
  handler->onHandle = [](const Job& job) {
    if (*job.id == 2) throw std::runtime_error("bad row");
  };
  auto w = worker({{"ocr", handler}});
  // The failure counts, as it does one job at a time, but not as done.
  EXPECT_EQ(w.drainTallied(5), (JobWorker::DrainTally{.processed = 5, .completed = 4}));
  EXPECT_EQ(handler->batches, (std::vector<size_t>{3, 2}));
  EXPECT_EQ(handler->handled, (std::vector<int64_t>{1, 2, 3, 4, 5}));
  for (const int64_t id : {1, 3, 4, 5}) EXPECT_EQ(row(id).state, "done") << id;
  EXPECT_EQ(row(2).state, "pending");
  EXPECT_EQ(row(2).attempts, 1);
  EXPECT_EQ(row(2).lastError, "bad row");
  EXPECT_EQ(row(2).availableAt, clock.now() + kSecond);
  EXPECT_EQ(row(6).attempts, 0);

  // A short batch means nothing else was claimable: the drain ends without another claim.
  EXPECT_EQ(w.drain(10), 1);
  EXPECT_EQ(handler->batches.back(), 1u);
  EXPECT_EQ(w.drain(10), 0);
}

TEST_F(JobWorkerTest, PostponementInABatchEndsTheDrainAndGivesEveryAttemptBack) {
  for (int i = 0; i < 4; ++i) enqueue();
  handler->batch = 4;
  handler->onHandle = [](const Job& job) {
    if (*job.id >= 2) throw TestError("offline", true);
  };
  auto w = worker({{"ocr", handler}});
  EXPECT_EQ(w.drain(10), 1);
  EXPECT_EQ(row(1).state, "done");
  for (const int64_t id : {2, 3, 4}) {
    EXPECT_EQ(row(id).state, "pending") << id;
    EXPECT_EQ(row(id).attempts, 0) << id;
    EXPECT_EQ(row(id).lastError, "offline") << id;
  }
}

TEST_F(JobWorkerTest, AWorkerWithAHandlerWithoutBatchesTakesOneJobAtATime) {
  enqueue();
  enqueue("transcription");
  handler->batch = 8;
  auto single = std::make_shared<ScriptedHandler>();
  auto w = worker({{"ocr", handler}, {"transcription", single}});
  EXPECT_EQ(w.drain(10), 2);
  EXPECT_TRUE(handler->batches.empty());
  EXPECT_EQ(handler->handled.size() + single->handled.size(), 2u);
}

TEST_F(JobWorkerTest, JobOfAnUnregisteredTypeIsFailedWithItsText) {
  const int64_t id = enqueue("mystery", 2);
  // A worker that claims every type (no filter) would meet it; simulate with a null handler.
  auto w = worker({{"mystery", nullptr}});
  EXPECT_EQ(w.tick(), Outcome::noHandler(id));
  EXPECT_EQ(row(id).lastError, "no handler for type 'mystery'");
  clock.advance(kSecond);
  EXPECT_EQ(w.tick(), Outcome::failed(id, true));
}

TEST_F(JobWorkerTest, HandlerThatOutlivesItsLeaseCannotOverwriteTheNewClaim) {
  const int64_t id = enqueue();
  auto second = std::make_shared<ScriptedHandler>();
  auto other = JobWorker(queue, "ocr", {{"ocr", second}});
  handler->onHandle = [&](const Job&) {
    // While the first handler works, its lease ends and another worker takes the job.
    clock.advance(31 * kSecond);
    second->onHandle = [](const Job&) { throw std::runtime_error("second run failed"); };
    EXPECT_EQ(other.tick().kind, Outcome::Kind::failed);
  };
  auto w = worker({{"ocr", handler}});
  EXPECT_EQ(w.tick(), Outcome::completed(id));
  EXPECT_EQ(row(id).state, "pending");  // the live claim's failure stands
  EXPECT_EQ(row(id).lastError, "second run failed");
  ASSERT_EQ(logs.size(), 1u);
  EXPECT_NE(logs[0].find("lost the lease of job " + std::to_string(id)), std::string::npos);
}

TEST(JobWorkerConcurrency, EveryJobRunsExactlyOnceAcrossWorkersAndConnections) {
  testing::TemporaryDirectory dir;
  const auto url = dir / "orlume.sqlite";
  auto producer = OrlumeStore::openWriter(url, std::nullopt);
  JobQueue producerQueue(producer);
  constexpr int kJobs = 400;
  for (int i = 0; i < kJobs; ++i) producerQueue.enqueue("ocr", std::to_string(i), i % 3, 5, "ocr:" + std::to_string(i));

  std::mutex mu;
  std::multiset<std::string> seen;
  struct Recorder final : JobHandler {
    std::mutex& mu;
    std::multiset<std::string>& seen;
    Recorder(std::mutex& m, std::multiset<std::string>& s) : mu(m), seen(s) {}
    void handle(const Job& job) override {
      std::lock_guard lock(mu);
      seen.insert(*job.payload);
    }
  };
  // Two worker threads share one pool; two more open pools of their own on the same file, as
  // separate processes would.
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      auto pool = t < 2 ? producer : OrlumeStore::openWriter(url, std::nullopt);
      auto queue = std::make_shared<JobQueue>(pool);
      JobWorker worker(queue, "ocr", {{"ocr", std::make_shared<Recorder>(mu, seen)}});
      while (worker.drain(25) > 0) {
      }
    });
  }
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(seen.size(), static_cast<size_t>(kJobs));
  for (int i = 0; i < kJobs; ++i) EXPECT_EQ(seen.count(std::to_string(i)), 1u) << i;
  EXPECT_EQ(producerQueue.stats().done, kJobs);
}

}  // namespace
}  // namespace orlume
