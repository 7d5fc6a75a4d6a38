#include "OrlumeCore/Observability/ContractMonitor.hpp"

#include <gtest/gtest.h>

#include "Support/FakeClock.hpp"

namespace orlume {
namespace {

constexpr int64_t kSecond = 1'000'000'000;

// A producer whose demand and output the test sets; nothing makes its probe fail.
struct Producer {
  std::optional<ContractReading> reading = ContractReading{false, 0};

  LivenessContract contract(std::string name, int64_t envelope) {
    return LivenessContract{std::move(name), envelope, [this] { return reading; }};
  }
};

class ContractMonitorTest : public ::testing::Test {
 protected:
  ContractStatus step(int64_t advanceSeconds, std::optional<ContractReading> reading) {
    clock.advance(advanceSeconds * kSecond);
    producer.reading = reading;
    const auto reports = monitor.evaluate();
    EXPECT_EQ(reports.size(), 1u);
    return reports.at(0).status;
  }

  testing::FakeClock clock;
  ContractMonitor monitor{clock.function()};
  Producer producer;
};

TEST_F(ContractMonitorTest, NoContractsGiveNoReports) {
  EXPECT_TRUE(monitor.evaluate().empty());
  EXPECT_TRUE(monitor.violations().empty());
}

TEST_F(ContractMonitorTest, WalksThroughItsStates) {
  monitor.registerContract(producer.contract("transcription throughput", 100 * kSecond));
  using S = ContractStatus;
  // The first reading only sets the baseline, whatever it says.
  EXPECT_EQ(step(0, ContractReading{true, 5}), S::pending());
  EXPECT_EQ(step(60, ContractReading{true, 5}), S::satisfied());
  EXPECT_EQ(step(40, ContractReading{true, 5}), S::satisfied());  // exactly the envelope
  EXPECT_EQ(step(1, ContractReading{true, 5}), S::violated(101 * kSecond));
  EXPECT_EQ(step(60, ContractReading{true, 5}), S::violated(161 * kSecond));
  // An unreadable producer repeats the last verdict, stalled time included.
  EXPECT_EQ(step(60, std::nullopt), S::violated(161 * kSecond));
  // Output advances: satisfied at once, and the stall is measured from here.
  EXPECT_EQ(step(60, ContractReading{true, 6}), S::satisfied());
  EXPECT_EQ(step(101, ContractReading{true, 6}), S::violated(101 * kSecond));
}

TEST_F(ContractMonitorTest, DemandThatAppearsStartsTheStallThen) {
  monitor.registerContract(producer.contract("diarization drain", 100 * kSecond));
  using S = ContractStatus;
  EXPECT_EQ(step(0, ContractReading{false, 3}), S::pending());
  EXPECT_EQ(step(1000, ContractReading{false, 3}), S::satisfied());  // no demand: flat output is fine
  EXPECT_EQ(step(500, ContractReading{true, 3}), S::satisfied());    // demand appears now
  EXPECT_EQ(step(100, ContractReading{true, 3}), S::satisfied());
  EXPECT_EQ(step(1, ContractReading{true, 3}), S::violated(101 * kSecond));
}

// A producer that says why it cannot work (no speech model yet) is waiting, not stalled: its
// demand only counts once the cause is gone, from then on.
TEST_F(ContractMonitorTest, AStallWithAKnownCauseIsNoViolationAndTheEnvelopeStartsWhenItEnds) {
  bool waiting = true;
  LivenessContract contract = producer.contract("transcription throughput", 100 * kSecond);
  contract.waitsForKnownCause = [&waiting] { return waiting; };
  monitor.registerContract(std::move(contract));
  using S = ContractStatus;
  EXPECT_EQ(step(0, ContractReading{true, 0}), S::pending());
  EXPECT_EQ(step(900, ContractReading{true, 0}), S::satisfied());
  EXPECT_EQ(step(900, ContractReading{true, 0}), S::satisfied());
  waiting = false;  // the model arrived
  EXPECT_EQ(step(60, ContractReading{true, 0}), S::satisfied());
  EXPECT_EQ(step(100, ContractReading{true, 0}), S::satisfied());  // exactly the envelope since then
  EXPECT_EQ(step(1, ContractReading{true, 0}), S::violated(101 * kSecond));
  // A cause that comes back ends the violation at once.
  waiting = true;
  EXPECT_EQ(step(60, ContractReading{true, 0}), S::satisfied());
}

TEST_F(ContractMonitorTest, AFallingCursorIsNoProgress) {
  monitor.registerContract(producer.contract("enrichment progress", 100 * kSecond));
  using S = ContractStatus;
  EXPECT_EQ(step(0, ContractReading{true, 10}), S::pending());
  EXPECT_EQ(step(50, ContractReading{true, 4}), S::satisfied());
  EXPECT_EQ(step(51, ContractReading{true, 10}), S::violated(101 * kSecond));  // back to the old high
  EXPECT_EQ(step(1, ContractReading{true, 11}), S::satisfied());
}

TEST_F(ContractMonitorTest, AProbeThatNeverReadsStaysPending) {
  monitor.registerContract(producer.contract("meeting synthesis", kSecond));
  EXPECT_EQ(step(0, std::nullopt), ContractStatus::pending());
  EXPECT_EQ(step(100, std::nullopt), ContractStatus::pending());
}

TEST_F(ContractMonitorTest, KeepsFirstRegistrationOrderAndReplacesContracts) {
  Producer other;
  other.reading = ContractReading{true, 0};
  monitor.registerContract(producer.contract("b", kSecond));
  monitor.registerContract(other.contract("a", kSecond));
  producer.reading = ContractReading{true, 0};
  monitor.evaluate();
  clock.advance(10 * kSecond);

  Producer replacement;
  replacement.reading = ContractReading{true, 0};
  monitor.registerContract(replacement.contract("b", 20 * kSecond));  // same name: keeps place and state
  const auto reports = monitor.evaluate();
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0], (ContractReport{"b", ContractStatus::satisfied()}));
  EXPECT_EQ(reports[1], (ContractReport{"a", ContractStatus::violated(10 * kSecond)}));

  const auto violated = monitor.violations();
  ASSERT_EQ(violated.size(), 1u);
  EXPECT_EQ(violated[0].name, "a");
}

TEST_F(ContractMonitorTest, AClockThatRunsBackwardsOnlyShortensTheStall) {
  monitor.registerContract(producer.contract("transcription throughput", 10 * kSecond));
  EXPECT_EQ(step(0, ContractReading{true, 1}), ContractStatus::pending());
  EXPECT_EQ(step(-100, ContractReading{true, 1}), ContractStatus::satisfied());
}

}  // namespace
}  // namespace orlume
