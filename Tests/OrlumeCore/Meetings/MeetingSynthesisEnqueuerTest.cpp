#include "OrlumeCore/Meetings/MeetingSynthesisEnqueuer.hpp"

#include <gtest/gtest.h>

#include "OrlumeCore/Jobs/Job.hpp"
#include "Support/MeetingRows.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume {
namespace {

constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kNow = 1'741'950'000 * kSecond;
constexpr int64_t kSettle = 600 * kSecond;

struct MeetingSynthesisEnqueuerTest : ::testing::Test {
  testing::TemporaryDirectory folder;
  std::shared_ptr<DatabasePool> db = OrlumeStore::openWriter(folder / "orlume.sqlite", std::nullopt);
  testing::MeetingRows rows{db};
  std::shared_ptr<JobQueue> queue = std::make_shared<JobQueue>(db);
  MeetingSynthesisEnqueuer enqueuer{db, queue, [] { return kNow; }};

  int64_t endingAt(int64_t end, testing::MeetingRows::Row row = {}) {
    row.start = end - 60 * kSecond;
    row.end = end;
    return rows.meeting(row);
  }
  // The jobs' payloads, oldest row first.
  std::vector<std::string> payloads() {
    return db->read([](DatabaseConnection& c) {
      std::vector<std::string> found;
      c.forEach("SELECT payload, idempotency_key, priority, max_attempts, type FROM job ORDER BY id",
                [&](Statement& row) {
                  EXPECT_EQ(row.get<std::string>(1), "msynth-" + row.get<std::string>(0));
                  EXPECT_EQ(row.get<int64_t>(2), 0);
                  EXPECT_EQ(row.get<int64_t>(3), 5);
                  EXPECT_EQ(row.get<std::string>(4), "meeting_synthesis");
                  found.push_back(row.get<std::string>(0));
                });
      return found;
    });
  }
};

TEST_F(MeetingSynthesisEnqueuerTest, QueuesSettledMeetingsWithoutAReviewNewestFirst) {
  const int64_t older = endingAt(kNow - 2 * kSettle);
  const int64_t settled = endingAt(kNow - kSettle);
  const int64_t confirmed = endingAt(kNow - 3 * kSettle, {.state = "confirmed"});
  endingAt(kNow - kSettle + 1);                              // not settled yet
  endingAt(kNow - 4 * kSettle, {.state = "dismissed"});      // not a meeting
  endingAt(kNow - 4 * kSettle, {.synthesizedAt = 1});        // reviewed
  const int64_t gone = endingAt(kNow - 4 * kSettle);
  db->write([&](DatabaseConnection& c) { c.execute("UPDATE meeting SET deleted_at = 1 WHERE id = ?", gone); });

  EXPECT_EQ(enqueuer.sweep(), 3);
  EXPECT_EQ(payloads(), (std::vector<std::string>{std::to_string(settled), std::to_string(older),
                                                  std::to_string(confirmed)}));
  EXPECT_EQ(enqueuer.sweep(), 0) << "every due meeting already has a pending job";
}

TEST_F(MeetingSynthesisEnqueuerTest, AMeetingStillWithoutAReviewGetsItsFinishedJobBack) {
  const int64_t id = endingAt(kNow - kSettle);
  EXPECT_EQ(enqueuer.sweep(), 1);
  db->write([](DatabaseConnection& c) { c.execute("UPDATE job SET state = 'parked'"); });
  EXPECT_EQ(enqueuer.sweep(), 1);
  EXPECT_EQ(payloads(), std::vector<std::string>{std::to_string(id)});
  EXPECT_EQ(queue->stats().pending, 1);
}

TEST_F(MeetingSynthesisEnqueuerTest, TakesFiftyPerSweep) {
  for (int i = 0; i < 52; ++i) endingAt(kNow - kSettle - i * kSecond);
  EXPECT_EQ(enqueuer.sweep(), 50);
  EXPECT_EQ(payloads().back(), "50");
  EXPECT_EQ(enqueuer.sweep(), 0) << "the same fifty are due while they wait";
  db->write([](DatabaseConnection& c) { c.execute("UPDATE meeting SET synthesized_at = 1 WHERE id <= 50"); });
  EXPECT_EQ(enqueuer.sweep(), 2);
}

}  // namespace
}  // namespace orlume
