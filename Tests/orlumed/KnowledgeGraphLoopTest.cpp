#include "orlumed/KnowledgeGraphLoop.hpp"

#include <gtest/gtest.h>

#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/FakeClock.hpp"
#include "Support/FakeResourceProbe.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "Support/TextRows.hpp"

namespace orlume::daemon {
namespace {

constexpr int64_t kSecond = 1'000'000'000;

struct KnowledgeGraphLoopFixture : ::testing::Test {
  testing::TemporaryDirectory dir;
  std::shared_ptr<DatabasePool> pool = OrlumeStore::openWriter(dir / OrlumeStore::databaseFilename, std::nullopt);
  std::shared_ptr<ResourceGovernor> governor =
      std::make_shared<ResourceGovernor>(std::make_unique<testing::FakeResourceProbe>());
  testing::FakeClock uptime{0};
  double idle = 600;
  std::vector<std::string> lines;

  LoopSpec make() {
    return makeKnowledgeGraphLoop({.pool = pool,
                                   .idleSeconds = [this] { return idle; },
                                   .makeGovernor = [this] { return governor; },
                                   .monotonicNow = uptime.function(),
                                   .log = [this](std::string_view line) { lines.emplace_back(line); }});
  }

  // Two entities mentioned on one screen inside one episode.
  void buildInputs() {
    pool->write([](DatabaseConnection& c) {
      testing::insertScreenText(c, 1, "text", 1, 0, 50);
      c.execute("INSERT INTO episode (boot_session, start_monotonic, end_monotonic, start_wallclock, end_wallclock, "
                "tz_offset, moment_count, start_reason, end_reason, created_at) "
                "VALUES (0, 0, 100, 0, 0, 0, 1, 'stream_start', 'stream_end', 0)");
      for (int64_t id : {1, 2}) {
        c.execute("INSERT INTO entity (id, kind, name, name_norm, first_seen_wallclock, last_seen_wallclock, tz_offset) "
                  "VALUES (?, 'person', ?, ?, 0, 0, 0)", id, "P" + std::to_string(id), "p" + std::to_string(id));
        c.execute("INSERT INTO entity_mention (entity_id, source_table, source_id, captured_monotonic, "
                  "captured_wallclock, tz_offset, char_start) VALUES (?, 'ocr_observation', 1, 50, 1, 0, 0)", id);
      }
    });
  }
};

TEST_F(KnowledgeGraphLoopFixture, RebuildsWhenTheCountsMoveAndSpacingAllows) {
  const LoopSpec spec = make();
  EXPECT_EQ(spec.name, "knowledge-graph");
  EXPECT_EQ(spec.cadence, std::chrono::seconds(45));
  ASSERT_TRUE(spec.setUp({}));
  EXPECT_EQ(lines, std::vector<std::string>{
                       "knowledge-graph loop ready (idle-rebuilt edges; appears_in + co_occurs_with)"});
  lines.clear();
  buildInputs();

  uptime.set(299 * kSecond);
  spec.step({});
  EXPECT_TRUE(lines.empty()) << "the system has not been up for the spacing yet";
  idle = 89.9;
  uptime.set(300 * kSecond);
  spec.step({});
  EXPECT_TRUE(lines.empty()) << "the user is not idle long enough";
  idle = 90;
  spec.step({});
  EXPECT_EQ(lines, std::vector<std::string>{"knowledge graph rebuilt: 3 edge(s) during idle"});

  // One mention deleted, another added: the counts, and so the signature, stay.
  pool->write([](DatabaseConnection& c) {
    c.execute("UPDATE entity_mention SET deleted_at = 1 WHERE entity_id = 2");
    c.execute("INSERT INTO entity_mention (entity_id, source_table, source_id, captured_monotonic, captured_wallclock, "
              "tz_offset, char_start) VALUES (2, 'ocr_observation', 1, 60, 2, 0, 9)");
  });
  uptime.set(900 * kSecond);
  spec.step({});
  EXPECT_EQ(lines.size(), 1u);
}

TEST_F(KnowledgeGraphLoopFixture, AFailedReadIsASignatureOfItsOwn) {
  const LoopSpec spec = make();
  ASSERT_TRUE(spec.setUp({}));
  lines.clear();
  // A first read that fails matches the start state: nothing happens.
  pool->write([](DatabaseConnection& c) { c.execute("ALTER TABLE episode RENAME TO episode_away"); });
  uptime.set(300 * kSecond);
  spec.step({});
  EXPECT_TRUE(lines.empty());
  // After a real signature, a failing read is a change: the rebuild runs, fails, and logs 0.
  pool->write([](DatabaseConnection& c) { c.execute("ALTER TABLE episode_away RENAME TO episode"); });
  spec.step({});
  pool->write([](DatabaseConnection& c) { c.execute("ALTER TABLE episode RENAME TO episode_away"); });
  uptime.set(600 * kSecond);
  spec.step({});
  uptime.set(900 * kSecond);
  spec.step({});
  EXPECT_EQ(lines, (std::vector<std::string>{"knowledge graph rebuilt: 0 edge(s) during idle",
                                             "knowledge graph rebuilt: 0 edge(s) during idle"}));
}

}  // namespace
}  // namespace orlume::daemon
