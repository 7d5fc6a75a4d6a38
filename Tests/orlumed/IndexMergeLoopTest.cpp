#include "orlumed/IndexMergeLoop.hpp"

#include <gtest/gtest.h>

#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/FakeResourceProbe.hpp"
#include "Support/SplitFullTextIndexes.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume::daemon {
namespace {

using testing::fullTextSegments;

struct IndexMergeLoopFixture : ::testing::Test {
  testing::TemporaryDirectory dir;
  std::shared_ptr<DatabasePool> pool = OrlumeStore::openWriter(dir / OrlumeStore::databaseFilename, std::nullopt);
  testing::FakeResourceProbe* probe = new testing::FakeResourceProbe();
  std::shared_ptr<ResourceGovernor> governor = std::make_shared<ResourceGovernor>(std::unique_ptr<ResourceProbe>(probe));
  bool draining = false;
  double idle = 600;
  int64_t stepsPerPass = 8;
  std::vector<std::string> lines;

  LoopSpec make() {
    return makeIndexMergeLoop({.pool = pool,
                               .isDraining = [this] { return draining; },
                               .idleSeconds = [this] { return idle; },
                               .makeGovernor = [this] { return governor; },
                               .pagesPerStep = 1,
                               .stepsPerPass = stepsPerPass,
                               .log = [this](std::string_view line) { lines.emplace_back(line); }});
  }
};

TEST_F(IndexMergeLoopFixture, ReadyLineNameAndCadence) {
  const LoopSpec spec = make();
  EXPECT_EQ(spec.name, "index-merge");
  EXPECT_EQ(spec.cadence, std::chrono::seconds(60));
  ASSERT_TRUE(spec.setUp({}));
  EXPECT_EQ(lines, std::vector<std::string>{"full-text index merge loop ready (bounded steps at idle)"});
}

TEST_F(IndexMergeLoopFixture, MergesOnlyWhenIdleOrDrainingAndAllowed) {
  struct Pass {
    const char* what;
    double idle;
    bool draining;
    ResourceReading reading;
    bool merges;
  };
  const ResourceReading fine{};
  const Pass passes[] = {
      {"the user is active", 59.9, false, fine, false},
      {"on battery, even draining", 0, true, ResourceReading{.onBattery = true}, false},
      {"thermal pressure", 600, false, ResourceReading{.thermalState = ThermalState::serious}, false},
      {"drain flag with an active user", 0, true, fine, true},
      {"idle exactly the threshold", 60, false, fine, true},
  };
  for (const Pass& pass : passes) {
    pool = OrlumeStore::openWriter(dir / (std::string(pass.what) + ".sqlite"), std::nullopt);
    testing::writeSplitIndexes(*pool, 30);
    const int64_t segments = fullTextSegments(*pool, "ocr_fts");
    const LoopSpec spec = make();
    ASSERT_TRUE(spec.setUp({}));
    idle = pass.idle;
    draining = pass.draining;
    probe->set(pass.reading);
    spec.step({});
    EXPECT_EQ(fullTextSegments(*pool, "ocr_fts") < segments, pass.merges) << pass.what;
  }
}

TEST_F(IndexMergeLoopFixture, ComesBackSoonWhileWorkIsLeftAndLogsTheEndOnce) {
  testing::writeSplitIndexes(*pool, 60);
  stepsPerPass = 1;
  const LoopSpec spec = make();
  ASSERT_TRUE(spec.setUp({}));
  lines.clear();
  int soon = 0;
  std::optional<std::chrono::nanoseconds> next;
  while ((next = spec.step({})) && soon < 1000) {
    EXPECT_EQ(*next, std::chrono::seconds(5));
    ++soon;
  }
  EXPECT_GT(soon, 0);
  EXPECT_EQ(fullTextSegments(*pool, "ocr_fts"), 1);
  EXPECT_EQ(fullTextSegments(*pool, "transcript_fts"), 1);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("merged the full-text indexes during idle (")) << lines[0];
  // Nothing left: a pass at the cadence that logs nothing.
  EXPECT_EQ(spec.step({}), std::nullopt);
  EXPECT_EQ(lines.size(), 1u);
}

TEST_F(IndexMergeLoopFixture, AFailedMergeIsLoggedAndTriedAgainAtTheCadence) {
  pool->write([](DatabaseConnection& c) { c.executeScript("DROP TABLE transcript_fts"); });
  const LoopSpec spec = make();
  ASSERT_TRUE(spec.setUp({}));
  lines.clear();
  EXPECT_EQ(spec.step({}), std::nullopt);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_TRUE(lines[0].starts_with("full-text index merge failed: ")) << lines[0];
  EXPECT_NE(lines[0].find("transcript_fts"), std::string::npos) << lines[0];
}

}  // namespace
}  // namespace orlume::daemon
