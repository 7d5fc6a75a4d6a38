#include "OrlumeCore/Knowledge/EnrichmentJobHandler.hpp"

#include <string>

#include "OrlumeCore/Knowledge/EnrichmentPayload.hpp"

namespace orlume {

namespace {
std::string codeName(EnrichmentJobHandler::EnrichmentJobError::Code code) {
  return code == EnrichmentJobHandler::EnrichmentJobError::Code::badPayload ? "badPayload" : "governorPostponed";
}
}  // namespace

EnrichmentJobHandler::EnrichmentJobError::EnrichmentJobError(Code code)
    : std::runtime_error(codeName(code)), code_(code) {}

EnrichmentJobHandler::EnrichmentJobHandler(std::shared_ptr<const EnrichmentEngine> engine, EntityStore store,
                                           std::shared_ptr<ResourceGovernor> governor)
    : engine_(std::move(engine)), store_(std::move(store)), governor_(std::move(governor)) {}

void EnrichmentJobHandler::handle(const Job& job) {
  if (!job.payload) throw EnrichmentJobError(EnrichmentJobError::Code::badPayload);
  const auto target = EnrichmentPayload::decode(*job.payload);
  if (!target) throw EnrichmentJobError(EnrichmentJobError::Code::badPayload);
  if (governor_->permit(WorkClass::enrichment).kind() == Verdict::Kind::postpone) {
    throw EnrichmentJobError(EnrichmentJobError::Code::governorPostponed);
  }
  const auto [source, id] = *target;
  const std::optional<EntityStore::SourceRow> row = store_.loadUnenriched(source, id);
  if (!row) return;
  // A name the text gives no evidence for is still one when earlier texts stored it.
  const std::vector<ExtractedEntity> entities =
      engine_->extract(row->text, [this](std::string_view nameNorm) { return store_.knownNameKind(nameNorm); });
  store_.commit(source, id, *row, entities);
}

}  // namespace orlume
