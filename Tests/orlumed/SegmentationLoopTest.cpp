#include "orlumed/SegmentationLoop.hpp"

#include <gtest/gtest.h>

#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/FakeClock.hpp"
#include "Support/FakeResourceProbe.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume::daemon {
namespace {

constexpr int64_t kSecond = 1'000'000'000;

struct SegmentationLoopFixture : ::testing::Test {
  testing::TemporaryDirectory dir;
  std::shared_ptr<DatabasePool> pool = OrlumeStore::openWriter(dir / OrlumeStore::databaseFilename, std::nullopt);
  testing::FakeResourceProbe* probe = new testing::FakeResourceProbe();
  std::shared_ptr<ResourceGovernor> governor = std::make_shared<ResourceGovernor>(std::unique_ptr<ResourceProbe>(probe));
  testing::FakeClock uptime{0};
  bool draining = false;
  double idle = 600;
  int rebuilds = 0;
  bool rebuildFails = false;
  bool useRealRebuild = false;
  std::vector<std::string> lines;

  LoopSpec make() {
    RebuildLoopServices services{.pool = pool,
                                 .isDraining = [this] { return draining; },
                                 .idleSeconds = [this] { return idle; },
                                 .makeGovernor = [this] { return governor; },
                                 .monotonicNow = uptime.function(),
                                 .log = [this](std::string_view line) { lines.emplace_back(line); }};
    if (!useRealRebuild) {
      services.rebuild = [this]() -> int64_t {
        ++rebuilds;
        if (rebuildFails) throw std::runtime_error("disk full");
        return 7;
      };
    }
    return makeSegmentationLoop(std::move(services));
  }

  void addMoment(int64_t id) {
    pool->write([&](DatabaseConnection& c) {
      c.execute("INSERT INTO moment (id, boot_session, captured_monotonic, captured_wallclock, tz_offset) "
                "VALUES (?, 1, ?, ?, 0)", id, id, id);
    });
  }
};

TEST_F(SegmentationLoopFixture, ReadyLineNameAndCadence) {
  const LoopSpec spec = make();
  EXPECT_EQ(spec.name, "segmentation");
  EXPECT_EQ(spec.cadence, std::chrono::seconds(30));
  ASSERT_TRUE(spec.setUp({}));
  EXPECT_EQ(lines, std::vector<std::string>{
                       "segmentation loop ready (idle-rebuilt episodes; gap/app/pause/boot boundaries)"});
}

TEST_F(SegmentationLoopFixture, RebuildsOnlyWhenIdleAllowedMovedAndSpacedOut) {
  const LoopSpec spec = make();
  ASSERT_TRUE(spec.setUp({}));
  lines.clear();
  struct Pass {
    const char* what;
    int64_t uptimeSeconds;
    int64_t newMoment;  // 0: none
    double idle;
    bool draining;
    ResourceReading reading;
    bool rebuilds;
  };
  const ResourceReading fine{};
  const ResourceReading battery{.onBattery = true};
  const ResourceReading hot{.thermalState = ThermalState::serious};
  const Pass passes[] = {
      {"no live moment yet", 100, 0, 600, false, fine, false},
      {"booted less than the spacing ago", 110, 10, 600, false, fine, false},
      {"uptime reaches the spacing", 120, 0, 600, false, fine, true},
      {"nothing new", 180, 0, 600, false, fine, false},
      {"new moment too soon", 239, 20, 600, false, fine, false},
      {"the user is active", 600, 0, 59.9, false, fine, false},
      {"on battery, even draining", 600, 0, 0, true, battery, false},
      {"thermal pressure", 600, 0, 600, false, hot, false},
      {"drain flag with an active user", 600, 0, 0, true, fine, true},
      {"idle exactly the threshold", 800, 30, 60, false, fine, true},
  };
  int expected = 0;
  for (const Pass& pass : passes) {
    uptime.set(pass.uptimeSeconds * kSecond);
    if (pass.newMoment) addMoment(pass.newMoment);
    idle = pass.idle;
    draining = pass.draining;
    probe->set(pass.reading);
    spec.step({});
    if (pass.rebuilds) ++expected;
    EXPECT_EQ(rebuilds, expected) << pass.what;
  }
  EXPECT_EQ(lines, std::vector<std::string>(3, "segmented 7 episode(s) during idle"));
}

TEST_F(SegmentationLoopFixture, AnActiveUserCostsNoPermitAndNoRead) {
  const LoopSpec spec = make();
  ASSERT_TRUE(spec.setUp({}));
  idle = 10;
  const int samples = probe->samples;
  spec.step({});
  EXPECT_EQ(probe->samples, samples);
  EXPECT_EQ(rebuilds, 0);
}

TEST_F(SegmentationLoopFixture, AFailedRebuildLogsZeroOnceAndWaitsForNewerMoments) {
  const LoopSpec spec = make();
  ASSERT_TRUE(spec.setUp({}));
  lines.clear();
  rebuildFails = true;
  addMoment(10);
  uptime.set(200 * kSecond);
  spec.step({});
  uptime.set(400 * kSecond);
  spec.step({});
  EXPECT_EQ(rebuilds, 1);
  EXPECT_EQ(lines, std::vector<std::string>{"segmented 0 episode(s) during idle"});
  addMoment(20);
  spec.step({});
  EXPECT_EQ(rebuilds, 2);
}

TEST_F(SegmentationLoopFixture, RebuildsTheEpisodeTable) {
  useRealRebuild = true;
  const LoopSpec spec = make();
  ASSERT_TRUE(spec.setUp({}));
  lines.clear();
  addMoment(10);
  addMoment(20);
  uptime.set(120 * kSecond);
  spec.step({});
  EXPECT_EQ(lines, std::vector<std::string>{"segmented 1 episode(s) during idle"});
  EXPECT_EQ(pool->read([](DatabaseConnection& c) { return *c.scalar<int64_t>("SELECT moment_count FROM episode"); }), 2);
}

}  // namespace
}  // namespace orlume::daemon
