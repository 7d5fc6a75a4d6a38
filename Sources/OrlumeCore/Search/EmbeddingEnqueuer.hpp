// The sweep of embedding: first drops the vectors whose rows were deleted since, then enqueues
// one "embedding" job per live, non-blank text row that has no vector, screen text first, then
// transcripts, then summaries, oldest first. Rows whose job failed for good (parked) are passed
// over unless the sweep is asked to revive them, so that they neither run on every pass nor hold
// back the rows behind them; a finished job brought back for a row that still lacks its vector
// runs again but is not counted as new work. Holds shared services; any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "OrlumeCore/Jobs/JobQueue.hpp"
#include "OrlumeCore/Search/EmbeddingStore.hpp"

namespace orlume {

class EmbeddingEnqueuer {
 public:
  EmbeddingEnqueuer(EmbeddingStore store, std::shared_ptr<JobQueue> queue, std::string modelName);

  // Enqueues jobs for up to `limitPerSource` rows of each source (parked ones not counted
  // against it unless revived), priority 0, at most 5 attempts. Returns the number of jobs newly
  // added: jobs already queued, set back to pending, or refused by back-pressure do not count.
  // A database error ends the sweep; the jobs enqueued before it stay.
  int64_t sweep(int64_t limitPerSource, bool reviveParked = false) const;

 private:
  const EmbeddingStore store_;
  const std::shared_ptr<JobQueue> queue_;
  const std::string modelName_;
};

}  // namespace orlume
