// Keeps the media files within the policy's byte budgets: the oldest video chunks and the
// oldest transcribed audio segments beyond the budget lose their file, their row is
// soft-deleted and a "retention_evicted" event records the hole. Text derived from the media is
// never touched. Holds no state between sweeps; one sweep at a time per sweeper (the writer
// pool serialises the writes of concurrent sweepers).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string_view>

#include "OrlumeCore/Governance/ResourceGovernor.hpp"
#include "OrlumeCore/Storage/CaptureClock.hpp"
#include "OrlumeCore/Storage/DatabasePool.hpp"
#include "OrlumeCore/Storage/RetentionPlan.hpp"
#include "OrlumeCore/Storage/RetentionPolicy.hpp"

namespace orlume {

struct RetentionSweepResult {
  bool ranSweep = true;  // false only when the governor held the sweep back
  int64_t videoEvicted = 0;
  int64_t videoBytesFreed = 0;
  int64_t audioEvicted = 0;
  int64_t audioBytesFreed = 0;

  int64_t totalEvicted() const noexcept { return videoEvicted + audioEvicted; }
  int64_t totalBytesFreed() const noexcept { return videoBytesFreed + audioBytesFreed; }

  bool operator==(const RetentionSweepResult&) const = default;
};

class RetentionSweeper {
 public:
  using Log = std::function<void(std::string_view)>;
  using Clock = std::function<int64_t()>;  // wall-clock nanoseconds

  // `baseDirectory` is the folder against which every stored `file_path` is resolved; only
  // files inside it are ever measured or removed. `governor` and `log` may be empty; `log` is
  // called on the sweeping thread.
  RetentionSweeper(std::shared_ptr<DatabaseWriter> dbPool, std::filesystem::path baseDirectory,
                   RetentionPolicy policy, std::shared_ptr<ResourceGovernor> governor, Log log,
                   Clock now = CaptureClock::wallclockNanosNow);

  // One pass over both media kinds. Never throws and never stops at a failure: failures are
  // logged, and an item counts as evicted only when its row was marked. A dry run only measures
  // and counts, and never asks the governor.
  RetentionSweepResult sweep(bool dryRun);

  const RetentionPolicy& policy() const noexcept { return policy_; }
  const std::filesystem::path& baseDirectory() const noexcept { return baseDirectory_; }

 private:
  struct MediaTable;
  struct Evicted {
    int64_t items = 0;
    int64_t bytes = 0;
  };

  Evicted evictFrom(const MediaTable& table, int64_t budgetBytes, bool dryRun);

  std::shared_ptr<DatabaseWriter> dbPool_;
  std::filesystem::path baseDirectory_;
  RetentionPolicy policy_;
  std::shared_ptr<ResourceGovernor> governor_;
  Log log_;
  Clock now_;
};

}  // namespace orlume
