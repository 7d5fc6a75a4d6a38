#include "OrlumeCore/Search/EnvAPIKeySource.hpp"

#include <cstdlib>

#include "OrlumeCore/Search/RAGError.hpp"

namespace orlume {

std::string EnvAPIKeySource::apiKey() const {
  const char* value = std::getenv(variable.c_str());
  if (value == nullptr || *value == '\0') throw RAGError::missingKey(variable);
  return value;
}

}  // namespace orlume
