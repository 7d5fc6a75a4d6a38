// The meeting loop. Wakes every 45 s (continuous clock). While the user has been idle 60 s or
// the drain flag is set, and the governor lets maintenance work proceed, it marks cross-channel
// echo among the transcript lines not checked yet (whenever they were written), re-detects
// meetings over the last 30 days when a transcript line arrived since the last detection, and,
// with a model key, queues the settled meetings for a review and writes up to three under a
// 300 s watchdog. Without a key echo and detection still
// run. Every failure is logged and the pass goes on; nothing ends the loop but a stop.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>

#include "OrlumeCore/Governance/ResourceGovernor.hpp"
#include "OrlumeCore/Search/LLMClient.hpp"
#include "OrlumeCore/Storage/DatabasePool.hpp"
#include "orlumed/BackgroundLoop.hpp"
#include "orlumed/DaemonLog.hpp"

namespace orlume::daemon {

inline constexpr std::chrono::seconds meetingCadence{45};
inline constexpr double meetingIdleThresholdSeconds = 60;
inline constexpr int64_t meetingHorizonDays = 30;
inline constexpr int64_t meetingPassJobs = 3;
inline constexpr std::chrono::seconds meetingPassLimit{300};

struct MeetingLoopServices {
  std::shared_ptr<DatabaseWriter> pool{};
  // The model, asked once at start; null when no key is configured (synthesis is then off).
  // Default: the cloud model named by FIREWORKS_MODEL with the stored or environment key.
  std::function<std::shared_ptr<LLMClient>()> makeClient{};
  std::function<bool()> isDraining{};
  std::function<double()> idleSeconds{};
  // The loop's own governor. Default: the system probe with the default budget.
  std::function<std::shared_ptr<ResourceGovernor>()> makeGovernor{};
  // Wall-clock nanoseconds of detection and reviews; default the capture clock.
  std::function<int64_t()> now{};
  // The sleep the watchdog times the drain with. Default: the continuous clock.
  LoopSleep watchdogSleep{};
  Log log{};
};

LoopSpec makeMeetingLoop(MeetingLoopServices services);

}  // namespace orlume::daemon
