#include "OrlumeCore/Knowledge/EnrichmentPayload.hpp"

#include "OrlumeCore/Jobs/JobPayload.hpp"

namespace orlume {

namespace {
constexpr std::string_view kKeyPrefix = "enrich:";
}

std::string EnrichmentPayload::encode(EntityStore::Source source, int64_t id) {
  return std::string(EntityStore::tableName(source)) + ":" + std::to_string(id);
}

std::optional<std::pair<EntityStore::Source, int64_t>> EnrichmentPayload::decode(std::string_view payload) {
  const size_t colon = payload.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view table = payload.substr(0, colon);
  const std::string_view number = payload.substr(colon + 1);
  // An empty piece is dropped by the split, leaving one piece: no payload.
  if (table.empty() || number.empty()) return std::nullopt;
  const auto source = EntityStore::sourceFromTableName(table);
  if (!source) return std::nullopt;
  const auto id = parseRowIdPayload(std::string(number));
  if (!id) return std::nullopt;
  return std::make_pair(*source, *id);
}

std::string EnrichmentPayload::idempotencyKey(EntityStore::Source source, int64_t id) {
  return std::string(kKeyPrefix) + encode(source, id);
}

std::string EnrichmentPayload::keyPrefix(EntityStore::Source source) {
  return std::string(kKeyPrefix) + std::string(EntityStore::tableName(source)) + ":";
}

}  // namespace orlume
