// One sample of the machine as the governor sees it, and the limits it applies. Plain values.
#pragma once

#include <string_view>

namespace orlume {

// Ordered from cool to hot; the numbers are the ones readouts and logs use.
enum class ThermalState : int { nominal = 0, fair = 1, serious = 2, critical = 3 };

// "nominal", "fair", "serious", "critical"; "unknown" for any other value.
std::string_view label(ThermalState state);

struct ResourceReading {
  ThermalState thermalState = ThermalState::nominal;
  bool onBattery = false;
  double cpuLoadPercent = 0;     // 0 to 100: system load per online core
  double memoryFootprintMB = 0;  // this process's own footprint, in units of 1,048,576 bytes

  bool operator==(const ResourceReading&) const = default;
};

// Memory caps count 1,048,576 bytes per MB. The member defaults are the default budget.
struct ResourceBudget {
  double maxCPUPercentOnAC = 70;
  double maxCPUPercentOnBattery = 40;
  double memorySoftCapMB = 600;
  double memoryHardCapMB = 1000;

  static constexpr ResourceBudget defaultBudget() { return {}; }

  bool operator==(const ResourceBudget&) const = default;
};

}  // namespace orlume
