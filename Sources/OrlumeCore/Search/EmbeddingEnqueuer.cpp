#include "OrlumeCore/Search/EmbeddingEnqueuer.hpp"

#include <optional>
#include <unordered_set>
#include <vector>

#include "OrlumeCore/Search/EmbeddingPayload.hpp"

namespace orlume {

namespace {
constexpr int64_t kPriority = 0;
constexpr int64_t kMaxAttempts = 5;
}  // namespace

EmbeddingEnqueuer::EmbeddingEnqueuer(EmbeddingStore store, std::shared_ptr<JobQueue> queue, std::string modelName)
    : store_(std::move(store)), queue_(std::move(queue)), modelName_(std::move(modelName)) {}

int64_t EmbeddingEnqueuer::sweep(int64_t limitPerSource, bool reviveParked) const {
  // Rows deleted by someone else since the last pass take their vectors with them now.
  store_.pruneOrphans();
  int64_t added = 0;
  for (const EmbeddingStore::Source source : EmbeddingStore::allSources()) {
    // Keys already queued need no enqueue transaction (it would only find them); parked ones
    // are passed over unless they are to be revived.
    std::unordered_set<std::string> queued, parked;
    for (auto& [key, state] : queue_->unfinishedKeys(EmbeddingPayload::keyPrefix(source, modelName_))) {
      if (state == JobState::parked) {
        if (!reviveParked) parked.insert(std::move(key));
      } else {
        queued.insert(std::move(key));
      }
    }
    int64_t considered = 0;
    std::optional<int64_t> after;
    while (considered < limitPerSource) {
      const std::vector<EmbeddingStore::Row> rows = store_.unembedded(source, limitPerSource - considered, after);
      if (rows.empty()) break;
      after = rows.back().id;
      for (const EmbeddingStore::Row& row : rows) {
        const std::string key = EmbeddingPayload::idempotencyKey(source, row.id, modelName_);
        if (parked.contains(key)) continue;
        ++considered;
        if (queued.contains(key)) continue;
        const auto outcome = queue_->enqueueFromSweep(embeddingJobType, EmbeddingPayload::encode(source, row.id),
                                                      kPriority, kMaxAttempts, key, reviveParked);
        if (outcome == JobQueue::SweepOutcome::added) ++added;
      }
    }
  }
  return added;
}

}  // namespace orlume
