#include "OrlumeCore/Governance/GovernancePolicy.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

namespace orlume::GovernancePolicy {

namespace {

// Reasons show whole numbers truncated toward zero; the bounds keep a nonsensical reading from
// turning into undefined behaviour.
std::string wholeNumber(double value) {
  if (std::isnan(value)) return "0";
  const double truncated = std::trunc(value);
  if (truncated >= 9.2e18) return std::to_string(std::numeric_limits<int64_t>::max());
  if (truncated <= -9.2e18) return std::to_string(std::numeric_limits<int64_t>::min());
  return std::to_string(static_cast<int64_t>(truncated));
}

Verdict throttleCaptureElsePostpone(WorkClass workClass, std::string reason) {
  if (workClass == WorkClass::capture) return Verdict::throttle(std::move(reason));
  return Verdict::postpone(std::move(reason));
}

}  // namespace

double cpuLimit(const ResourceReading& reading, const ResourceBudget& budget) noexcept {
  return reading.onBattery ? budget.maxCPUPercentOnBattery : budget.maxCPUPercentOnAC;
}

Verdict verdict(WorkClass workClass, const ResourceReading& reading, const ResourceBudget& budget) {
  const bool heavy = isHeavy(workClass);
  const double limit = cpuLimit(reading, budget);

  if (reading.memoryFootprintMB >= budget.memoryHardCapMB) {
    return throttleCaptureElsePostpone(
        workClass, "memory hard cap (" + wholeNumber(reading.memoryFootprintMB) + "MB)");
  }
  if (reading.thermalState == ThermalState::critical) {
    return throttleCaptureElsePostpone(workClass, "thermal critical");
  }
  if (heavy && reading.memoryFootprintMB >= budget.memorySoftCapMB) {
    return Verdict::postpone("memory soft cap (" + wholeNumber(reading.memoryFootprintMB) + "MB)");
  }
  const bool thermalPressure =
      reading.thermalState == ThermalState::serious ||
      (reading.thermalState == ThermalState::fair && reading.onBattery);
  if (thermalPressure) {
    if (heavy) return Verdict::throttle("thermal pressure");
    if (workClass == WorkClass::maintenance) return Verdict::postpone("thermal pressure on battery");
  }
  if (heavy && reading.cpuLoadPercent >= limit) {
    return Verdict::throttle("cpu " + wholeNumber(reading.cpuLoadPercent) + "% \u2265 " +
                             wholeNumber(limit) + "%");
  }
  if (reading.onBattery && workClass == WorkClass::maintenance) {
    return Verdict::postpone("on battery");
  }
  return Verdict::proceed();
}

double headroom(WorkClass workClass, const ResourceReading& reading, const ResourceBudget& budget) {
  if (!isHeavy(workClass)) return 1.0;
  const double limit = cpuLimit(reading, budget);
  // A limit of zero (or less) leaves no room at all; dividing by it would not.
  double room = limit > 0 ? (limit - reading.cpuLoadPercent) / limit : 0.0;
  room = std::isnan(room) ? 0.0 : std::clamp(room, 0.0, 1.0);
  if (reading.thermalState == ThermalState::critical) {
    room = 0.0;
  } else if (reading.thermalState == ThermalState::serious) {
    room *= 0.5;
  }
  if (reading.onBattery) room *= 0.6;
  return room;
}

}  // namespace orlume::GovernancePolicy
