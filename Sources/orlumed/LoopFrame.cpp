#include "orlumed/LoopFrame.hpp"

#include <algorithm>
#include <cmath>

#include "OrlumeCore/Governance/SystemResourceProbe.hpp"

namespace orlume::daemon {

int64_t proceedBatch(const BatchSizing& sizing, double headroom) {
  const double multiplier = static_cast<double>(sizing.drainBatch - sizing.throttleBatch);
  // std::llround rounds halves away from zero: 3.5 becomes 4.
  const int64_t extra = std::llround(multiplier * headroom);
  return std::max<int64_t>(1, sizing.throttleBatch + extra);
}

int64_t passBatch(const BatchSizing& sizing, const Verdict& verdict, double headroom, bool draining) {
  if (verdict.kind() == Verdict::Kind::postpone) return 0;
  if (draining) return sizing.drainBatch;
  if (verdict.kind() == Verdict::Kind::throttle) return sizing.throttleBatch;
  return proceedBatch(sizing, headroom);
}

std::shared_ptr<ResourceGovernor> loopGovernor(const std::function<std::shared_ptr<ResourceGovernor>()>& make) {
  if (make) return make();
  return std::make_shared<ResourceGovernor>(std::make_unique<SystemResourceProbe>(), ResourceBudget::defaultBudget());
}

bool idleGateOpen(const std::function<bool()>& isDraining, const std::function<double()>& idleSeconds,
                  double thresholdSeconds) {
  if (isDraining()) return true;
  return idleSeconds() >= thresholdSeconds;
}

std::chrono::nanoseconds runBatchPass(const BatchPassServices& services, std::stop_token stop) {
  PassGate* const gate = services.nextDue ? services.gate : nullptr;
  if (gate && !gate->mustRun()) return services.idleInterval;
  ResourceGovernor::BatchPermit permit{Verdict::postpone(""), 0.0};
  try {
    permit = services.permitBatch();
  } catch (...) {
    return services.idleInterval;
  }
  if (permit.verdict.kind() == Verdict::Kind::postpone) return services.idleInterval;
  const int64_t batch = passBatch(services.sizing, permit.verdict, permit.headroom, services.isDraining());
  int64_t ran = 0;
  bool worked = false;
  try {
    ran = services.work(batch, stop);
    worked = true;
  } catch (...) {
    ran = 0;
  }
  if (gate) {
    // A pass that failed, or whose due time cannot be read, leaves the next one to run.
    std::optional<int64_t> due;
    bool known = worked;
    if (known) {
      try {
        due = services.nextDue();
      } catch (...) {
        known = false;
      }
    }
    if (known) gate->passed(due);
    else gate->forget();
  }
  return ran > 0 ? services.workInterval : services.idleInterval;
}

bool runIdleGatedPass(const IdleGatedPassServices& services, std::stop_token stop) {
  if (!idleGateOpen(services.isDraining, services.idleSeconds, services.idleThresholdSeconds)) return false;
  if (!services.permitMaintenance().allowsWork()) return false;
  try {
    services.work(stop);
  } catch (...) {
    // Dropped: the next pass tries again.
  }
  return true;
}

int64_t sweepThenDrain(const std::function<int64_t()>& sweep, JobWorker& worker, int64_t batch,
                       const std::function<void(int64_t ran, int64_t swept)>& report) {
  int64_t swept = 0;
  try {
    swept = sweep();
  } catch (...) {
    swept = 0;
  }
  const int64_t ran = worker.drain(batch);
  if (ran >= 1) report(ran, swept);
  return ran;
}

}  // namespace orlume::daemon
