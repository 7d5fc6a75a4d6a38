#include "OrlumeCore/Knowledge/SceneClassificationEnqueuer.hpp"

#include <stdexcept>

#include "OrlumeCore/Knowledge/SceneClassificationPayload.hpp"

namespace orlume {

SceneClassificationEnqueuer::SceneClassificationEnqueuer(SceneStore store, std::shared_ptr<JobQueue> queue)
    : store_(std::move(store)), queue_(std::move(queue)) {
  if (!queue_) throw std::invalid_argument("SceneClassificationEnqueuer needs a job queue");
}

int64_t SceneClassificationEnqueuer::sweep(int64_t limit, bool reviveParked) const {
  int64_t queued = 0;
  for (const SceneStore::PendingFrame& frame : store_.unclassified(limit, reviveParked)) {
    // A job set back to pending is no new work; a parked one stays parked unless revived.
    const JobQueue::SweepOutcome outcome = queue_->enqueueFromSweep(
        sceneClassificationJobType, SceneClassificationPayload::encode(frame.momentId),
        SceneClassificationPayload::priority, SceneClassificationPayload::maxAttempts,
        SceneClassificationPayload::idempotencyKey(frame.momentId), reviveParked);
    if (outcome == JobQueue::SweepOutcome::added) ++queued;
  }
  return queued;
}

}  // namespace orlume
