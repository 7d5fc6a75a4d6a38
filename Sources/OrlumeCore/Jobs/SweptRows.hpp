// What the sweeps of the derived-data pipelines share: rows that still lack their derived data
// become one job each, the rows whose job already waits are passed over without a write, and
// the rows whose job failed for good (parked) neither run again on every pass nor use up the
// limit, unless they are to be revived. Stateless; any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrlumeCore/Jobs/JobQueue.hpp"

namespace orlume {

struct SweptRows {
  // Up to `limit` row ids ascending, after `after` when given.
  using List = std::function<std::vector<int64_t>(int64_t limit, std::optional<int64_t> after)>;

  struct Job {
    std::string_view type;
    int64_t priority = 0;
    int64_t maxAttempts = 5;
    std::string keyPrefix;  // what every key of these rows begins with
    std::function<std::string(int64_t id)> payload;
    std::function<std::string(int64_t id)> key;
  };

  // Enqueues jobs for up to `limit` listed rows that have no parked job (or for up to that many
  // rows at all when `reviveParked`), smallest id first. Returns the number of jobs newly added:
  // a job already queued, one set back to pending and one refused by back-pressure do not count.
  // A database error ends the sweep; the jobs enqueued before it stay.
  static int64_t enqueue(JobQueue& queue, const Job& job, const List& list, int64_t limit, bool reviveParked);
};

}  // namespace orlume
