#include "orlumed/SceneLoop.hpp"

#include <gtest/gtest.h>

#include "OrlumeCore/Capture/FrameLocator.hpp"
#include "OrlumeCore/Storage/Moment.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/FakeResourceProbe.hpp"
#include "Support/ScriptedSceneServices.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume::daemon {
namespace {

using namespace std::chrono_literals;

struct SceneLoopFixture : ::testing::Test {
  testing::TemporaryDirectory dir;
  std::shared_ptr<DatabasePool> pool = OrlumeStore::openWriter(dir / OrlumeStore::databaseFilename, std::nullopt);
  testing::FakeResourceProbe* probe = new testing::FakeResourceProbe();
  std::shared_ptr<ResourceGovernor> governor = std::make_shared<ResourceGovernor>(std::unique_ptr<ResourceProbe>(probe));
  std::shared_ptr<testing::ScriptedFrameExtractor> extractor = std::make_shared<testing::ScriptedFrameExtractor>();
  std::shared_ptr<testing::ScriptedSceneClassifier> classifier =
      std::make_shared<testing::ScriptedSceneClassifier>(std::vector<SceneTag>{{"document", 0.7f}});
  bool mayReadMedia = true;
  bool draining = false;
  std::vector<std::string> lines;

  LoopSpec make() {
    return makeSceneLoop({.pool = pool,
                          .baseDir = dir.path(),
                          .mayReadMedia = mayReadMedia,
                          .isDraining = [this] { return draining; },
                          .makeGovernor = [this] { return governor; },
                          .makeExtractor = [this] { return extractor; },
                          .makeClassifier = [this] { return classifier; },
                          .log = [this](std::string_view line) { lines.emplace_back(line); }});
  }

  void insertMoments(int64_t first, int count) {
    pool->write([&](DatabaseConnection& c) {
      for (int64_t id = first; id < first + count; ++id) {
        Moment(CaptureInstant{id, id, 0, 1}, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
               FrameLocator(1, id).encoded())
            .insert(c);
      }
    });
  }

  int64_t unclassified() {
    return pool->read([&](DatabaseConnection& c) {
      return *c.scalar<int64_t>("SELECT COUNT(*) FROM moment WHERE scene_classified_at IS NULL");
    });
  }
};

TEST_F(SceneLoopFixture, ReadyLineThenClassifiesABatchPerPass) {
  const LoopSpec spec = make();
  EXPECT_EQ(spec.name, "scene");
  ASSERT_TRUE(spec.setUp({}));
  EXPECT_EQ(lines, std::vector<std::string>{"scene loop ready (on-device scene tags over retained frames)"});

  insertMoments(1000, 20);
  lines.clear();
  probe->set({.cpuLoadPercent = 80});  // throttle: one frame a pass
  EXPECT_EQ(spec.step({}), 2s);
  EXPECT_EQ(spec.step({}), 2s);
  EXPECT_EQ(lines, (std::vector<std::string>{"scene-classified 1 frame(s) (swept 20)",
                                             "scene-classified 1 frame(s) (swept 0)"}));
  EXPECT_EQ(unclassified(), 18);

  probe->set({.cpuLoadPercent = 35});  // headroom 0.5: 1 + round(7.5) = 9
  EXPECT_EQ(spec.step({}), 2s);
  EXPECT_EQ(unclassified(), 9);
  draining = true;
  probe->set({.cpuLoadPercent = 80});  // the drain flag overrides throttle: 16
  EXPECT_EQ(spec.step({}), 2s);
  EXPECT_EQ(unclassified(), 0);
  EXPECT_EQ(lines.back(), "scene-classified 9 frame(s) (swept 0)");

  // Nothing left: no line, the idle interval.
  lines.clear();
  EXPECT_EQ(spec.step({}), 15s);
  EXPECT_TRUE(lines.empty());
}

TEST_F(SceneLoopFixture, APostponeVerdictSweepsNothingEvenWhileDraining) {
  const LoopSpec spec = make();
  ASSERT_TRUE(spec.setUp({}));
  insertMoments(1000, 3);
  draining = true;
  probe->set({.thermalState = ThermalState::critical});
  EXPECT_EQ(spec.step({}), 15s);
  EXPECT_EQ(pool->read([](DatabaseConnection& c) { return *c.scalar<int64_t>("SELECT COUNT(*) FROM job"); }), 0);
  EXPECT_EQ(unclassified(), 3);
}

TEST_F(SceneLoopFixture, FramesThatFailForGoodLetTheLoopGoIdle) {
  const LoopSpec spec = make();
  ASSERT_TRUE(spec.setUp({}));
  insertMoments(1000, 1);
  extractor->failWith("sealed chunk cannot be authenticated");
  // Five attempts, each after its back-off: made due at once here.
  for (int attempt = 0; attempt < 5; ++attempt) {
    pool->write([](DatabaseConnection& c) { c.execute("UPDATE job SET available_at = 0"); });
    EXPECT_EQ(spec.step({}), 2s) << attempt;
  }
  EXPECT_EQ(pool->read([](DatabaseConnection& c) { return *c.scalar<std::string>("SELECT state FROM job"); }),
            "parked");
  lines.clear();
  for (int pass = 0; pass < 3; ++pass) EXPECT_EQ(spec.step({}), 15s);
  EXPECT_TRUE(lines.empty());
  EXPECT_EQ(extractor->calls, 5);
}

TEST_F(SceneLoopFixture, AParkedFrameGetsOneMoreRoundPerDaemonStart) {
  insertMoments(1000, 1);
  pool->write([](DatabaseConnection& c) {
    c.execute(
        "INSERT INTO job (type, payload, state, attempts, max_attempts, available_at, last_error, idempotency_key,"
        " enqueued_at, updated_at) VALUES ('scene_classification', '1000', 'parked', 5, 5, 0, 'unreadable chunk',"
        " 'scene:1000', 0, 0)");
  });
  extractor->failWith("unreadable chunk");
  const LoopSpec before = make();
  ASSERT_TRUE(before.setUp({}));
  // The start's revival gives it fresh attempts; spent, it parks again and stays parked.
  for (int attempt = 0; attempt < 5; ++attempt) {
    EXPECT_EQ(before.step({}), 2s) << attempt;
    pool->write([](DatabaseConnection& c) { c.execute("UPDATE job SET available_at = 0"); });
  }
  EXPECT_EQ(pool->read([](DatabaseConnection& c) { return *c.scalar<std::string>("SELECT state FROM job"); }),
            "parked");
  EXPECT_EQ(before.step({}), 15s);
  EXPECT_EQ(extractor->calls, 5);

  // The next start: by then the frame can be read.
  extractor->failWith(std::nullopt);
  const LoopSpec after = make();
  ASSERT_TRUE(after.setUp({}));
  EXPECT_EQ(after.step({}), 2s);
  EXPECT_EQ(unclassified(), 0);
}

TEST_F(SceneLoopFixture, AnEncryptedDatabaseWithoutItsMediaKeyTurnsItOff) {
  mayReadMedia = false;
  EXPECT_FALSE(make().setUp({}));
  EXPECT_EQ(lines, std::vector<std::string>{
                       "scene loop: disabled (media key unavailable \u2014 sealed frames cannot be read)"});
}

}  // namespace
}  // namespace orlume::daemon
