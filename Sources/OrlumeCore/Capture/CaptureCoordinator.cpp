#include "OrlumeCore/Capture/CaptureCoordinator.hpp"

#include <string>

#include "OrlumeCore/Capture/OCRJobHandler.hpp"
#include "OrlumeCore/Storage/Moment.hpp"

namespace orlume {

bool CaptureCoordinator::Outcome::operator==(const Outcome& other) const {
  if (reason_ || other.reason_) return reason_ == other.reason_;
  return momentId_ == other.momentId_ && locator_ == other.locator_;
}

CaptureCoordinator::CaptureCoordinator(std::shared_ptr<CaptureOrchestrator> orchestrator,
                                       std::shared_ptr<FrameGrabber> grabber, std::shared_ptr<FrameBuffer> buffer,
                                       std::shared_ptr<DatabaseWriter> dbPool, std::shared_ptr<JobQueue> queue,
                                       std::shared_ptr<VideoRetentionWriter> retention, Clock now)
    : orchestrator_(std::move(orchestrator)),
      grabber_(std::move(grabber)),
      buffer_(std::move(buffer)),
      dbPool_(std::move(dbPool)),
      queue_(std::move(queue)),
      retention_(std::move(retention)),
      now_(std::move(now)) {}

CaptureCoordinator::Outcome CaptureCoordinator::handle(CaptureTrigger trigger, const CaptureSignals& signals,
                                                       const CaptureContext& context, uint32_t cgDisplayID,
                                                       std::optional<FramePixels> preGrabbed,
                                                       std::optional<std::vector<OCRLine>> axText) {
  std::lock_guard lock(mu_);
  // Skip changes are tracked per display: by its row id, else by its display number.
  const int64_t displayKey = context.displayId.value_or(static_cast<int64_t>(cgDisplayID));
  const CaptureDecision decision = orchestrator_->handle(trigger, signals, displayKey);
  if (const auto reason = decision.skipReason()) return Outcome::skipped(*reason);

  // Taken before the grab, so the moment's time is the decision's.
  const CaptureInstant instant = now_();
  FramePixels frame = preGrabbed ? std::move(*preGrabbed) : grabber_->grab(cgDisplayID);

  const FrameLocator locator(context.displayId, instant.wallclockNanos);
  const Moment moment(instant, context.appBundleId, context.appName, context.windowTitle, context.displayId,
                      locator.encoded());
  dbPool_->write([&](DatabaseConnection& c) { moment.insert(c); });

  const int64_t momentId = moment.id;
  buffer_->put(momentId, std::move(frame));
  if (axText && !axText->empty()) buffer_->putAXText(momentId, std::move(*axText));

  const std::string id = std::to_string(momentId);
  JobQueue::EnqueueResult result;
  try {
    result = queue_->enqueue(ocrJobType, id, 0, 5, std::string(ocrIdempotencyKeyPrefix) + id);
  } catch (...) {
    // No job will ever take this frame: keep it from waiting in memory for nothing.
    buffer_->discard(momentId);
    throw;
  }
  if (result.kind == JobQueue::EnqueueResult::Kind::rejectedBackpressure) buffer_->discard(momentId);
  return Outcome::captured(momentId, locator);
}

void CaptureCoordinator::finalizeRetention() {
  if (retention_) retention_->finalize();
}

}  // namespace orlume
