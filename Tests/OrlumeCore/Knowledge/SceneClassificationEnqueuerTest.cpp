#include "OrlumeCore/Knowledge/SceneClassificationEnqueuer.hpp"

#include <gtest/gtest.h>

#include "OrlumeCore/Jobs/Job.hpp"
#include "OrlumeCore/Storage/DatabaseError.hpp"
#include "SceneFixture.hpp"

namespace orlume {
namespace {


class SceneClassificationEnqueuerTest : public testing::SceneFixture {
 protected:
  std::shared_ptr<JobQueue> queue = std::make_shared<JobQueue>(pool);
  SceneClassificationEnqueuer enqueuer{SceneStore(pool, clock()), queue};

  std::vector<Job> jobs() {
    return pool->read([&](DatabaseConnection& c) {
      std::vector<Job> all;
      c.forEach("SELECT * FROM job ORDER BY id", [&](Statement& row) { all.push_back(Job::fromRow(row)); });
      return all;
    });
  }
};

TEST_F(SceneClassificationEnqueuerTest, QueuesOneJobPerPendingMomentAndCountsOnlyNewOnes) {
  for (const int64_t id : {1000, 2000, 3000, 4000, 5000}) insertMoment(id);
  queue->enqueue("scene_classification", "3000", 0, 5, "scene:3000");

  EXPECT_EQ(enqueuer.sweep(500), 4);
  EXPECT_EQ(enqueuer.sweep(500), 0);

  const std::vector<Job> all = jobs();
  ASSERT_EQ(all.size(), 5u);
  std::vector<std::string> keys;
  for (const Job& job : all) {
    EXPECT_EQ(job.type, "scene_classification");
    EXPECT_EQ(job.priority, 0);
    EXPECT_EQ(job.maxAttempts, 5);
    EXPECT_EQ(job.state, "pending");
    EXPECT_EQ(job.idempotencyKey, "scene:" + *job.payload);
    keys.push_back(*job.idempotencyKey);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"scene:3000", "scene:1000", "scene:2000", "scene:4000", "scene:5000"}));
}

TEST_F(SceneClassificationEnqueuerTest, SweepsOldestFirstUpToTheLimit) {
  for (const int64_t id : {3000, 1000, 2000}) insertMoment(id);
  EXPECT_EQ(enqueuer.sweep(2), 2);
  const std::vector<Job> first = jobs();
  ASSERT_EQ(first.size(), 2u);
  EXPECT_EQ(first[0].payload, "1000");
  EXPECT_EQ(first[1].payload, "2000");
  // Moments whose jobs still wait keep their places; the next one comes once they are done.
  EXPECT_EQ(enqueuer.sweep(2), 0);
  execute("UPDATE moment SET scene_classified_at = 1 WHERE id IN (1000, 2000)");
  EXPECT_EQ(enqueuer.sweep(0), 0);
  EXPECT_EQ(enqueuer.sweep(2), 1);
}

TEST_F(SceneClassificationEnqueuerTest, AJobThatFailedForGoodIsNotRevivedOnEveryPass) {
  insertMoment(1000);
  insertMoment(2000);
  ASSERT_EQ(enqueuer.sweep(1), 1);
  execute("UPDATE job SET state = 'parked', attempts = 5, last_error = 'unreadable chunk' WHERE payload = '1000'");

  // The parked job stays parked, is not counted, and does not hold the only place of the pass.
  EXPECT_EQ(enqueuer.sweep(1), 1);
  EXPECT_EQ(enqueuer.sweep(1), 0);
  const std::vector<Job> all = jobs();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].state, "parked");
  EXPECT_EQ(all[0].attempts, 5);
  EXPECT_EQ(all[1].payload, "2000");
}

TEST_F(SceneClassificationEnqueuerTest, AFullQueueIsNotCountedAndAReadErrorEndsTheSweep) {
  auto small = std::make_shared<JobQueue>(pool, JobQueue::Config{.maxPending = 1});
  SceneClassificationEnqueuer limited(SceneStore(pool, clock()), small);
  for (const int64_t id : {1000, 2000, 3000}) insertMoment(id);
  EXPECT_EQ(limited.sweep(10), 1);
  EXPECT_EQ(jobs().size(), 1u);

  execute("DROP TABLE job");
  EXPECT_THROW(limited.sweep(10), DatabaseError);
}

}  // namespace
}  // namespace orlume
