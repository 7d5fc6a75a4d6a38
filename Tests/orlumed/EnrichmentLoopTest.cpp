#include "orlumed/EnrichmentLoop.hpp"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "OrlumeCore/Jobs/JobQueue.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/FakeResourceProbe.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "Support/TextRows.hpp"

namespace orlume::daemon {
namespace {

using namespace std::chrono_literals;
constexpr int64_t kSecond = 1'000'000'000;

class EnrichmentLoopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db = OrlumeStore::openWriter(dir / "orlume.sqlite", std::nullopt);
    spec = makeEnrichmentLoop({.pool = db,
                               .isDraining = [this] { return draining; },
                               .makeGovernor =
                                   [this] {
                                     auto owned = std::make_unique<testing::FakeResourceProbe>();
                                     probe = owned.get();
                                     return std::make_shared<ResourceGovernor>(std::move(owned));
                                   },
                               .log = [this](std::string_view line) {
                                 std::lock_guard guard(mu);
                                 lines.emplace_back(line);
                               }});
  }

  void addScreen(int64_t id, const std::string& text) {
    db->write([&](DatabaseConnection& c) { testing::insertScreenText(c, id, text, id * kSecond); });
  }
  int64_t count(const char* sql) {
    return db->read([&](DatabaseConnection& c) { return *c.scalar<int64_t>(sql); });
  }
  std::vector<std::string> takeLines() {
    std::lock_guard guard(mu);
    return std::exchange(lines, {});
  }

  testing::TemporaryDirectory dir;
  std::shared_ptr<DatabasePool> db;
  LoopSpec spec;
  testing::FakeResourceProbe* probe = nullptr;
  bool draining = false;
  std::mutex mu;
  std::vector<std::string> lines;  // guarded by mu
};

TEST_F(EnrichmentLoopTest, ReadyLineThenPassesThatWorkAndGoIdle) {
  ASSERT_TRUE(spec.setUp({}));
  EXPECT_EQ(spec.name, "enrichment");
  EXPECT_EQ(takeLines(), std::vector<std::string>{"enrichment loop ready (on-device NER; people/orgs/places/links)"});
  for (int id = 1; id <= 10; ++id) addScreen(id, "Please call Nora Whitfield about row " + std::to_string(id));

  probe->set({ThermalState::serious, false, 0, 0});  // throttle: a batch of 8
  EXPECT_EQ(spec.step({}), 2s);
  EXPECT_EQ(takeLines(), std::vector<std::string>{"enriched 8 row(s) (swept 10)"});
  EXPECT_EQ(spec.step({}), 2s);
  EXPECT_EQ(takeLines(), std::vector<std::string>{"enriched 2 row(s) (swept 0)"});
  EXPECT_EQ(count("SELECT count(*) FROM ocr_observation WHERE enriched_at IS NULL"), 0);
  EXPECT_EQ(count("SELECT mention_count FROM entity WHERE name_norm = 'nora whitfield'"), 10);

  // Nothing new: silent and idle.
  EXPECT_EQ(spec.step({}), 15s);
  EXPECT_TRUE(takeLines().empty());
}

TEST_F(EnrichmentLoopTest, DrainFlagRaisesTheBatchAndPostponeSweepsNothing) {
  ASSERT_TRUE(spec.setUp({}));
  takeLines();
  for (int id = 1; id <= 70; ++id) addScreen(id, "row " + std::to_string(id));
  probe->set({ThermalState::nominal, false, 0, 700});  // over the memory soft cap: postpone
  EXPECT_EQ(spec.step({}), 15s);
  EXPECT_EQ(count("SELECT count(*) FROM job"), 0);
  probe->set({});
  draining = true;
  EXPECT_EQ(spec.step({}), 2s);
  EXPECT_EQ(takeLines(), std::vector<std::string>{"enriched 64 row(s) (swept 70)"});
}

TEST_F(EnrichmentLoopTest, ParkedJobsOfAnyTypeAreNamedInThePassLine) {
  ASSERT_TRUE(spec.setUp({}));
  takeLines();
  // A parked job of any type counts in the remark.
  JobQueue queue(db);
  queue.enqueue("other", "x", 0, 1, "other-1");
  const auto claimed = queue.claim("test", std::nullopt);
  queue.fail(*claimed->id, "boom", claimed->claimToken);
  addScreen(1, "Nora");
  EXPECT_EQ(spec.step({}), 2s);
  EXPECT_EQ(takeLines(),
            std::vector<std::string>{"enriched 1 row(s) (swept 1) \u2014 \u26A0\uFE0F 1 parked job(s) awaiting attention"});
  EXPECT_EQ(spec.step({}), 15s);
  EXPECT_TRUE(takeLines().empty());
}

}  // namespace
}  // namespace orlume::daemon
