// Gathers a HealthReadout from its sources, one after another, so the parts are taken at
// slightly different moments rather than as one snapshot. A plain value that may be copied
// between threads; the sources it points at are thread-safe themselves.
#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "OrlumeCore/Governance/ResourceGovernor.hpp"
#include "OrlumeCore/Jobs/JobQueue.hpp"
#include "OrlumeCore/Observability/LivenessContract.hpp"
#include "OrlumeCore/Observability/HealthMonitor.hpp"
#include "OrlumeCore/Observability/HealthReadout.hpp"

namespace orlume {

struct HealthReadoutBuilder {
  // One evaluation of every registered liveness contract, one report each in registration
  // order; it advances the contracts' state like any other evaluation.
  using ContractEvaluator = std::function<std::vector<ContractReport>()>;

  explicit HealthReadoutBuilder(std::shared_ptr<HealthMonitor> monitor, std::shared_ptr<JobQueue> queue = nullptr,
                                std::shared_ptr<ResourceGovernor> governor = nullptr,
                                ContractEvaluator contracts = nullptr)
      : monitor(std::move(monitor)), queue(std::move(queue)), governor(std::move(governor)),
        contracts(std::move(contracts)) {}

  std::shared_ptr<HealthMonitor> monitor;     // must not be null
  std::shared_ptr<JobQueue> queue;            // optional
  std::shared_ptr<ResourceGovernor> governor; // optional
  ContractEvaluator contracts;                // optional

  // Never throws: a source that fails or is missing leaves its part out (no queue line, no
  // governor line, no contract lines).
  HealthReadout build() const;
};

}  // namespace orlume
