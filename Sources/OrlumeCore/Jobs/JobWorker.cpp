#include "OrlumeCore/Jobs/JobWorker.hpp"

#include <vector>

namespace orlume {

JobWorker::JobWorker(std::shared_ptr<JobQueue> queue, std::string token,
                     std::map<std::string, std::shared_ptr<JobHandler>> handlers, Log log)
    : queue_(std::move(queue)), token_(std::move(token)), handlers_(std::move(handlers)), log_(std::move(log)) {}

JobWorker::TickOutcome JobWorker::tick() {
  std::vector<std::string> types;
  for (const auto& [type, handler] : handlers_) types.push_back(type);

  const auto job = queue_->claim(token_, types);
  if (!job || !job->id) return TickOutcome::idle();
  const int64_t id = *job->id;
  auto stale = [&](std::string_view report) {
    if (log_) {
      log_("jobs: " + token_ + " lost the lease of job " + std::to_string(id) + " (" + job->type +
           ") before its " + std::string(report) + " — report ignored");
    }
  };

  const auto found = handlers_.find(job->type);
  if (found == handlers_.end() || !found->second) {
    const auto result = queue_->fail(id, "no handler for type '" + job->type + "'", job->claimToken);
    if (!result.applied) stale("failure");
    return result.parked ? TickOutcome::failed(id, true) : TickOutcome::noHandler(id);
  }

  std::string errorText;
  bool postponement = false;
  try {
    found->second->handle(*job);
    if (!queue_->complete(id, job->claimToken)) stale("completion");
    return TickOutcome::completed(id);
  } catch (const std::exception& error) {
    errorText = jobErrorText(error);
    const auto* postponable = dynamic_cast<const PostponableJobError*>(&error);
    postponement = postponable && postponable->isPostponement();
  } catch (...) {
    errorText = "unknown error";
  }

  if (postponement) {
    if (!queue_->postpone(id, errorText, job->claimToken)) stale("postponement");
    return TickOutcome::postponed(id);
  }
  const auto result = queue_->fail(id, errorText, job->claimToken);
  if (!result.applied) stale("failure");
  return TickOutcome::failed(id, result.parked);
}

int64_t JobWorker::drain(int64_t limit) { return drainTallied(limit).processed; }

JobWorker::DrainTally JobWorker::drainTallied(int64_t limit) {
  DrainTally tally;
  while (tally.processed < limit) {
    const TickOutcome outcome = tick();
    if (outcome.kind == TickOutcome::Kind::postponed || outcome.kind == TickOutcome::Kind::idle) break;
    ++tally.processed;
    if (outcome.kind == TickOutcome::Kind::completed) ++tally.completed;
  }
  return tally;
}

}  // namespace orlume
