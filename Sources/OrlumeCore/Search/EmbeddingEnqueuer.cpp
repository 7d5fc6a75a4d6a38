#include "OrlumeCore/Search/EmbeddingEnqueuer.hpp"

#include <optional>
#include <vector>

#include "OrlumeCore/Jobs/SweptRows.hpp"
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
    const SweptRows::Job job{
        .type = embeddingJobType,
        .priority = kPriority,
        .maxAttempts = kMaxAttempts,
        .keyPrefix = EmbeddingPayload::keyPrefix(source, modelName_),
        .payload = [source](int64_t id) { return EmbeddingPayload::encode(source, id); },
        .key = [this, source](int64_t id) { return EmbeddingPayload::idempotencyKey(source, id, modelName_); }};
    added += SweptRows::enqueue(
        *queue_, job,
        [&](int64_t limit, std::optional<int64_t> after) {
          std::vector<int64_t> ids;
          for (const EmbeddingStore::Row& row : store_.unembedded(source, limit, after)) ids.push_back(row.id);
          return ids;
        },
        limitPerSource, reviveParked);
  }
  return added;
}

}  // namespace orlume
