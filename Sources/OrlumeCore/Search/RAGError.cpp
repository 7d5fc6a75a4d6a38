#include "OrlumeCore/Search/RAGError.hpp"

namespace orlume {

RAGError RAGError::missingKey(std::string_view where) {
  return RAGError(Code::missingKey, std::string(where), "no API key (set " + std::string(where) + ")");
}

RAGError RAGError::apiError(std::string_view detail) {
  return RAGError(Code::apiError, std::string(detail), "API error: " + std::string(detail));
}

RAGError RAGError::offline() { return RAGError(Code::offline, {}, "offline"); }

RAGError RAGError::timeout() { return RAGError(Code::timeout, {}, "model timed out"); }

}  // namespace orlume
