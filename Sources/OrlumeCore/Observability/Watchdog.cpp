#include "OrlumeCore/Observability/Watchdog.hpp"

namespace orlume {

void Watchdog::registerRecovery(std::string_view name, Recovery recovery) {
  std::lock_guard lock(mu_);
  recoveries_.insert_or_assign(std::string(name), std::move(recovery));
}

std::vector<std::string> Watchdog::tick() {
  std::lock_guard tickLock(tickMu_);
  std::vector<std::string> recovered;
  for (const SubsystemReport& report : monitor_->unhealthy()) {
    Recovery recovery;
    {
      std::lock_guard lock(mu_);
      const auto found = recoveries_.find(report.name);
      if (found == recoveries_.end() || !found->second) continue;
      recovery = found->second;
    }
    // Called without mu_ so that a recovery may register recoveries itself.
    recovery(report.name);
    recovered.push_back(report.name);
  }
  return recovered;
}

}  // namespace orlume
