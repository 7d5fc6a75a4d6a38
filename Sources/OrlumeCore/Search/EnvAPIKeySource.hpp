// A key read from a named environment variable. A plain value; any thread.
#pragma once

#include <string>

#include "OrlumeCore/Search/APIKeySource.hpp"

namespace orlume {

class EnvAPIKeySource final : public APIKeySource {
 public:
  explicit EnvAPIKeySource(std::string variable) : variable(std::move(variable)) {}

  // The variable's value when it is set and not empty; otherwise throws RAGError::missingKey
  // with the variable's name.
  std::string apiKey() const override;

  std::string variable;
};

}  // namespace orlume
