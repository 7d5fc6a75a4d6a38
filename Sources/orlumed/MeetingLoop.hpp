// The meeting loop. Wakes every 45 s (continuous clock). While the user has been idle 60 s or
// the drain flag is set, and the governor lets maintenance work proceed, it marks cross-channel
// echo among the transcript lines not checked yet (whenever they were written), re-detects
// meetings over the last 30 days when a transcript line arrived since the last detection, and,
// with a model key, queues the settled meetings for a review and writes up to three under a
// 300 s watchdog. The key is asked for at every such pass (and by the model before every
// request): without one echo and detection still run and nothing is sent, and a key stored
// while the daemon runs is used from the next pass on. Every failure is logged and the pass
// goes on; nothing ends the loop but a stop.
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
  // The model, asked at start and at every pass that may send; null when no key is at hand now
  // (synthesis is then off). The one given when a key appears serves until the key goes.
  // Default: the cloud model named by FIREWORKS_MODEL, which asks the keyring (else
  // FIREWORKS_API_KEY) for the key before every request.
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
