#include "OrlumeCore/Capture/CaptureOrchestrator.hpp"

namespace orlume {

CaptureOrchestrator::CaptureOrchestrator(PermitSource governor, std::shared_ptr<CaptureEventSink> sink,
                                         OrchestrationConfig config)
    : governor_(std::move(governor)), sink_(std::move(sink)), config_(config) {}

CaptureDecision CaptureOrchestrator::handle(CaptureTrigger trigger, const CaptureSignals& signals, int64_t displayKey) {
  std::lock_guard lock(mu_);
  const Verdict permit = governor_ ? governor_() : Verdict::proceed();
  const CaptureDecision decision = CapturePolicy::decide(signals, permit, config_);

  const auto last = lastSkip_.find(displayKey);
  if (const auto reason = decision.skipReason()) {
    if (last == lastSkip_.end() || last->second != *reason) {
      sink_->record(OrchestrationEvent::skip(*reason), trigger);
      lastSkip_.insert_or_assign(displayKey, *reason);
    }
  } else if (last != lastSkip_.end()) {
    if (hasDecided_) sink_->record(OrchestrationEvent::resumed(), trigger);
    lastSkip_.erase(last);
  }
  hasDecided_ = true;
  return decision;
}

std::optional<CaptureDecision::SkipReason> CaptureOrchestrator::currentSkip(int64_t displayKey) const {
  std::lock_guard lock(mu_);
  const auto it = lastSkip_.find(displayKey);
  if (it == lastSkip_.end()) return std::nullopt;
  return it->second;
}

}  // namespace orlume
