// The governor's fixed decision table and batch headroom: pure functions of a work class, a
// reading and a budget, callable from any thread.
#pragma once

#include "OrlumeCore/Governance/ResourceReading.hpp"
#include "OrlumeCore/Governance/Verdict.hpp"
#include "OrlumeCore/Governance/WorkClass.hpp"

namespace orlume::GovernancePolicy {

// The first matching rule decides, in this order: memory hard cap, thermal critical, memory
// soft cap (heavy classes), thermal pressure, CPU load (heavy classes), battery (maintenance),
// otherwise proceed. Capture is never postponed; maintenance is never throttled; battery power
// alone never holds a heavy class back.
Verdict verdict(WorkClass workClass, const ResourceReading& reading, const ResourceBudget& budget);

// The share of the CPU limit still free, 0 to 1, halved under serious heat, 0 when critical,
// scaled by 0.6 on battery. Always 1 for capture and maintenance.
double headroom(WorkClass workClass, const ResourceReading& reading, const ResourceBudget& budget);

// The CPU limit that applies to the reading's power source.
double cpuLimit(const ResourceReading& reading, const ResourceBudget& budget) noexcept;

}  // namespace orlume::GovernancePolicy
