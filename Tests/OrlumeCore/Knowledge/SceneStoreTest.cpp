#include "OrlumeCore/Knowledge/SceneStore.hpp"

#include <gtest/gtest.h>

#include "OrlumeCore/Jobs/JobQueue.hpp"
#include "OrlumeCore/Storage/DatabaseError.hpp"
#include "SceneFixture.hpp"

namespace orlume {
namespace {

using testing::kSceneClock;

using Pending = SceneStore::PendingFrame;

class SceneStoreTest : public testing::SceneFixture {
 protected:
  SceneStore store{pool, clock()};

  Pending pendingOf(int64_t id) { return {id, FrameLocator(3, id).encoded(), id / 1000, id, 3600}; }
};

TEST_F(SceneStoreTest, ListsLiveUnclassifiedMomentsWithALocatorOldestFirst) {
  insertMoment(5000);
  insertMoment(1000);
  insertMoment(2000, std::nullopt);  // no frame was kept
  insertMoment(3000);
  insertMoment(4000, "garbled");     // listed: the job classifies it as "no_frame"
  insertMoment(6000);
  execute("UPDATE moment SET deleted_at = 1 WHERE id = 3000");
  execute("UPDATE moment SET scene_classified_at = 1 WHERE id = 6000");

  EXPECT_EQ(store.unclassified(10),
            (std::vector<Pending>{pendingOf(1000), {4000, "garbled", 4, 4000, 3600}, pendingOf(5000)}));
  EXPECT_EQ(store.unclassified(1), std::vector<Pending>{pendingOf(1000)});
  EXPECT_TRUE(store.unclassified(0).empty());

  EXPECT_EQ(store.loadPending(5000), pendingOf(5000));
  for (const int64_t gone : {2000, 3000, 6000, 7000}) EXPECT_EQ(store.loadPending(gone), std::nullopt) << gone;
}

TEST_F(SceneStoreTest, LeavesOutMomentsWhoseJobFailedForGoodOrWhoseFrameIsNotRetainedYet) {
  for (const int64_t id : {1000, 2000, 3000}) insertMoment(id);
  JobQueue queue(pool);
  queue.enqueue("scene_classification", "1000", 0, 5, "scene:1000");
  queue.enqueue("scene_classification", "2000", 0, 5, "scene:2000");
  execute("UPDATE job SET state = 'parked' WHERE idempotency_key = 'scene:1000'");
  execute("UPDATE job SET state = 'done' WHERE idempotency_key = 'scene:2000'");
  // Another kind of job with a parked state does not hide the moment.
  queue.enqueue("ocr", "3000", 0, 5, "ocr-3000");
  execute("UPDATE job SET state = 'parked' WHERE idempotency_key = 'ocr-3000'");

  EXPECT_EQ(store.unclassified(1), std::vector<Pending>{pendingOf(2000)});
  EXPECT_EQ(store.unclassified(10), (std::vector<Pending>{pendingOf(2000), pendingOf(3000)}));
  // Still waiting for its OCR job, whose run hands the frame to the video chunk.
  queue.enqueue("ocr", "2000", 0, 5, "ocr:2000");
  EXPECT_EQ(store.unclassified(10), std::vector<Pending>{pendingOf(3000)});
  execute("UPDATE job SET state = 'running' WHERE idempotency_key = 'ocr:2000'");
  EXPECT_EQ(store.unclassified(10), std::vector<Pending>{pendingOf(3000)});
  for (const char* state : {"done", "parked"}) {
    execute(std::string("UPDATE job SET state = '") + state + "' WHERE idempotency_key = 'ocr:2000'");
    EXPECT_EQ(store.unclassified(10), (std::vector<Pending>{pendingOf(2000), pendingOf(3000)})) << state;
  }
  // The job handler may still classify it when the job is revived by hand.
  EXPECT_EQ(store.loadPending(1000), pendingOf(1000));
}

TEST_F(SceneStoreTest, CommitWritesRankedRowsAndMarksTheMomentInOneGo) {
  insertMoment(1000);
  const std::vector<SceneTag> tags = {{"code", 0.9f}, {"terminal", 0.5f}, {"document", 0.2f}};
  EXPECT_EQ(store.commit(pendingOf(1000), tags), 3);

  const std::vector<SceneObservation> rows = observations(1000);
  ASSERT_EQ(rows.size(), 3u);
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].label, tags[i].label);
    EXPECT_EQ(rows[i].confidence, static_cast<double>(tags[i].confidence));
    EXPECT_EQ(rows[i].rank, static_cast<int64_t>(i));
    EXPECT_EQ(rows[i].classifiedAt, kSceneClock);
    EXPECT_EQ(rows[i].capturedMonotonic, 1);
    EXPECT_EQ(rows[i].capturedWallclock, 1000);
    EXPECT_EQ(rows[i].tzOffset, 3600);
    EXPECT_FALSE(rows[i].deletedAt);
  }
  EXPECT_EQ(classifiedAt(1000), kSceneClock);
  EXPECT_EQ(store.topTag(1000), (SceneTag{"code", 0.9f}));
  EXPECT_TRUE(store.unclassified(10).empty());
}

