#include "OrlumeCore/Governance/ResourceGovernor.hpp"

#include <stdexcept>

namespace orlume {

ResourceGovernor::ResourceGovernor(std::unique_ptr<ResourceProbe> probe, ResourceBudget budget)
    : probe_(std::move(probe)), budget_(budget) {
  if (!probe_) throw std::invalid_argument("ResourceGovernor needs a probe");
}

ResourceReading ResourceGovernor::sampleAndRemember() {
  lastReading_ = probe_->sample();
  return *lastReading_;
}

Verdict ResourceGovernor::permit(WorkClass workClass) {
  std::lock_guard lock(mu_);
  const ResourceReading reading = sampleAndRemember();
  Verdict verdict = GovernancePolicy::verdict(workClass, reading, budget_);
  lastDecisions_.insert_or_assign(workClass, verdict);
  return verdict;
}

ResourceGovernor::BatchPermit ResourceGovernor::permitBatch(WorkClass workClass) {
  std::lock_guard lock(mu_);
  const ResourceReading reading = sampleAndRemember();
  Verdict verdict = GovernancePolicy::verdict(workClass, reading, budget_);
  lastDecisions_.insert_or_assign(workClass, verdict);
  return BatchPermit{std::move(verdict), GovernancePolicy::headroom(workClass, reading, budget_)};
}

GovernorSnapshot ResourceGovernor::snapshot() {
  std::lock_guard lock(mu_);
  return GovernorSnapshot{lastReading_ ? *lastReading_ : probe_->sample(), lastDecisions_};
}

}  // namespace orlume
