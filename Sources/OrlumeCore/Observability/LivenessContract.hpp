// A liveness contract: proof that a producer produces while it has work, not just that its loop
// turns. The contract names the producer, says how to read its demand and its output so far,
// and how long output may stand still under demand. Plain values; the probe must be safe to
// call from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace orlume {

struct ContractReading {
  bool preconditionMet = false;  // work is pending for the producer
  int64_t outputCursor = 0;      // output produced so far; grows while the producer works

  bool operator==(const ContractReading&) const = default;
};

struct LivenessContract {
  // Nothing when the producer cannot be read (a failed database read, for instance).
  using Probe = std::function<std::optional<ContractReading>()>;

  std::string name;
  int64_t envelopeNanos = 0;  // longest standstill of output under demand
  Probe probe;
  // Whether the producer cannot work now for a cause it already reports itself (the speech
  // model not yet in place, say). Demand it cannot serve is no demand of the contract: such a
  // stall is no violation, and the envelope starts anew once the cause is gone. Absent: never.
  // Called from the evaluating thread right after the probe.
  std::function<bool()> waitsForKnownCause = nullptr;
};

class ContractStatus {
 public:
  enum class Kind { violated, satisfied, pending };

  static ContractStatus violated(int64_t stalledForNanos) { return ContractStatus(Kind::violated, stalledForNanos); }
  static ContractStatus satisfied() { return ContractStatus(Kind::satisfied, 0); }
  static ContractStatus pending() { return ContractStatus(Kind::pending, 0); }

  Kind kind() const noexcept { return kind_; }
  bool isViolated() const noexcept { return kind_ == Kind::violated; }
  // How long output has stood still under demand; 0 unless violated.
  int64_t stalledForNanos() const noexcept { return stalledForNanos_; }

  bool operator==(const ContractStatus&) const = default;

 private:
  ContractStatus(Kind kind, int64_t stalledForNanos) : kind_(kind), stalledForNanos_(stalledForNanos) {}

  Kind kind_;
  int64_t stalledForNanos_;
};

struct ContractReport {
  std::string name;
  ContractStatus status = ContractStatus::pending();

  bool isViolated() const noexcept { return status.isViolated(); }
  bool operator==(const ContractReport&) const = default;
};

}  // namespace orlume
