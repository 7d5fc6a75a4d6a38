// The capture health alert: every liveness contract violated right now, with a readable
// message. A plain value, carried in the readiness state file while it is not healthy.
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace orlume {

struct CaptureHealthAlert {
  struct Violation {
    std::string contract;            // the contract's name
    double stalledForSeconds = 0.0;  // how long output has stood still
    std::string message;             // "<contract>: no output for <duration> while work is pending"

    bool operator==(const Violation&) const = default;
  };

  std::vector<Violation> violations;  // in report order

  bool isHealthy() const noexcept { return violations.empty(); }
  bool operator==(const CaptureHealthAlert&) const = default;
};

// {"violations":[{"contract":…,"message":…,"stalledForSeconds":…}]}. Writing throws
// ValueCodingError for a non-finite stalled time.
void to_json(nlohmann::json& json, const CaptureHealthAlert::Violation& violation);
void to_json(nlohmann::json& json, const CaptureHealthAlert& alert);
// Every key is required; throws ValueCodingError for a missing or mistyped one.
void from_json(const nlohmann::json& json, CaptureHealthAlert::Violation& violation);
void from_json(const nlohmann::json& json, CaptureHealthAlert& alert);

}  // namespace orlume
