#include "OrlumeCore/Knowledge/EpisodeStore.hpp"

#include <gtest/gtest.h>

#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/FakeClock.hpp"
#include "Support/ObservedWriter.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume {
namespace {

constexpr int64_t kSecond = 1'000'000'000;

class EpisodeStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db = OrlumeStore::openWriter(dir / "orlume.sqlite", std::nullopt);
    writer = std::make_shared<testing::ObservedWriter>(db);
  }

  EpisodeStore store() { return EpisodeStore(writer, EpisodeSegmenter(), clock.function()); }

  // Moment ids are their wall-clock times, as capture makes them.
  void addMoment(int64_t boot, int64_t mono, int64_t wall, const char* app = "org.editor") {
    db->write([&](DatabaseConnection& c) {
      c.execute(
          "INSERT INTO moment (id, boot_session, captured_monotonic, captured_wallclock, tz_offset, app_bundle_id, "
          "app_name) VALUES (?, ?, ?, ?, 3600, ?, ?)",
          wall, boot, mono, wall, app, std::string(app) + " name");
    });
  }
  void addEvent(const char* kind, int64_t wall, bool deleted = false) {
    db->write([&](DatabaseConnection& c) {
      c.execute(
          "INSERT INTO capture_state_event (captured_monotonic, captured_wallclock, tz_offset, kind, deleted_at) "
          "VALUES (0, ?, 3600, ?, ?)",
          wall, kind, deleted ? std::optional<int64_t>(1) : std::nullopt);
    });
  }
  void deleteMoment(int64_t id) {
    db->write([&](DatabaseConnection& c) { c.execute("UPDATE moment SET deleted_at = 1 WHERE id = ?", id); });
  }
  int64_t count(const char* table) {
    return db->read([&](DatabaseConnection& c) {
      return *c.scalar<int64_t>(std::string("SELECT COUNT(*) FROM ") + table);
    });
  }
  std::vector<std::string> reasons() {
    std::vector<std::string> out;
    for (const Episode& e : store().episodes(100)) out.insert(out.begin(), e.startReason);
    return out;
  }

  testing::TemporaryDirectory dir;
  testing::FakeClock clock{7'000 * kSecond};
  std::shared_ptr<DatabasePool> db;
  std::shared_ptr<testing::ObservedWriter> writer;
};

