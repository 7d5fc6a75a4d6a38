// Writes the orchestrator's state changes as "capture_state_event" rows. Stateless apart from
// its pool and clock; callable from any thread.
#pragma once

#include <functional>
#include <memory>

#include "OrlumeCore/Capture/CaptureOrchestrator.hpp"
#include "OrlumeCore/Storage/CaptureClock.hpp"
#include "OrlumeCore/Storage/DatabasePool.hpp"

namespace orlume {

class DatabaseCaptureEventSink final : public CaptureEventSink {
 public:
  using Clock = std::function<CaptureInstant()>;

  explicit DatabaseCaptureEventSink(std::shared_ptr<DatabaseWriter> dbPool,
                                    Clock now = [] { return CaptureClock::now(); });

  // One row: kind = the skip reason's word or "resumed", detail "trigger=<trigger>". A failed
  // write is dropped; the orchestrator writes the state again only when it changes again.
  void record(const OrchestrationEvent& event, CaptureTrigger trigger) override;

 private:
  std::shared_ptr<DatabaseWriter> dbPool_;
  Clock now_;
};

}  // namespace orlume
