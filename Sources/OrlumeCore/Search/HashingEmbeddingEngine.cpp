#include "OrlumeCore/Search/HashingEmbeddingEngine.hpp"

#include <stdexcept>

#include "OrlumeCore/Search/EmbeddingError.hpp"
#include "OrlumeCore/Search/EmbeddingText.hpp"
#include "OrlumeCore/Search/VectorMath.hpp"

namespace orlume {

HashingEmbeddingEngine::HashingEmbeddingEngine(std::string name, int dimensions,
                                               std::map<std::string, std::vector<float>> overrides)
    : name_(std::move(name)), dimensions_(dimensions), overrides_(overrides.begin(), overrides.end()) {
  if (dimensions_ < 1) {
    throw std::invalid_argument("a hashing embedding engine needs at least 1 dimension, not " +
                                std::to_string(dimensions_));
  }
}

uint64_t HashingEmbeddingEngine::fnv1a(std::string_view bytes) {
  uint64_t hash = 0xCBF29CE484222325ULL;  // the offset basis, 14695981039346656037
  for (const char byte : bytes) {
    hash ^= static_cast<unsigned char>(byte);
    hash *= 1099511628211ULL;
  }
  return hash;
}

std::vector<float> HashingEmbeddingEngine::embed(std::string_view text) const {
  const std::string_view trimmed = EmbeddingText::trimmed(text);
  if (trimmed.empty()) throw EmbeddingError::emptyText();
  if (const auto fixed = overrides_.find(trimmed); fixed != overrides_.end()) {
    if (fixed->second.size() != static_cast<size_t>(dimensions_)) {
      throw EmbeddingError::dimensionMismatch(dimensions_, static_cast<int64_t>(fixed->second.size()));
    }
    return VectorMath::normalized(fixed->second);
  }
  std::vector<float> counts(static_cast<size_t>(dimensions_), 0.0F);
  for (const std::string& word : EmbeddingText::words(trimmed)) {
    counts[fnv1a(word) % static_cast<uint64_t>(dimensions_)] += 1.0F;
  }
  return VectorMath::normalized(counts);
}

}  // namespace orlume
