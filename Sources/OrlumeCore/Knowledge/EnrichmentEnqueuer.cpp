#include "OrlumeCore/Knowledge/EnrichmentEnqueuer.hpp"

#include "OrlumeCore/Jobs/SweptRows.hpp"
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
    const SweptRows::Job job{
        .type = enrichmentJobType,
        .priority = kPriority,
        .maxAttempts = kMaxAttempts,
        .keyPrefix = EnrichmentPayload::keyPrefix(source),
        .payload = [source](int64_t id) { return EnrichmentPayload::encode(source, id); },
        .key = [source](int64_t id) { return EnrichmentPayload::idempotencyKey(source, id); }};
    added += SweptRows::enqueue(
        *queue_, job,
        [&](int64_t limit, std::optional<int64_t> after) { return store_.unenriched(source, limit, after); },
        limitPerSource, reviveParked);
  }
  return added;
}

}  // namespace orlume
