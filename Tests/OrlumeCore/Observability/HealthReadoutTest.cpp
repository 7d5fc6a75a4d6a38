#include "OrlumeCore/Observability/HealthReadout.hpp"

#include <gtest/gtest.h>

namespace orlume {
namespace {

constexpr int64_t kMs = 1'000'000;

TEST(HealthReadoutTest, AnEmptyReadoutIsOk) {
  const HealthReadout readout;
  EXPECT_TRUE(readout.allHealthy());
  EXPECT_EQ(readout.render(), "health: OK");
}

TEST(HealthReadoutTest, RendersEveryPartInOrderWithItsMarks) {
  HealthReadout readout;
  readout.subsystems = {
      {"audio", SubsystemStatus::healthy(1'499'999)},
      {"capture", SubsystemStatus::stale(2'600'000)},
      {"ocr", SubsystemStatus::neverReported()},
      {"video", SubsystemStatus::healthy(-5 * kMs)},
  };
  readout.contracts = {
      {"transcription", ContractStatus::satisfied()},
      {"diarization", ContractStatus::pending()},
      {"enrichment", ContractStatus::violated(125'340'000'000)},
  };
  readout.queue = JobQueue::Stats{3, 1, 120, 2, 0};
  readout.resources = ResourceReading{ThermalState::serious, true, 37.6, 512.4};

  EXPECT_FALSE(readout.allHealthy());
  EXPECT_EQ(readout.render(),
            "health: DEGRADED \u26A0\n"
            "  \u2713 audio: alive (1ms ago)\n"
            "  \u26A0 capture: STALE \u2014 last beat 3ms ago\n"
            "  \u26A0 ocr: NEVER REPORTED\n"
            "  \u2713 video: alive (-5ms ago)\n"
            "  \u2713 transcription: output flowing\n"
            "  \u00B7 diarization: output (awaiting first verdict)\n"
            "  \u26A0 enrichment: NO OUTPUT \u2014 stalled 125.3s under demand\n"
            "  queue: pending=3 running=1 done=120 parked=2 claimable=0\n"
            "  governor: thermal=serious battery=yes cpu=38% mem=512MB");
  EXPECT_EQ(readout.render(), readout.render());
}

TEST(HealthReadoutTest, OnlyStaleBeatsAndViolatedContractsDegrade) {
  struct Case {
    std::vector<SubsystemReport> subsystems;
    std::vector<ContractReport> contracts;
    bool healthy;
  };
  const std::vector<Case> cases = {
      {{{"a", SubsystemStatus::healthy(0)}}, {{"c", ContractStatus::pending()}}, true},
      {{}, {{"c", ContractStatus::satisfied()}, {"d", ContractStatus::pending()}}, true},
      {{}, {{"c", ContractStatus::violated(1)}}, false},
      {{{"a", SubsystemStatus::stale(1)}}, {}, false},
      {{{"a", SubsystemStatus::healthy(0)}, {"b", SubsystemStatus::neverReported()}}, {}, false},
  };
  for (const auto& c : cases) {
    HealthReadout readout;
    readout.subsystems = c.subsystems;
    readout.contracts = c.contracts;
    EXPECT_EQ(readout.allHealthy(), c.healthy);
    EXPECT_EQ(readout.render().rfind(c.healthy ? "health: OK" : "health: DEGRADED \u26A0", 0), 0u);
  }
}

TEST(HealthReadoutTest, GovernorLineSaysNoOffBatteryAndUnknownForAStrayThermalValue) {
  HealthReadout readout;
  readout.resources = ResourceReading{static_cast<ThermalState>(9), false, 0, 0.4};
  EXPECT_EQ(readout.render(), "health: OK\n  governor: thermal=unknown battery=no cpu=0% mem=0MB");
}

}  // namespace
}  // namespace orlume
