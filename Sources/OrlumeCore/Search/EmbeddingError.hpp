// What an embedding engine reports when it cannot give a vector. what() is the readable sentence.
#pragma once

#include <stdexcept>
#include <string>

namespace orlume {

class EmbeddingError : public std::runtime_error {
 public:
  enum class Code { modelUnavailable, dimensionMismatch, emptyText };

  // "embedding model unavailable: <reason>"
  static EmbeddingError modelUnavailable(const std::string& reason);
  // "embedding dimension mismatch: expected <expected>, got <got>"
  static EmbeddingError dimensionMismatch(int64_t expected, int64_t got);
  // "cannot embed empty text"
  static EmbeddingError emptyText();

  Code code() const noexcept { return code_; }

 private:
  EmbeddingError(Code code, const std::string& description) : std::runtime_error(description), code_(code) {}
  Code code_;
};

}  // namespace orlume
