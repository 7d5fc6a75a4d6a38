// The durable, at-least-once work queue kept in table "job". Any number of queues over one
// database cooperate through the database alone; one queue runs its own operations one at a
// time (thread-safe). Every operation reads the clock once, before it touches the database.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "OrlumeCore/Jobs/Job.hpp"
#include "OrlumeCore/Storage/DatabasePool.hpp"

namespace orlume {

class JobQueue {
 public:
  struct Config {
    int64_t leaseDuration = 30'000'000'000;  // nanoseconds a claim holds a job
    int64_t maxPending = 10'000;             // a new job is refused at this many pending rows
    int64_t backoffBase = 1'000'000'000;     // retry delay after the first failed attempt
    int64_t backoffCap = 300'000'000'000;    // largest retry delay
    int64_t postponeDelay = 60'000'000'000;  // delay of a postponed job

    static const Config& defaults();
  };

  struct EnqueueResult {
    enum class Kind { enqueued, deduplicated, rejectedBackpressure };
    Kind kind = Kind::rejectedBackpressure;
    int64_t id = 0;  // the job's row id; 0 for rejectedBackpressure

    static EnqueueResult enqueued(int64_t id) { return {Kind::enqueued, id}; }
    static EnqueueResult deduplicated(int64_t id) { return {Kind::deduplicated, id}; }
    static EnqueueResult rejectedBackpressure() { return {Kind::rejectedBackpressure, 0}; }
    bool operator==(const EnqueueResult&) const = default;
  };

  struct Stats {
    int64_t pending = 0;
    int64_t running = 0;
    int64_t done = 0;
    int64_t parked = 0;
    int64_t claimableNow = 0;
    bool operator==(const Stats&) const = default;
  };

  // The outcome of recording a failure.
  struct FailResult {
    bool parked = false;   // the job is now parked
    bool applied = false;  // false: no such job, or the claim named no longer holds it
    bool operator==(const FailResult&) const = default;
  };

  using Clock = std::function<int64_t()>;
  // The default clock: wall-clock nanoseconds of the capture clock.
  static Clock defaultClock();

  JobQueue(std::shared_ptr<DatabaseWriter> dbPool, Config config = Config::defaults(),
           Clock now = defaultClock());

  // Adds a job, or finds the one with the same idempotency key: a pending or running one is
  // returned as deduplicated; a done, parked or unknown-state one is reset to pending (keeping its
  // own type, payload, priority and limit). A new job is refused at maxPending pending rows.
  EnqueueResult enqueue(std::string_view type, const std::optional<std::string>& payload, int64_t priority,
                        int64_t maxAttempts, const std::optional<std::string>& idempotencyKey);

  // What a sweep's enqueue did. Sweeps re-arm, on every pass, the rows that still lack their
  // derived data: a job that failed for good must not run again on each pass, and a job brought
  // back is no new work.
  enum class SweepOutcome { added, revived, alreadyQueued, leftParked, rejectedBackpressure };
  // enqueue as a sweep needs it: a parked job of the key stays parked (leftParked) unless
  // `reviveParked`; a done or revived parked job set back to pending is `revived`, a new row
  // `added`, a pending or running one `alreadyQueued`.
  SweepOutcome enqueueFromSweep(std::string_view type, const std::string& payload, int64_t priority,
                                int64_t maxAttempts, const std::string& idempotencyKey, bool reviveParked);

  // One row of a sweep: what enqueueFromSweep takes for it.
  struct SweptJob {
    std::string type;
    std::string payload;
    int64_t priority = 0;
    int64_t maxAttempts = 5;
    std::string idempotencyKey;
  };
  // enqueueFromSweep for several rows in one write transaction, in order, with one clock
  // reading; the outcome of each. When one of them fails, those before it stay enqueued and
  // the error is passed on.
  std::vector<SweepOutcome> enqueueFromSweep(const std::vector<SweptJob>& jobs, bool reviveParked);

  // The idempotency keys beginning with `prefix` (case-sensitive) of the jobs that are not done
  // (pending, running or parked), with their states, in no order. One read, so that a sweep
  // need not spend a write transaction on each row whose job is already queued or parked.
  std::vector<std::pair<std::string, JobState>> unfinishedKeys(std::string_view prefix);

  // Leases the claimable job of highest priority (then lowest id) among `types` (all types when
  // absent; nothing at all for an empty list). Each claim gets a claim token of its own that
  // begins with `token`; the reports below take it to refuse calls from a lost lease.
  std::optional<Job> claim(std::string_view token, const std::optional<std::vector<std::string>>& types);
  // Up to `count` claims in one write transaction and with one clock reading: the claim above
  // repeated, each with a token of its own, so the jobs come in the order that single claims
  // would take them. Fewer (or none) when fewer are claimable.
  std::vector<Job> claimBatch(std::string_view token, const std::optional<std::vector<std::string>>& types,
                              int64_t count);
  // Leases the one job of `idempotencyKey` when it is claimable now, as claim would; nothing
  // when there is no such job or it is not claimable (done, parked, leased, or waiting out a
  // back-off).
  std::optional<Job> claimKey(std::string_view token, std::string_view idempotencyKey);

  // Reports of a claimed job. With a claim token they change the row only while that claim
  // still holds it (state running, same token); without one they change any row with the id.
  // Each returns whether the row changed.
  bool complete(int64_t id, const std::optional<std::string>& claimToken = std::nullopt);
  // complete() of several claimed jobs (id, claim token) in one write transaction and with one
  // clock reading; for each, whether its row changed.
  std::vector<bool> completeBatch(const std::vector<std::pair<int64_t, std::optional<std::string>>>& claims);
  FailResult fail(int64_t id, std::string_view error, const std::optional<std::string>& claimToken = std::nullopt);
  bool postpone(int64_t id, std::string_view error, const std::optional<std::string>& claimToken = std::nullopt);

  // The soonest wall-clock time at which a job of `types` becomes claimable without a write: the
  // earliest availability of a pending one (its back-off or postponement end) or lease end of a
  // running one; already past when one is claimable now. Nothing when no such job is pending or
  // running, or for an empty list. One read.
  std::optional<int64_t> nextDueAt(const std::vector<std::string>& types);

  // Makes parked jobs whose last error contains `errorContains` (LIKE, ASCII case-insensitive)
  // pending again with a fresh attempt count. Returns how many.
  int64_t reviveParked(std::string_view errorContains);

  // Retry delay after a failure on attempt n: backoffBase * 2^(n-1), capped at backoffCap.
  int64_t backoff(int64_t forAttempt) const;

  Stats stats();

  const Config& config() const { return config_; }

 private:
  // One enqueue inside the caller's write transaction; `outcome` says what happened to an
  // existing or new row.
  EnqueueResult enqueueRow(DatabaseConnection& c, int64_t now, std::string_view type,
                           const std::optional<std::string>& payload, int64_t priority, int64_t maxAttempts,
                           const std::optional<std::string>& idempotencyKey, bool reviveParked,
                           SweepOutcome& outcome);

  std::shared_ptr<DatabaseWriter> dbPool_;
  Config config_;
  Clock now_;
  std::mutex mu_;  // serialises this queue's operations
};

}  // namespace orlume
