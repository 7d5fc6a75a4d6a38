#include "OrlumeCore/Search/EmbeddingError.hpp"

namespace orlume {

EmbeddingError EmbeddingError::modelUnavailable(const std::string& reason) {
  return EmbeddingError(Code::modelUnavailable, "embedding model unavailable: " + reason);
}

EmbeddingError EmbeddingError::dimensionMismatch(int64_t expected, int64_t got) {
  return EmbeddingError(Code::dimensionMismatch, "embedding dimension mismatch: expected " + std::to_string(expected) +
                                                     ", got " + std::to_string(got));
}

EmbeddingError EmbeddingError::emptyText() { return EmbeddingError(Code::emptyText, "cannot embed empty text"); }

}  // namespace orlume
