// The consolidation loop: the daily and weekly wrap-ups. Needs the language model, whose key it
// asks for at the start of every pass (and the model before every request): while there is none
// it logs once that it is disabled and sends nothing, leaving command files and queued jobs
// alone; a key stored later is used from the next pass on, without a restart. Each pass first
// applies the reconsolidation command files (a day's synthesis cleared, the day
// queued at priority 10, the batch drained at once under a 600 s watchdog, then another pass at
// once). Otherwise, while the user has been idle 60 s (or the drain flag is set) and the
// governor does not postpone maintenance work, it sweeps the recent complete days and weeks into
// jobs and runs up to three under a 300 s watchdog, then sleeps its cadence (90 s). Every failure is logged
// and retried on a later pass; repeated state notes are logged once.
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "OrlumeCore/Governance/ResourceGovernor.hpp"
#include "OrlumeCore/Search/LLMClient.hpp"
#include "OrlumeCore/Storage/DatabasePool.hpp"
#include "OrlumeCore/Summaries/ConsolidationEnqueuer.hpp"
#include "orlumed/BackgroundLoop.hpp"
#include "orlumed/DaemonLog.hpp"

namespace orlume::daemon {

inline constexpr std::chrono::seconds consolidationCadence{90};
inline constexpr double consolidationIdleThresholdSeconds = 60;
inline constexpr int64_t consolidationPassJobs = 3;
inline constexpr std::chrono::seconds consolidationPassLimit{300};
inline constexpr std::chrono::seconds reconsolidationDrainLimit{600};
inline constexpr int64_t reconsolidationPriority = 10;

// Names a shorter cadence in whole seconds, so that a check of the daemon need not wait a
// minute and a half between passes.
inline constexpr const char* consolidationCadenceVariable = "ORLUME_CONSOLIDATION_SECONDS";
// The cadence `seconds` names when it is a whole number from 1 to 86400, else the default.
std::chrono::nanoseconds consolidationCadenceFrom(const std::optional<std::string>& seconds);

struct ConsolidationLoopServices {
  std::shared_ptr<DatabaseWriter> pool{};
  // The model, asked at start and at every pass; null when no key is at hand now (the pass then
  // sends nothing). The one given when a key appears serves until the key goes. Default: the
  // cloud model named by FIREWORKS_MODEL, which asks the keyring (else FIREWORKS_API_KEY) for the
  // key before every request.
  std::function<std::shared_ptr<LLMClient>()> makeClient{};
  std::function<bool()> isDraining{};
  std::function<double()> idleSeconds{};
  // The loop's own governor. Default: the system probe with the default budget.
  std::function<std::shared_ptr<ResourceGovernor>()> makeGovernor{};
  // The commands folder; absent: the control channel's own.
  std::optional<std::filesystem::path> commandsFolder{};
  // The user's calendar and the wall clock of the sweep; defaults: the current ones.
  ConsolidationEnqueuer::CalendarSource calendar{};
  ConsolidationEnqueuer::Clock now{};
  // The sleep after a pass that applied no commands.
  std::chrono::nanoseconds cadence = consolidationCadence;
  // The sleep the watchdogs time the drains with. Default: the continuous clock.
  LoopSleep watchdogSleep{};
  Log log{};
};

LoopSpec makeConsolidationLoop(ConsolidationLoopServices services);

}  // namespace orlume::daemon
