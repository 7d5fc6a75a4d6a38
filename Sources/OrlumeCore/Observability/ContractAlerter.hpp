// Turns each set of liveness reports into the capture health alert and the list of contracts
// that became violated since the previous reconciliation. Writes nothing itself. Thread-safe:
// one mutex guards the remembered names; nothing is persisted.
#pragma once

#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "OrlumeCore/Observability/CaptureHealthAlert.hpp"
#include "OrlumeCore/Observability/LivenessContract.hpp"

namespace orlume {

struct ContractAlertOutcome {
  CaptureHealthAlert alert;
  std::vector<ContractReport> newlyViolated;  // in report order

  bool operator==(const ContractAlertOutcome&) const = default;
};

class ContractAlerter {
 public:
  ContractAlerter() = default;

  ContractAlertOutcome reconcile(const std::vector<ContractReport>& reports);

  // The detail of the "liveness_contract_violated" event: "contract=<name> stalled=<s.s>s"
  // (0.0 for a report that is not violated).
  static std::string eventDetail(const ContractReport& report);
  // A stall as a whole number and one unit letter: "75s", "15m", "2h".
  static std::string shortDuration(double seconds);

 private:
  std::mutex mu_;
  std::set<std::string> violatedNames_;  // guarded by mu_
};

}  // namespace orlume
