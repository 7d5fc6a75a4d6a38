// Turns the job queue into work: each tick claims at most one job of the types it has handlers
// for, runs the handler and reports the outcome. No thread of its own: the owner decides when
// to tick, and drives one worker from one thread at a time.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "OrlumeCore/Jobs/JobHandler.hpp"
#include "OrlumeCore/Jobs/JobQueue.hpp"

namespace orlume {

class JobWorker {
 public:
  struct TickOutcome {
    enum class Kind { completed, failed, postponed, noHandler, idle };
    Kind kind = Kind::idle;
    int64_t id = 0;
    bool parked = false;  // failed only

    static TickOutcome completed(int64_t id) { return {Kind::completed, id, false}; }
    static TickOutcome failed(int64_t id, bool parked) { return {Kind::failed, id, parked}; }
    static TickOutcome postponed(int64_t id) { return {Kind::postponed, id, false}; }
    static TickOutcome noHandler(int64_t id) { return {Kind::noHandler, id, false}; }
    static TickOutcome idle() { return {}; }
    bool operator==(const TickOutcome&) const = default;
  };

  using Log = std::function<void(std::string_view)>;

  // `token` names the worker in every claim it makes (e.g. "ocr"). `log` hears only about
  // reports that arrived after the job's lease had passed to another claim.
  JobWorker(std::shared_ptr<JobQueue> queue, std::string token,
            std::map<std::string, std::shared_ptr<JobHandler>> handlers, Log log = {});

  // Claims and runs one job. Errors of the queue's claim, fail and postpone propagate; the job
  // then stays running until its lease ends.
  TickOutcome tick();
  // tick for the one job of `idempotencyKey` only, whatever else is claimable: idle when that
  // job is not claimable now.
  TickOutcome tickKey(std::string_view idempotencyKey);

  // Ticks until `limit` jobs were processed (completed, failed or without handler), or a tick
  // postponed or found nothing. Returns the count; a limit below 1 does nothing. When every
  // handler takes jobs in batches, a tick claims as many as the smallest batch (and the limit)
  // allow at once and reports their completions together; a postponement then also gives back
  // the jobs of its batch that were not run.
  int64_t drain(int64_t limit);

  struct DrainTally {
    int64_t processed = 0;  // what drain returns
    int64_t completed = 0;  // of those, the jobs whose handler returned
    bool operator==(const DrainTally&) const = default;
  };
  // drain, telling the jobs that were done apart from those that failed or had no handler.
  DrainTally drainTallied(int64_t limit);

  const std::string& token() const { return token_; }
  // The job types this worker claims, one per handler.
  std::vector<std::string> types() const;

 private:
  struct BatchOutcome {
    int64_t processed = 0;
    int64_t completed = 0;
    bool stop = false;  // nothing was claimable, or a job was postponed
  };
  int64_t batchSize() const;
  BatchOutcome tickBatch(int64_t count);
  TickOutcome run(const std::optional<Job>& job);
  TickOutcome recordNoHandler(const Job& job);
  // Records a handler's (or the completion's) error as a postponement or a failure.
  TickOutcome recordError(const Job& job, const std::exception_ptr& error);
  void reportStale(int64_t id, const std::string& type, std::string_view report) const;

  std::shared_ptr<JobQueue> queue_;
  std::string token_;
  std::map<std::string, std::shared_ptr<JobHandler>> handlers_;
  Log log_;
};

}  // namespace orlume
