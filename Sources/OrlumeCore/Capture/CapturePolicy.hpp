// The one rule that decides whether a display is captured or skipped, and why. Pure functions
// and plain values; callable from any thread.
#pragma once

#include <string>

#include "OrlumeCore/Capture/CaptureDecision.hpp"

namespace orlume {

// The resource governor's answer for capture work, as the policy needs it: throttle (go on,
// slower), postpone (not now) or proceed, with the governor's reason. The daemon fills it from
// the governor's permit for the work class "capture".
class CapturePermit {
 public:
  enum class Kind { throttle, postpone, proceed };

  static CapturePermit throttle(std::string reason) { return CapturePermit(Kind::throttle, std::move(reason)); }
  static CapturePermit postpone(std::string reason) { return CapturePermit(Kind::postpone, std::move(reason)); }
  static CapturePermit proceed() { return CapturePermit(Kind::proceed, {}); }

  Kind kind() const noexcept { return kind_; }
  const std::string& reason() const noexcept { return reason_; }  // empty for proceed

  bool operator==(const CapturePermit&) const = default;

 private:
  CapturePermit(Kind kind, std::string reason) : kind_(kind), reason_(std::move(reason)) {}
  Kind kind_;
  std::string reason_;
};

struct OrchestrationConfig {
  bool skipFullscreen = true;

  static const OrchestrationConfig& defaults();
  bool operator==(const OrchestrationConfig&) const = default;
};

namespace CapturePolicy {

// First match wins: locked screen; a privacy exclusion; idle; fullscreen (when the configuration
// skips it); duplicate frame; a postponing governor; otherwise capture. Throttle never skips.
CaptureDecision decide(const CaptureSignals& signals, const CapturePermit& governor, const OrchestrationConfig& config);

}  // namespace CapturePolicy

}  // namespace orlume
