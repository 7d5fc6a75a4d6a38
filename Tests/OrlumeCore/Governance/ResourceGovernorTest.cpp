#include "OrlumeCore/Governance/ResourceGovernor.hpp"

#include <gtest/gtest.h>

#include "Support/FakeResourceProbe.hpp"

namespace orlume {
namespace {

using testing::FakeResourceProbe;

const ResourceReading kOnBattery{ThermalState::nominal, true, 20, 100};
const ResourceReading kHot{ThermalState::serious, false, 10, 100};

class ResourceGovernorTest : public ::testing::Test {
 protected:
  std::unique_ptr<FakeResourceProbe> owned = std::make_unique<FakeResourceProbe>(kOnBattery);
  FakeResourceProbe* probe = owned.get();
};

TEST_F(ResourceGovernorTest, EveryPermitSamplesOnceAndRemembersReadingAndVerdict) {
  ResourceGovernor governor(std::move(owned));
  EXPECT_EQ(probe->samples, 0);  // construction takes no reading

  EXPECT_EQ(governor.permit(WorkClass::maintenance), Verdict::postpone("on battery"));
  EXPECT_EQ(probe->samples, 1);
  EXPECT_EQ(governor.permit(WorkClass::ocr), Verdict::proceed());
  EXPECT_EQ(probe->samples, 2);

  probe->set(kHot);
  EXPECT_EQ(governor.permit(WorkClass::ocr), Verdict::throttle("thermal pressure"));

  const GovernorSnapshot snapshot = governor.snapshot();
  EXPECT_EQ(snapshot.reading, kHot);
  EXPECT_EQ(snapshot.decisions, (std::map<WorkClass, Verdict>{
                                    {WorkClass::ocr, Verdict::throttle("thermal pressure")},
                                    {WorkClass::maintenance, Verdict::postpone("on battery")},
                                }));
  EXPECT_EQ(probe->samples, 3);  // a snapshot after a permit does not sample
}

TEST_F(ResourceGovernorTest, BatchPermitTakesVerdictAndHeadroomFromOneSample) {
  ResourceGovernor governor(std::move(owned));
  const auto permit = governor.permitBatch(WorkClass::embedding);
  EXPECT_EQ(probe->samples, 1);
  EXPECT_EQ(permit.verdict, Verdict::proceed());
  EXPECT_DOUBLE_EQ(permit.headroom, 0.5 * 0.6);  // (40 - 20) / 40 on battery
  EXPECT_EQ(governor.snapshot().decisions.at(WorkClass::embedding), Verdict::proceed());
}

TEST_F(ResourceGovernorTest, SnapshotBeforeAnyPermitIsFreshAndNotRemembered) {
  ResourceGovernor governor(std::move(owned));
  GovernorSnapshot first = governor.snapshot();
  EXPECT_EQ(first.reading, kOnBattery);
  EXPECT_TRUE(first.decisions.empty());

  probe->set(kHot);
  EXPECT_EQ(governor.snapshot().reading, kHot);  // nothing was stored by the first snapshot
  EXPECT_EQ(probe->samples, 2);
}

TEST_F(ResourceGovernorTest, AppliesItsOwnBudget) {
  ResourceGovernor governor(std::move(owned), ResourceBudget{70, 15, 600, 1000});
  EXPECT_EQ(governor.permit(WorkClass::video), Verdict::throttle("cpu 20% \u2265 15%"));
  EXPECT_EQ(governor.budget(), (ResourceBudget{70, 15, 600, 1000}));
}

}  // namespace
}  // namespace orlume
