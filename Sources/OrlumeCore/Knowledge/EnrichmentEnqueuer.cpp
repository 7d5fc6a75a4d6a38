#include "OrlumeCore/Knowledge/EnrichmentEnqueuer.hpp"

#include <string>
#include <unordered_set>
#include <vector>

#include "OrlumeCore/Knowledge/EnrichmentPayload.hpp"

namespace orlume {

namespace {
constexpr int64_t kPriority = 0;
constexpr int64_t kMaxAttempts = 5;
}  // namespace

EnrichmentEnqueuer::EnrichmentEnqueuer(EntityStore store, std::shared_ptr<JobQueue> queue)
    : store_(std::move(store)), queue_(std::move(queue)) {}

int64_t EnrichmentEnqueuer::sweep(int64_t limitPerSource, bool reviveParked) const {
  int64_t added = 0;
  for (const EntityStore::Source source : EntityStore::allSources()) {
    // Keys already queued need no enqueue transaction (it would only find them); parked ones
    // are passed over unless they are to be revived.
    std::unordered_set<std::string> queued, parked;
    for (auto& [key, state] : queue_->unfinishedKeys(EnrichmentPayload::keyPrefix(source))) {
      if (state == JobState::parked) {
        if (!reviveParked) parked.insert(std::move(key));
      } else {
        queued.insert(std::move(key));
      }
    }
    // Parked rows do not use up the limit: the rows after them are read page by page.
    int64_t considered = 0;
    std::optional<int64_t> after;
    while (considered < limitPerSource) {
      const std::vector<int64_t> ids = store_.unenriched(source, limitPerSource - considered, after);
      if (ids.empty()) break;
      after = ids.back();
      for (const int64_t id : ids) {
        const std::string key = EnrichmentPayload::idempotencyKey(source, id);
        if (parked.contains(key)) continue;
        ++considered;
        if (queued.contains(key)) continue;
        const auto outcome = queue_->enqueueFromSweep(enrichmentJobType, EnrichmentPayload::encode(source, id),
                                                      kPriority, kMaxAttempts, key, reviveParked);
        if (outcome == JobQueue::SweepOutcome::added) ++added;
      }
    }
  }
  return added;
}

}  // namespace orlume
