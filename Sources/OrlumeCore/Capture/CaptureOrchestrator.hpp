// Wraps the capture policy: asks the resource governor, decides, and reports each change
// between capturing and skipping (or between two skip reasons) to an event sink. Changes are
// tracked per display, so one display that skips beside another that captures does not write a
// skip and a "resumed" every cycle. Thread-safe; decisions run one at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>

#include "OrlumeCore/Capture/CaptureDecision.hpp"
#include "OrlumeCore/Capture/CapturePolicy.hpp"

namespace orlume {

class OrchestrationEvent {
 public:
  static OrchestrationEvent skip(CaptureDecision::SkipReason reason) { return OrchestrationEvent(reason); }
  static OrchestrationEvent resumed() { return OrchestrationEvent(std::nullopt); }

  bool isResumed() const noexcept { return !reason_; }
  std::optional<CaptureDecision::SkipReason> skipReason() const noexcept { return reason_; }

  bool operator==(const OrchestrationEvent&) const = default;

 private:
  explicit OrchestrationEvent(std::optional<CaptureDecision::SkipReason> reason) : reason_(reason) {}
  std::optional<CaptureDecision::SkipReason> reason_;
};

// Receives the orchestrator's state changes. Never fails; called with the orchestrator's lock
// held, so it must not call back into the orchestrator.
class CaptureEventSink {
 public:
  CaptureEventSink() = default;
  virtual ~CaptureEventSink() = default;
  CaptureEventSink(const CaptureEventSink&) = delete;
  CaptureEventSink& operator=(const CaptureEventSink&) = delete;

  virtual void record(const OrchestrationEvent& event, CaptureTrigger trigger) = 0;
};

class CaptureOrchestrator {
 public:
  // Asks the resource governor for a permit of work class "capture": samples the machine and
  // answers. Never fails. An empty source always proceeds.
  using PermitSource = std::function<Verdict()>;

  CaptureOrchestrator(PermitSource governor, std::shared_ptr<CaptureEventSink> sink,
                      OrchestrationConfig config = OrchestrationConfig::defaults());
  CaptureOrchestrator(const CaptureOrchestrator&) = delete;
  CaptureOrchestrator& operator=(const CaptureOrchestrator&) = delete;

  // Decides for the display `displayKey` (its display row id, else its display number). Records
  // a skip when the display's reason changes, and "resumed" when it captures after a skip.
  CaptureDecision handle(CaptureTrigger trigger, const CaptureSignals& signals, int64_t displayKey);

  // The reason of the display's last decision if it was a skip.
  std::optional<CaptureDecision::SkipReason> currentSkip(int64_t displayKey) const;

 private:
  const PermitSource governor_;
  const std::shared_ptr<CaptureEventSink> sink_;
  const OrchestrationConfig config_;
  mutable std::mutex mu_;
  std::map<int64_t, CaptureDecision::SkipReason> lastSkip_;  // guarded by mu_
  bool hasDecided_ = false;                                  // guarded by mu_
};

}  // namespace orlume