TEST_F(SceneStoreTest, AnEmptyResultIsStoredAsUnclassifiable) {
  insertMoment(1000);
  EXPECT_EQ(store.commit(pendingOf(1000), {}), 1);
  const std::vector<SceneObservation> rows = observations(1000);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].label, "unclassifiable");
  EXPECT_EQ(rows[0].confidence, 0);
  EXPECT_EQ(rows[0].rank, 0);
  EXPECT_EQ(classifiedAt(1000), kSceneClock);
}

TEST_F(SceneStoreTest, CommitWritesNothingForAMomentClassifiedDeletedOrMissing) {
  insertMoment(1000);
  insertMoment(2000);
  ASSERT_EQ(store.commit(pendingOf(1000), {{"photo", 0.8f}}), 1);
  now += 5;
  EXPECT_EQ(store.commit(pendingOf(1000), {{"video", 0.9f}, {"photo", 0.1f}}), 0);
  EXPECT_EQ(observations(1000).size(), 1u);
  EXPECT_EQ(classifiedAt(1000), kSceneClock);

  execute("UPDATE moment SET deleted_at = 1 WHERE id = 2000");
  EXPECT_EQ(store.commit(pendingOf(2000), {{"photo", 0.8f}}), 0);
  EXPECT_EQ(store.commit(pendingOf(9000), {{"photo", 0.8f}}), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM scene_observation"), 1);
}

TEST_F(SceneStoreTest, AFailedCommitLeavesNoPartialRowsAndTheMomentPending) {
  insertMoment(1000);
  execute(
      "CREATE TRIGGER fail_second BEFORE INSERT ON scene_observation WHEN NEW.rank = 1 "
      "BEGIN SELECT RAISE(ABORT, 'disk full'); END;");
  EXPECT_THROW(store.commit(pendingOf(1000), {{"code", 0.9f}, {"terminal", 0.5f}}), DatabaseError);
  EXPECT_TRUE(observations(1000).empty());
  EXPECT_EQ(classifiedAt(1000), std::nullopt);
  EXPECT_EQ(store.unclassified(10), std::vector<Pending>{pendingOf(1000)});
}

TEST_F(SceneStoreTest, TopTagIsTheLiveRowOfLowestRank) {
  insertMoment(1000);
  EXPECT_EQ(store.topTag(1000), std::nullopt);
  store.commit(pendingOf(1000), {{"code", 0.9f}, {"terminal", 0.5f}});
  execute("UPDATE scene_observation SET deleted_at = 1 WHERE rank = 0");
  EXPECT_EQ(store.topTag(1000), (SceneTag{"terminal", 0.5f}));
}

}  // namespace
}  // namespace orlume
