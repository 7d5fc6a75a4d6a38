// The sweep of enrichment: one "enrichment" job per live text row whose enriched_at is still
// NULL, screen text first, then transcripts. Rows whose job failed for good (parked) are passed
// over, so that they neither run again on every pass nor hold back the rows behind them; they
// come back only when a sweep is asked to revive them. Holds shared services; any thread.
#pragma once

#include <cstdint>
#include <memory>

#include "OrlumeCore/Jobs/JobQueue.hpp"
#include "OrlumeCore/Knowledge/EntityStore.hpp"

namespace orlume {

class EnrichmentEnqueuer {
 public:
  EnrichmentEnqueuer(EntityStore store, std::shared_ptr<JobQueue> queue);

  // Enqueues jobs for up to `limitPerSource` unenriched rows of each table that have no parked
  // job (or for up to that many rows at all when `reviveParked`), smallest id first. Returns
  // the number of jobs newly added: a job already queued, one set back to pending, and one
  // refused by the queue's back-pressure do not count. A database error ends the sweep; the
  // jobs enqueued before it stay.
  int64_t sweep(int64_t limitPerSource, bool reviveParked = false) const;

 private:
  const EntityStore store_;
  const std::shared_ptr<JobQueue> queue_;
};

}  // namespace orlume
