// Decides, each time a piece of work is about to run, whether the machine can afford it now:
// samples the probe afresh for every permit and applies GovernancePolicy with its budget.
// Thread-safe: permits and snapshots of one governor run one at a time (guarded by mu_), each
// permit's sample, decision and bookkeeping together. Governors share no state.
#pragma once

#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "OrlumeCore/Governance/GovernancePolicy.hpp"
#include "OrlumeCore/Governance/ResourceProbe.hpp"

namespace orlume {

struct GovernorSnapshot {
  ResourceReading reading;
  std::map<WorkClass, Verdict> decisions;  // the last verdict given per class
};

class ResourceGovernor {
 public:
  // Takes no reading yet. `probe` must not be null.
  explicit ResourceGovernor(std::unique_ptr<ResourceProbe> probe,
                            ResourceBudget budget = ResourceBudget::defaultBudget());
  ResourceGovernor(const ResourceGovernor&) = delete;
  ResourceGovernor& operator=(const ResourceGovernor&) = delete;

  // Samples once, remembers the reading and the verdict for the class, returns the verdict.
  Verdict permit(WorkClass workClass);

  struct BatchPermit {
    Verdict verdict;
    double headroom;  // 0 to 1, from the same sample as the verdict
  };
  BatchPermit permitBatch(WorkClass workClass);

  // The last reading, or a fresh one (not remembered) before the first permit, with the last
  // verdict of every class permitted so far.
  GovernorSnapshot snapshot();

  const ResourceBudget& budget() const noexcept { return budget_; }

 private:
  // Requires mu_ held.
  ResourceReading sampleAndRemember();

  std::mutex mu_;
  const std::unique_ptr<ResourceProbe> probe_;
  const ResourceBudget budget_;
  std::optional<ResourceReading> lastReading_;     // guarded by mu_
  std::map<WorkClass, Verdict> lastDecisions_;     // guarded by mu_
};

}  // namespace orlume
