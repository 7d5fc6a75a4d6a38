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
  ResourceGovernor::BatchPermit permit{Verdict::postpone(""), 0.0};
  try {
    permit = services.permitBatch();
  } catch (...) {
    return services.idleInterval;
  }
  if (permit.verdict.kind() == Verdict::Kind::postpone) return services.idleInterval;
  const int64_t batch = passBatch(services.sizing, permit.verdict, permit.headroom, services.isDraining());
  int64_t ran = 0;
  try {
    ran = services.work(batch, stop);
  } catch (...) {
    ran = 0;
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
