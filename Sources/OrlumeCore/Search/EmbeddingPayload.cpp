#include "OrlumeCore/Search/EmbeddingPayload.hpp"

#include "OrlumeCore/Jobs/JobPayload.hpp"

namespace orlume {

std::string EmbeddingPayload::encode(EmbeddingStore::Source source, int64_t id) {
  return std::string(EmbeddingStore::toString(source)) + ":" + std::to_string(id);
}

std::optional<std::pair<EmbeddingStore::Source, int64_t>> EmbeddingPayload::decode(std::string_view payload) {
  const size_t colon = payload.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view raw = payload.substr(0, colon);
  const std::string_view number = payload.substr(colon + 1);
  if (raw.empty() || number.empty()) return std::nullopt;
  const auto source = EmbeddingStore::sourceFromString(raw);
  if (!source) return std::nullopt;
  const auto id = parseRowIdPayload(std::string(number));
  if (!id) return std::nullopt;
  return std::make_pair(*source, *id);
}

std::string EmbeddingPayload::idempotencyKey(EmbeddingStore::Source source, int64_t id, std::string_view modelName) {
  return keyPrefix(source, modelName) + std::to_string(id);
}

std::string EmbeddingPayload::keyPrefix(EmbeddingStore::Source source, std::string_view modelName) {
  return "embed:" + std::string(modelName) + ":" + std::string(EmbeddingStore::toString(source)) + ":";
}

}  // namespace orlume
