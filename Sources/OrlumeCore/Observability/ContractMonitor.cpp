#include "OrlumeCore/Observability/ContractMonitor.hpp"

#include <algorithm>
#include <limits>

#include "OrlumeCore/Storage/CaptureClock.hpp"

namespace orlume {

namespace {

// a − b, held at the ends of the 64-bit range instead of wrapping.
int64_t saturatingDifference(int64_t a, int64_t b) {
  int64_t difference = 0;
  if (!__builtin_sub_overflow(a, b, &difference)) return difference;
  return a > b ? std::numeric_limits<int64_t>::max() : std::numeric_limits<int64_t>::min();
}

}  // namespace

ContractMonitor::ContractMonitor(Clock now)
    : now_(now ? std::move(now) : Clock([] { return CaptureClock::wallclockNanosNow(); })) {}

void ContractMonitor::registerContract(LivenessContract contract) {
  std::lock_guard lock(mu_);
  const std::string name = contract.name;
  if (contracts_.find(name) == contracts_.end()) order_.push_back(name);
  contracts_.insert_or_assign(name, std::move(contract));
}

std::vector<ContractReport> ContractMonitor::evaluate() {
  std::lock_guard lock(mu_);
  std::vector<ContractReport> reports;
  reports.reserve(order_.size());
  for (const std::string& name : order_) {
    reports.push_back(ContractReport{name, evaluateOne(contracts_.at(name))});
  }
  return reports;
}

std::vector<ContractReport> ContractMonitor::violations() {
  std::vector<ContractReport> reports = evaluate();
  std::erase_if(reports, [](const ContractReport& report) { return !report.isViolated(); });
  return reports;
}

ContractStatus ContractMonitor::evaluateOne(const LivenessContract& contract) {
  const int64_t now = now_();
  const auto found = states_.find(contract.name);
  State state = found != states_.end() ? found->second : State{std::nullopt, now, false, ContractStatus::pending()};

  const std::optional<ContractReading> reading = contract.probe ? contract.probe() : std::nullopt;
  if (!reading) {
    // An unreadable producer freezes its state and repeats its last verdict.
    states_.insert_or_assign(contract.name, state);
    return state.lastStatus;
  }

  // Demand the producer cannot serve, for a cause it reports itself, is no demand here.
  const bool demand =
      reading->preconditionMet && !(contract.waitsForKnownCause && contract.waitsForKnownCause());
  if (!state.lastCursor) {
    // The first reading only sets the baseline.
    states_.insert_or_assign(contract.name, State{reading->outputCursor, now, demand, ContractStatus::pending()});
    return ContractStatus::pending();
  }

  const int64_t highestCursor = std::max(*state.lastCursor, reading->outputCursor);
  if (!demand) {
    states_.insert_or_assign(contract.name, State{highestCursor, now, false, ContractStatus::satisfied()});
    return ContractStatus::satisfied();
  }

  const bool advanced = reading->outputCursor > *state.lastCursor;
  const int64_t progressAt = (advanced || !state.lastPreconditionMet) ? now : state.lastProgressAt;
  const int64_t stalled = saturatingDifference(now, progressAt);
  const ContractStatus status =
      stalled > contract.envelopeNanos ? ContractStatus::violated(stalled) : ContractStatus::satisfied();
  states_.insert_or_assign(contract.name, State{highestCursor, progressAt, true, status});
  return status;
}

}  // namespace orlume
