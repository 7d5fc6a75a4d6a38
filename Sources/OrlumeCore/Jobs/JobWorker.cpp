#include "OrlumeCore/Jobs/JobWorker.hpp"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <vector>

namespace orlume {

JobWorker::JobWorker(std::shared_ptr<JobQueue> queue, std::string token,
                     std::map<std::string, std::shared_ptr<JobHandler>> handlers, Log log)
    : queue_(std::move(queue)), token_(std::move(token)), handlers_(std::move(handlers)), log_(std::move(log)) {}

std::vector<std::string> JobWorker::types() const {
  std::vector<std::string> types;
  for (const auto& [type, handler] : handlers_) types.push_back(type);
  return types;
}

int64_t JobWorker::batchSize() const {
  if (handlers_.empty()) return 1;
  int64_t size = std::numeric_limits<int64_t>::max();
  for (const auto& [type, handler] : handlers_) size = std::min(size, handler ? handler->batchSize() : 1);
  return std::max<int64_t>(size, 1);
}

void JobWorker::reportStale(int64_t id, const std::string& type, std::string_view report) const {
  if (log_) {
    log_("jobs: " + token_ + " lost the lease of job " + std::to_string(id) + " (" + type + ") before its " +
         std::string(report) + " — report ignored");
  }
}

JobWorker::TickOutcome JobWorker::recordNoHandler(const Job& job) {
  const int64_t id = *job.id;
  const auto result = queue_->fail(id, "no handler for type '" + job.type + "'", job.claimToken);
  if (!result.applied) reportStale(id, job.type, "failure");
  return result.parked ? TickOutcome::failed(id, true) : TickOutcome::noHandler(id);
}

JobWorker::TickOutcome JobWorker::recordError(const Job& job, const std::exception_ptr& error) {
  std::string errorText = "unknown error";
  bool postponement = false;
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& thrown) {
    errorText = jobErrorText(thrown);
    const auto* postponable = dynamic_cast<const PostponableJobError*>(&thrown);
    postponement = postponable && postponable->isPostponement();
  } catch (...) {
  }
  const int64_t id = *job.id;
  if (postponement) {
    if (!queue_->postpone(id, errorText, job.claimToken)) reportStale(id, job.type, "postponement");
    return TickOutcome::postponed(id);
  }
  const auto result = queue_->fail(id, errorText, job.claimToken);
  if (!result.applied) reportStale(id, job.type, "failure");
  return TickOutcome::failed(id, result.parked);
}

JobWorker::TickOutcome JobWorker::tick() { return run(queue_->claim(token_, types())); }

JobWorker::TickOutcome JobWorker::tickKey(std::string_view idempotencyKey) {
  return run(queue_->claimKey(token_, idempotencyKey));
}

JobWorker::TickOutcome JobWorker::run(const std::optional<Job>& job) {
  if (!job || !job->id) return TickOutcome::idle();
  const int64_t id = *job->id;

  const auto found = handlers_.find(job->type);
  if (found == handlers_.end() || !found->second) return recordNoHandler(*job);

  try {
    found->second->handle(*job);
    if (!queue_->complete(id, job->claimToken)) reportStale(id, job->type, "completion");
    return TickOutcome::completed(id);
  } catch (...) {
    return recordError(*job, std::current_exception());
  }
}

JobWorker::BatchOutcome JobWorker::tickBatch(int64_t count) {
  const std::vector<Job> jobs = queue_->claimBatch(token_, types(), count);
  // Fewer jobs than asked for: nothing else is claimable now.
  BatchOutcome outcome{.processed = 0, .completed = 0, .stop = static_cast<int64_t>(jobs.size()) < count};

  std::vector<std::exception_ptr> errors(jobs.size());
  std::vector<bool> withoutHandler(jobs.size(), false);
  std::map<JobHandler*, std::vector<size_t>> byHandler;  // each handler's jobs, in claim order
  for (size_t i = 0; i < jobs.size(); ++i) {
    const auto found = handlers_.find(jobs[i].type);
    if (!jobs[i].id || found == handlers_.end() || !found->second) {
      withoutHandler[i] = true;
    } else {
      byHandler[found->second.get()].push_back(i);
    }
  }
  for (const auto& [handler, indices] : byHandler) {
    std::vector<Job> batch;
    for (const size_t i : indices) batch.push_back(jobs[i]);
    std::vector<std::exception_ptr> handled;
    try {
      handled = handler->handleBatch(batch);
      if (handled.size() != batch.size()) throw std::logic_error("job handler answered for a different number of jobs");
    } catch (...) {
      handled.assign(batch.size(), std::current_exception());
    }
    for (size_t k = 0; k < indices.size(); ++k) errors[indices[k]] = handled[k];
  }

  std::vector<size_t> done;
  std::vector<std::pair<int64_t, std::optional<std::string>>> claims;
  for (size_t i = 0; i < jobs.size(); ++i) {
    if (withoutHandler[i] || errors[i]) continue;
    done.push_back(i);
    claims.emplace_back(*jobs[i].id, jobs[i].claimToken);
  }
  if (!claims.empty()) {
    try {
      const std::vector<bool> changed = queue_->completeBatch(claims);
      for (size_t k = 0; k < done.size(); ++k) {
        if (!changed[k]) reportStale(*jobs[done[k]].id, jobs[done[k]].type, "completion");
      }
    } catch (...) {
      // As for a single job: a completion that could not be recorded fails the job.
      for (const size_t i : done) errors[i] = std::current_exception();
    }
  }

  for (size_t i = 0; i < jobs.size(); ++i) {
    if (withoutHandler[i]) {
      if (!jobs[i].id) continue;
      recordNoHandler(jobs[i]);
    } else if (!errors[i]) {
      ++outcome.completed;
    } else if (recordError(jobs[i], errors[i]).kind == TickOutcome::Kind::postponed) {
      outcome.stop = true;
      continue;
    }
    ++outcome.processed;
  }
  return outcome;
}

int64_t JobWorker::drain(int64_t limit) { return drainTallied(limit).processed; }

JobWorker::DrainTally JobWorker::drainTallied(int64_t limit) {
  DrainTally tally;
  if (limit < 1) return tally;
  const int64_t batch = batchSize();
  while (tally.processed < limit) {
    if (batch > 1) {
      const BatchOutcome outcome = tickBatch(std::min(batch, limit - tally.processed));
      tally.processed += outcome.processed;
      tally.completed += outcome.completed;
      if (outcome.stop) break;
      continue;
    }
    const TickOutcome outcome = tick();
    if (outcome.kind == TickOutcome::Kind::postponed || outcome.kind == TickOutcome::Kind::idle) break;
    ++tally.processed;
    if (outcome.kind == TickOutcome::Kind::completed) ++tally.completed;
  }
  return tally;
}

}  // namespace orlume
