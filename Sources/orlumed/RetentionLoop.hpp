// The retention loop. Wakes every 300 s (continuous clock), first at once. Applies the storage
// budgets read once from ORLUME_VIDEO_BUDGET_MB and ORLUME_AUDIO_BUDGET_MB: the retention sweeper
// soft-deletes the oldest video chunks and transcribed audio segments beyond them and removes
// their files, asking the loop's own governor first. Without a usable budget it logs that it is
// disabled and ends. A budget that is not a positive whole number of megabytes is refused with a
// log line and counts as unset, so a typo never means "evict everything". The sweeper logs its
// own work and failures; no failure ends the loop.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "OrlumeCore/Governance/ResourceGovernor.hpp"
#include "OrlumeCore/Storage/DatabasePool.hpp"
#include "OrlumeCore/Storage/RetentionPolicy.hpp"
#include "OrlumeCore/Storage/XdgDirectories.hpp"
#include "orlumed/BackgroundLoop.hpp"
#include "orlumed/DaemonLog.hpp"

namespace orlume::daemon {

constexpr const char* videoBudgetVariable = "ORLUME_VIDEO_BUDGET_MB";
constexpr const char* audioBudgetVariable = "ORLUME_AUDIO_BUDGET_MB";

// One budget variable's value read as megabytes of 1,000,000 bytes.
struct BudgetReading {
  std::optional<int64_t> bytes;  // present for an accepted budget
  std::string refusal;           // why a present value was refused; empty otherwise

  bool operator==(const BudgetReading&) const = default;
};

// Absent or empty: unset, no refusal. Otherwise the whole text must be a decimal integer with an
// optional sign, above 0, and its byte count must fit 64 bits.
BudgetReading readBudgetMegabytes(const std::optional<std::string>& value);

// Both budgets from the environment; each refused value is logged once.
RetentionPolicy retentionPolicyFromEnvironment(const XdgDirectories::Environment& environment, const Log& log);

struct RetentionLoopServices {
  std::shared_ptr<DatabaseWriter> pool{};
  std::filesystem::path baseDir{};  // the database's folder
  XdgDirectories::Environment environment = XdgDirectories::processEnvironment();
  // The loop's own governor; built only when a budget is set. Default: the system probe.
  std::function<std::shared_ptr<ResourceGovernor>()> makeGovernor{};
  Log log{};
};

LoopSpec makeRetentionLoop(RetentionLoopServices services);

}  // namespace orlume::daemon
