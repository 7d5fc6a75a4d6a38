#include "OrlumeCore/Capture/DatabaseCaptureEventSink.hpp"

#include <string>

#include "OrlumeCore/Storage/CaptureStateEvent.hpp"

namespace orlume {

DatabaseCaptureEventSink::DatabaseCaptureEventSink(std::shared_ptr<DatabaseWriter> dbPool, Clock now)
    : dbPool_(std::move(dbPool)), now_(std::move(now)) {}

void DatabaseCaptureEventSink::record(const OrchestrationEvent& event, CaptureTrigger trigger) {
  const std::optional<CaptureStateEvent::Kind> kind =
      event.skipReason() ? captureStateEventKindFromString(toString(*event.skipReason()))
                         : CaptureStateEvent::Kind::resumed;
  if (!kind) return;
  const CaptureInstant at = now_();
  const CaptureStateEvent row(at, *kind, "trigger=" + std::string(toString(trigger)));
  try {
    dbPool_->write([&](DatabaseConnection& c) { row.insert(c); });
  } catch (...) {
    // A lost state row must never stop capture; the next change is written again.
  }
}

}  // namespace orlume
