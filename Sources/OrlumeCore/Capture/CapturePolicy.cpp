#include "OrlumeCore/Capture/CapturePolicy.hpp"

namespace orlume {

const OrchestrationConfig& OrchestrationConfig::defaults() {
  static const OrchestrationConfig config;
  return config;
}

CaptureDecision CapturePolicy::decide(const CaptureSignals& signals, const Verdict& governor,
                                      const OrchestrationConfig& config) {
  using SkipReason = CaptureDecision::SkipReason;
  if (signals.isScreenLocked) return CaptureDecision::skip(SkipReason::screenLocked);
  if (signals.exclusion) return CaptureDecision::skip(*signals.exclusion);
  if (signals.isIdle) return CaptureDecision::skip(SkipReason::idle);
  if (signals.isFullscreen && config.skipFullscreen) return CaptureDecision::skip(SkipReason::fullscreen);
  if (signals.frameIsDuplicate) return CaptureDecision::skip(SkipReason::duplicateFrame);
  if (governor.kind() == Verdict::Kind::postpone) return CaptureDecision::skip(SkipReason::governorPostponed);
  return CaptureDecision::capture();
}

}  // namespace orlume
