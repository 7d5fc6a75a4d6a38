// The verdict of one liveness contract (progress under demand) as readouts and alerts show it.
// Plain values.
#pragma once

#include <cstdint>
#include <string>

namespace orlume {

struct ContractStatus {
  enum class Kind { violated, satisfied, pending };

  Kind kind = Kind::pending;
  int64_t stalledForNanos = 0;  // violated only; 0 otherwise

  static ContractStatus violated(int64_t stalledForNanos) { return {Kind::violated, stalledForNanos}; }
  static ContractStatus satisfied() { return {Kind::satisfied, 0}; }
  static ContractStatus pending() { return {Kind::pending, 0}; }

  bool isViolated() const { return kind == Kind::violated; }
  bool operator==(const ContractStatus&) const = default;
};

struct ContractReport {
  std::string name;
  ContractStatus status;

  bool isViolated() const { return status.isViolated(); }
  bool operator==(const ContractReport&) const = default;
};

}  // namespace orlume
