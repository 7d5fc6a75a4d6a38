#include "OrlumeCore/Observability/ContractAlerter.hpp"

#include <gtest/gtest.h>

namespace orlume {
namespace {

constexpr int64_t kSecond = 1'000'000'000;

ContractReport violated(const std::string& name, int64_t nanos) {
  return ContractReport{name, ContractStatus::violated(nanos)};
}
ContractReport satisfied(const std::string& name) { return ContractReport{name, ContractStatus::satisfied()}; }

TEST(ContractAlerter, NothingViolatedIsHealthy) {
  ContractAlerter alerter;
  EXPECT_EQ(alerter.reconcile({}), ContractAlertOutcome{});
  const auto outcome = alerter.reconcile({satisfied("a"), ContractReport{"b", ContractStatus::pending()}});
  EXPECT_TRUE(outcome.alert.isHealthy());
  EXPECT_TRUE(outcome.newlyViolated.empty());
}

TEST(ContractAlerter, ReportsANewViolationOnceAndAgainAfterRecovery) {
  ContractAlerter alerter;
  auto first = alerter.reconcile({violated("transcription throughput", 960 * kSecond), satisfied("diarization drain")});
  EXPECT_EQ(first.newlyViolated, (std::vector<ContractReport>{violated("transcription throughput", 960 * kSecond)}));
  EXPECT_EQ(first.alert,
            (CaptureHealthAlert{{{"transcription throughput", 960.0,
                                  "transcription throughput: no output for 16m while work is pending"}}}));

  auto second = alerter.reconcile({violated("transcription throughput", 1020 * kSecond)});
  EXPECT_TRUE(second.newlyViolated.empty());
  ASSERT_EQ(second.alert.violations.size(), 1u);
  EXPECT_EQ(second.alert.violations[0].stalledForSeconds, 1020.0);
  EXPECT_EQ(second.alert.violations[0].message, "transcription throughput: no output for 17m while work is pending");

  EXPECT_TRUE(alerter.reconcile({satisfied("transcription throughput")}).alert.isHealthy());
  EXPECT_EQ(alerter.reconcile({violated("transcription throughput", 901 * kSecond)}).newlyViolated.size(), 1u);
}

TEST(ContractAlerter, KeepsReportOrder) {
  ContractAlerter alerter;
  const auto outcome = alerter.reconcile({violated("z", 100 * kSecond), satisfied("m"), violated("a", 200 * kSecond)});
  ASSERT_EQ(outcome.newlyViolated.size(), 2u);
  EXPECT_EQ(outcome.newlyViolated[0].name, "z");
  EXPECT_EQ(outcome.newlyViolated[1].name, "a");
  ASSERT_EQ(outcome.alert.violations.size(), 2u);
  EXPECT_EQ(outcome.alert.violations[0].contract, "z");
  EXPECT_EQ(outcome.alert.violations[1].contract, "a");
  EXPECT_EQ(outcome.alert.violations[1].stalledForSeconds, 200.0);
}

TEST(ContractAlerter, WritesShortDurations) {
  const std::vector<std::pair<double, std::string>> cases{
      {0.0, "0s"},     {0.5, "1s"},     {75.4, "75s"},   {89.4, "89s"},   {89.6, "90s"}, {90.0, "2m"},
      {900.0, "15m"},  {5339.0, "89m"}, {5340.0, "89m"}, {5370.0, "1h"},  {5400.0, "2h"}, {86400.0, "24h"},
  };
  for (const auto& [seconds, expected] : cases) {
    EXPECT_EQ(ContractAlerter::shortDuration(seconds), expected) << seconds;
  }
}

TEST(ContractAlerter, EventDetailAlwaysHasOneDecimal) {
  EXPECT_EQ(ContractAlerter::eventDetail(violated("diarization drain", 960 * kSecond)),
            "contract=diarization drain stalled=960.0s");
  EXPECT_EQ(ContractAlerter::eventDetail(violated("x", 900'250'000'000)), "contract=x stalled=900.2s");
  EXPECT_EQ(ContractAlerter::eventDetail(satisfied("enrichment progress")), "contract=enrichment progress stalled=0.0s");
}

}  // namespace
}  // namespace orlume
