// The one rule that decides whether a display is captured or skipped, and why. Pure functions
// and plain values; callable from any thread.
#pragma once

#include <string>

#include "OrlumeCore/Capture/CaptureDecision.hpp"
#include "OrlumeCore/Governance/Verdict.hpp"

namespace orlume {

struct OrchestrationConfig {
  bool skipFullscreen = true;

  static const OrchestrationConfig& defaults();
  bool operator==(const OrchestrationConfig&) const = default;
};

namespace CapturePolicy {

// First match wins: locked screen; a privacy exclusion; idle; fullscreen (when the configuration
// skips it); duplicate frame; a postponing governor; otherwise capture. Throttle never skips.
CaptureDecision decide(const CaptureSignals& signals, const Verdict& governor, const OrchestrationConfig& config);

}  // namespace CapturePolicy

}  // namespace orlume
