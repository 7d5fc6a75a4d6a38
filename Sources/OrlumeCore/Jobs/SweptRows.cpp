#include "OrlumeCore/Jobs/SweptRows.hpp"

#include <unordered_set>

namespace orlume {

int64_t SweptRows::enqueue(JobQueue& queue, const Job& job, const List& list, int64_t limit, bool reviveParked) {
  // Keys already queued need no enqueue transaction (it would only find them); parked ones are
  // passed over unless they are to be revived.
  std::unordered_set<std::string> queued, parked;
  for (auto& [key, state] : queue.unfinishedKeys(job.keyPrefix)) {
    if (state == JobState::parked) {
      if (!reviveParked) parked.insert(std::move(key));
    } else {
      queued.insert(std::move(key));
    }
  }
  // Parked rows do not use up the limit: the rows after them are read page by page.
  int64_t added = 0;
  int64_t considered = 0;
  std::optional<int64_t> after;
  while (considered < limit) {
    const std::vector<int64_t> ids = list(limit - considered, after);
    if (ids.empty()) break;
    after = ids.back();
    // The page's enqueues share one write transaction.
    std::vector<JobQueue::SweptJob> page;
    for (const int64_t id : ids) {
      std::string key = job.key(id);
      if (parked.contains(key)) continue;
      ++considered;
      if (queued.contains(key)) continue;
      page.push_back(JobQueue::SweptJob{std::string(job.type), job.payload(id), job.priority, job.maxAttempts,
                                        std::move(key)});
    }
    for (const JobQueue::SweepOutcome outcome : queue.enqueueFromSweep(page, reviveParked)) {
      if (outcome == JobQueue::SweepOutcome::added) ++added;
    }
  }
  return added;
}

}  // namespace orlume
