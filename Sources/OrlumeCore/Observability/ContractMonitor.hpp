// Evaluates registered liveness contracts and reports each as satisfied, violated (with how long
// output has stood still under demand) or pending a baseline. Thread-safe: one mutex serialises
// registration and evaluation; probes run one after another on the evaluating thread, with the
// mutex held, so register before the first evaluation. State lives in memory only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "OrlumeCore/Observability/LivenessContract.hpp"

namespace orlume {

class ContractMonitor {
 public:
  using Clock = std::function<int64_t()>;

  // `now` defaults to the capture clock's wall-clock nanoseconds; it must be callable from any
  // thread.
  explicit ContractMonitor(Clock now = {});

  // A new name goes to the end of the order; a known name replaces its contract and keeps its
  // place and state.
  void registerContract(LivenessContract contract);

  // One report per contract, in first-registration order. Advances every contract's state.
  std::vector<ContractReport> evaluate();
  // A full evaluate, keeping only the violated reports.
  std::vector<ContractReport> violations();

 private:
  struct State {
    std::optional<int64_t> lastCursor;
    int64_t lastProgressAt = 0;
    bool lastPreconditionMet = false;
    ContractStatus lastStatus = ContractStatus::pending();
  };

  // Needs mu_.
  ContractStatus evaluateOne(const LivenessContract& contract);

  Clock now_;
  std::mutex mu_;
  std::map<std::string, LivenessContract> contracts_;  // guarded by mu_
  std::vector<std::string> order_;                     // guarded by mu_
  std::map<std::string, State> states_;                // guarded by mu_
};

}  // namespace orlume
