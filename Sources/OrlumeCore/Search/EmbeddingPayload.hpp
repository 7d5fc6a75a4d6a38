// The payload and idempotency key of an "embedding" job: the source's raw value, ":" and the row
// id in decimal ("transcript:42"); the key adds "embed:" and the engine's name before it, so a
// new engine gets new jobs while the old ones keep their keys. Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "OrlumeCore/Search/EmbeddingStore.hpp"

namespace orlume {

inline constexpr std::string_view embeddingJobType = "embedding";

struct EmbeddingPayload {
  static std::string encode(EmbeddingStore::Source source, int64_t id);
  // Split at the first colon: a raw source value (exact) before it, a signed decimal 64-bit id
  // after it; nothing for anything else ("ocr:12:3", "ocr:", ":12", "OCR:12", "ocr:twelve").
  static std::optional<std::pair<EmbeddingStore::Source, int64_t>> decode(std::string_view payload);
  // "embed:<model name>:<source>:<id>".
  static std::string idempotencyKey(EmbeddingStore::Source source, int64_t id, std::string_view modelName);
  // What every key of one source and model begins with.
  static std::string keyPrefix(EmbeddingStore::Source source, std::string_view modelName);
};

}  // namespace orlume
