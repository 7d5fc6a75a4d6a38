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
  // Returns how many were queued anew (a moment whose job is still pending or running, or a
  // refusal of a full queue, does not count). The first error of the read or of an enqueue ends
  // the sweep; jobs queued before it stay queued.
  int64_t sweep(int64_t limit) const;

 private:
  SceneStore store_;
  std::shared_ptr<JobQueue> queue_;
};

}  // namespace orlume
