#include "OrlumeCore/Observability/HealthReadoutBuilder.hpp"

#include <gtest/gtest.h>

#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/FakeClock.hpp"
#include "Support/FakeResourceProbe.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume {
namespace {

using testing::FakeClock;
using testing::FakeResourceProbe;
constexpr int64_t kSecond = 1'000'000'000;

class HealthReadoutBuilderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db = OrlumeStore::openWriter(dir / "orlume.sqlite", std::nullopt);
    queue = std::make_shared<JobQueue>(db, JobQueue::Config::defaults(), clock.function());
    auto ownedProbe = std::make_unique<FakeResourceProbe>(ResourceReading{ThermalState::fair, false, 12, 80});
    probe = ownedProbe.get();
    governor = std::make_shared<ResourceGovernor>(std::move(ownedProbe));
  }

  testing::TemporaryDirectory dir;
  FakeClock clock{1'700'000'000 * kSecond};
  std::shared_ptr<DatabasePool> db;
  std::shared_ptr<JobQueue> queue;
  FakeResourceProbe* probe = nullptr;
  std::shared_ptr<ResourceGovernor> governor;
  std::shared_ptr<HealthMonitor> monitor = std::make_shared<HealthMonitor>(clock.function());
};

TEST_F(HealthReadoutBuilderTest, MonitorAloneGivesOnlyHeartbeats) {
  monitor->registerComponent("capture", kSecond);
  const HealthReadout readout = HealthReadoutBuilder{monitor}.build();
  EXPECT_EQ(readout.subsystems, (std::vector<SubsystemReport>{{"capture", SubsystemStatus::neverReported()}}));
  EXPECT_FALSE(readout.queue);
  EXPECT_FALSE(readout.resources);
  EXPECT_TRUE(readout.contracts.empty());
  EXPECT_EQ(readout.render(), "health: DEGRADED \u26A0\n  \u26A0 capture: NEVER REPORTED");
}

TEST_F(HealthReadoutBuilderTest, GathersQueueCountsGovernorReadingAndContracts) {
  queue->enqueue("ocr", "1", 0, 5, "ocr:1");
  queue->enqueue("ocr", "2", 0, 5, "ocr:2");
  ASSERT_TRUE(queue->claim("worker", std::nullopt));
  int evaluations = 0;
  const HealthReadoutBuilder builder{monitor, queue, governor, [&evaluations] {
                                       ++evaluations;
                                       return std::vector<ContractReport>{{"transcription", ContractStatus::pending()}};
                                     }};

  const HealthReadout readout = builder.build();
  EXPECT_EQ(readout.queue, (JobQueue::Stats{1, 1, 0, 0, 1}));
  EXPECT_EQ(readout.resources, (ResourceReading{ThermalState::fair, false, 12, 80}));
  EXPECT_EQ(readout.contracts, (std::vector<ContractReport>{{"transcription", ContractStatus::pending()}}));
  EXPECT_TRUE(readout.allHealthy());

  // Before any permit the governor's reading is a fresh sample that it does not keep.
  probe->set(ResourceReading{ThermalState::critical, true, 90, 900});
  EXPECT_EQ(builder.build().resources->thermalState, ThermalState::critical);
  EXPECT_EQ(evaluations, 2);  // every readout evaluates the contracts again
}

TEST_F(HealthReadoutBuilderTest, SourcesThatFailLeaveTheirPartOutAndBuildNeverThrows) {
  db->writeWithoutTransaction([](DatabaseConnection& c) { c.execute("DROP TABLE job"); });
  const HealthReadoutBuilder builder{monitor, queue, nullptr, [] () -> std::vector<ContractReport> {
                                       throw std::runtime_error("probe failed");
                                     }};
  HealthReadout readout;
  ASSERT_NO_THROW(readout = builder.build());
  EXPECT_FALSE(readout.queue);
  EXPECT_TRUE(readout.contracts.empty());
  EXPECT_EQ(readout.render(), "health: OK");
}

}  // namespace
}  // namespace orlume
