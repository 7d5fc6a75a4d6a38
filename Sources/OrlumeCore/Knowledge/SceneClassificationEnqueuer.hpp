// The sweep of scene classification: one job per moment that still waits for its tags. Holds
// only the store and the queue; any thread.
#pragma once

#include <cstdint>
#include <memory>

#include "OrlumeCore/Jobs/JobQueue.hpp"
#include "OrlumeCore/Knowledge/SceneStore.hpp"

namespace orlume {

class SceneClassificationEnqueuer {
 public:
  // `queue` must not be null.
  SceneClassificationEnqueuer(SceneStore store, std::shared_ptr<JobQueue> queue);

  // Queues jobs for up to `limit` pending moments, oldest first, each enqueue its own write.
  // A moment whose job is parked is left alone unless `reviveParked`: then its job is set back
  // to pending with fresh attempts. Returns how many were queued anew (a moment whose job is
  // still pending or running, a job set back to pending, or a refusal of a full queue, does not
  // count). The first error of the read or of an enqueue ends the sweep; jobs queued before it
  // stay queued.
  int64_t sweep(int64_t limit, bool reviveParked = false) const;

 private:
  SceneStore store_;
  std::shared_ptr<JobQueue> queue_;
};

}  // namespace orlume