TEST_F(EpisodeStoreTest, RebuildWritesTheSpansOfTheLiveMoments) {
  addMoment(1, 0, 100 * kSecond);
  addMoment(1, 10 * kSecond, 110 * kSecond);
  addMoment(1, 20 * kSecond, 120 * kSecond);
  addMoment(1, 30 * kSecond, 125 * kSecond);
  deleteMoment(125 * kSecond);
  addMoment(2, 5 * kSecond, 200 * kSecond, "org.mail");

  EXPECT_EQ(store().rebuild(), 2);
  const auto episodes = store().episodes(10);
  ASSERT_EQ(episodes.size(), 2u);
  const Episode& newest = episodes[0];
  EXPECT_EQ(newest.bootSession, 2);
  EXPECT_EQ(newest.startReason, "boot");
  EXPECT_EQ(newest.endReason, "stream_end");
  EXPECT_EQ(newest.dominantAppBundleId, "org.mail");
  EXPECT_EQ(newest.dominantAppName, "org.mail name");
  const Episode& first = episodes[1];
  EXPECT_EQ(first, (Episode{.id = first.id,
                            .bootSession = 1,
                            .startMonotonic = 0,
                            .endMonotonic = 20 * kSecond,
                            .startWallclock = 100 * kSecond,
                            .endWallclock = 120 * kSecond,
                            .tzOffset = 3600,
                            .momentCount = 3,
                            .dominantAppBundleId = "org.editor",
                            .dominantAppName = "org.editor name",
                            .startReason = "stream_start",
                            .endReason = "boot",
                            .createdAt = 7'000 * kSecond}));
  EXPECT_EQ(newest.createdAt, first.createdAt);
  EXPECT_EQ(store().momentIds(first), (std::vector<int64_t>{100 * kSecond, 110 * kSecond, 120 * kSecond}));
  EXPECT_EQ(store().episodes(1).size(), 1u);
  EXPECT_EQ(store().newestMomentId(), 200 * kSecond);
}

TEST_F(EpisodeStoreTest, PauseAndForgetEventsCutAfterTheLatestLiveMomentBeforeThem) {
  // Moments at 100..104 s, one second apart, all in one app and boot.
  for (int64_t i = 0; i < 5; ++i) addMoment(1, i * kSecond, (100 + i) * kSecond);
  addEvent("paused", 50 * kSecond);               // before every moment: no gap
  addEvent("paused", 110 * kSecond);              // after the last: a gap that cuts nothing
  addEvent("resumed", 101 * kSecond + 1);         // not a cutting kind
  addEvent("user_forget", 103 * kSecond, true);   // deleted: no gap
  addEvent("paused", 101 * kSecond + 5);          // anchored on the moment at 101 s: cut before 102 s
  EXPECT_EQ(store().rebuild(), 2);
  EXPECT_EQ(reasons(), (std::vector<std::string>{"stream_start", "capture_gap"}));
  EXPECT_EQ(store().episodes(1)[0].startMonotonic, 2 * kSecond);

  // A deleted moment anchors nothing: the event now falls after the moment at 100 s.
  deleteMoment(101 * kSecond);
  addEvent("user_forget", 103 * kSecond + 1);  // anchored on 103 s: cut before 104 s
  EXPECT_EQ(store().rebuild(), 3);
  const auto episodes = store().episodes(10);
  EXPECT_EQ(episodes[0].startMonotonic, 4 * kSecond);
  EXPECT_EQ(episodes[1].startMonotonic, 2 * kSecond);
  EXPECT_EQ(episodes[1].momentCount, 2);
}

TEST_F(EpisodeStoreTest, WithNoLiveMomentsARebuildEmptiesTheTable) {
  addMoment(1, 0, 100 * kSecond);
  EXPECT_EQ(store().rebuild(), 1);
  deleteMoment(100 * kSecond);
  EXPECT_EQ(store().rebuild(), 0);
  EXPECT_EQ(count("episode"), 0);
  EXPECT_EQ(writer->writes, 2);  // one transaction each
}

TEST_F(EpisodeStoreTest, ManySpansAreWrittenInBatchesThatReadersNeverSeeHalfDone) {
  addMoment(1, 0, 1);
  ASSERT_EQ(store().rebuild(), 1);
  // 4,500 boot sessions of one moment each: 4,500 spans.
  db->write([](DatabaseConnection& c) {
    for (int64_t i = 0; i < 4'500; ++i) {
      c.execute(
          "INSERT INTO moment (id, boot_session, captured_monotonic, captured_wallclock, tz_offset) "
          "VALUES (?, ?, 0, ?, 0)",
          1'000 + i, 10 + i, 1'000 + i);
    }
  });
  writer->writes = 0;
  std::vector<std::pair<int64_t, int64_t>> seen;  // (episodes, staged) after each commit
  writer->afterWrite = [&](int) { seen.emplace_back(count("episode"), count("episode_rebuild")); };
  EXPECT_EQ(store().rebuild(), 4'501);
  EXPECT_EQ(seen, (std::vector<std::pair<int64_t, int64_t>>{{1, 2'000}, {1, 4'000}, {4'501, 0}}));
  const auto ids = db->read([](DatabaseConnection& c) {
    std::vector<int64_t> boots;
    c.forEach("SELECT boot_session FROM episode ORDER BY id", [&](Statement& r) { boots.push_back(r.get<int64_t>(0)); });
    return boots;
  });
  EXPECT_TRUE(std::is_sorted(ids.begin(), ids.end()));  // written in span order
}

TEST_F(EpisodeStoreTest, AFailedLaterBatchLeavesTheOldEpisodes) {
  addMoment(1, 0, 1);
  ASSERT_EQ(store().rebuild(), 1);
  db->write([](DatabaseConnection& c) {
    for (int64_t i = 0; i < 2'500; ++i) {
      c.execute("INSERT INTO moment (id, boot_session, captured_monotonic, captured_wallclock, tz_offset) "
                "VALUES (?, ?, 0, ?, 0)", 1'000 + i, 10 + i, 1'000 + i);
    }
  });
  writer->failingWrite = writer->writes + 2;
  EXPECT_THROW(store().rebuild(), std::runtime_error);
  EXPECT_EQ(count("episode"), 1);
  EXPECT_EQ(count("episode_rebuild"), 0);
  writer->failingWrite = 0;
  EXPECT_EQ(store().rebuild(), 2'501);
}

}  // namespace
}  // namespace orlume
