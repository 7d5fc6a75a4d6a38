#include "OrlumeCore/Knowledge/SceneClassificationEnqueuer.hpp"

#include <stdexcept>

#include "OrlumeCore/Knowledge/SceneClassificationPayload.hpp"

namespace orlume {

SceneClassificationEnqueuer::SceneClassificationEnqueuer(SceneStore store, std::shared_ptr<JobQueue> queue)
    : store_(std::move(store)), queue_(std::move(queue)) {
  if (!queue_) throw std::invalid_argument("SceneClassificationEnqueuer needs a job queue");
}

int64_t SceneClassificationEnqueuer::sweep(int64_t limit) const {
  int64_t queued = 0;
  for (const SceneStore::PendingFrame& frame : store_.unclassified(limit)) {
    const JobQueue::EnqueueResult result = queue_->enqueue(
        sceneClassificationJobType, SceneClassificationPayload::encode(frame.momentId),
        SceneClassificationPayload::priority, SceneClassificationPayload::maxAttempts,
        SceneClassificationPayload::idempotencyKey(frame.momentId));
    if (result.kind == JobQueue::EnqueueResult::Kind::enqueued) ++queued;
  }
  return queued;
}

}  // namespace orlume
