// A snapshot of the system's health as one short text: heartbeats, liveness contracts, the job
// queue's counts and the resource governor's reading. A plain value; rendering is pure.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "OrlumeCore/Governance/ResourceReading.hpp"
#include "OrlumeCore/Jobs/JobQueue.hpp"
#include "OrlumeCore/Observability/LivenessContract.hpp"
#include "OrlumeCore/Observability/HealthMonitor.hpp"

namespace orlume {

struct HealthReadout {
  std::vector<SubsystemReport> subsystems;    // the monitor's report, in its order
  std::optional<JobQueue::Stats> queue;       // absent: no queue, or its counts could not be read
  std::optional<ResourceReading> resources;   // absent: no governor
  std::vector<ContractReport> contracts;      // in registration order

  // Every heartbeat healthy and no contract violated; pending contracts count as fine.
  bool allHealthy() const;

  // Lines joined by "\n" with none after the last: "health: OK" or "health: DEGRADED ⚠", then one
  // line per subsystem, per contract, the queue counts and the governor reading, each indented
  // by two spaces.
  std::string render() const;

  bool operator==(const HealthReadout&) const = default;
};

}  // namespace orlume
