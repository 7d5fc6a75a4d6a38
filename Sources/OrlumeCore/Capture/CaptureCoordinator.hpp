// One capture step for one display: asks the orchestrator, and on capture stamps the instant,
// takes the frame, records the "moment" row, parks the frame (and any accessibility lines) in
// the frame buffer under the moment id and enqueues the "ocr" job. Also owns the optional video
// retention writer and closes its chunks on request. Thread-safe; steps run one at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "OrlumeCore/Capture/CaptureContext.hpp"
#include "OrlumeCore/Capture/CaptureDecision.hpp"
#include "OrlumeCore/Capture/CaptureOrchestrator.hpp"
#include "OrlumeCore/Capture/FrameBuffer.hpp"
#include "OrlumeCore/Capture/FrameGrabber.hpp"
#include "OrlumeCore/Capture/FrameLocator.hpp"
#include "OrlumeCore/Capture/OCRLine.hpp"
#include "OrlumeCore/Video/VideoRetentionWriter.hpp"
#include "OrlumeCore/Jobs/JobQueue.hpp"
#include "OrlumeCore/Storage/CaptureClock.hpp"
#include "OrlumeCore/Storage/DatabasePool.hpp"

namespace orlume {

class CaptureCoordinator {
 public:
  // The result of one step (and of one capture cycle).
  class Outcome {
   public:
    static Outcome captured(int64_t momentId, FrameLocator locator) { return Outcome(momentId, locator); }
    static Outcome skipped(CaptureDecision::SkipReason reason) { return Outcome(reason); }

    bool isCaptured() const noexcept { return !reason_; }
    int64_t momentId() const noexcept { return momentId_; }                  // 0 for a skip
    const FrameLocator& locator() const noexcept { return locator_; }         // meaningful for a capture
    std::optional<CaptureDecision::SkipReason> skipReason() const noexcept { return reason_; }

    // Captures are equal with the same moment id and locator, skips with the same reason.
    bool operator==(const Outcome& other) const;

   private:
    Outcome(int64_t momentId, FrameLocator locator) : momentId_(momentId), locator_(locator) {}
    explicit Outcome(CaptureDecision::SkipReason reason) : reason_(reason) {}

    int64_t momentId_ = 0;
    FrameLocator locator_;
    std::optional<CaptureDecision::SkipReason> reason_;
  };

  using Clock = std::function<CaptureInstant()>;

  // `retention` may be null (video retention off).
  CaptureCoordinator(std::shared_ptr<CaptureOrchestrator> orchestrator, std::shared_ptr<FrameGrabber> grabber,
                     std::shared_ptr<FrameBuffer> buffer, std::shared_ptr<DatabaseWriter> dbPool,
                     std::shared_ptr<JobQueue> queue, std::shared_ptr<VideoRetentionWriter> retention = nullptr,
                     Clock now = [] { return CaptureClock::now(); });
  CaptureCoordinator(const CaptureCoordinator&) = delete;
  CaptureCoordinator& operator=(const CaptureCoordinator&) = delete;

  // A skip returns at once: no clock reading, no grab, no write. A capture uses `preGrabbed`
  // when present, else grabs display `cgDisplayID`. Throws a grab failure before any write; a
  // moment insert failure with nothing parked; an enqueue failure after the moment row exists,
  // with its frame and lines already removed from the buffer again. A job refused for
  // back-pressure is not a failure: the step still captures, and the frame leaves the buffer.
  Outcome handle(CaptureTrigger trigger, const CaptureSignals& signals, const CaptureContext& context,
                 uint32_t cgDisplayID, std::optional<FramePixels> preGrabbed,
                 std::optional<std::vector<OCRLine>> axText);

  // Closes the retention writer's open chunks; nothing without a writer.
  void finalizeRetention();

  const std::shared_ptr<FrameBuffer>& buffer() const noexcept { return buffer_; }
  const std::shared_ptr<VideoRetentionWriter>& retention() const noexcept { return retention_; }

 private:
  const std::shared_ptr<CaptureOrchestrator> orchestrator_;
  const std::shared_ptr<FrameGrabber> grabber_;
  const std::shared_ptr<FrameBuffer> buffer_;
  const std::shared_ptr<DatabaseWriter> dbPool_;
  const std::shared_ptr<JobQueue> queue_;
  const std::shared_ptr<VideoRetentionWriter> retention_;
  const Clock now_;
  std::mutex mu_;  // one step at a time
};

}  // namespace orlume
