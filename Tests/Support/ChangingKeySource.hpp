// The user's language-model key as a keyring holds it over time: there, replaced or removed
// between two requests, and a count of how often it was asked for. Not thread-safe: one test
// thread sets it while the code under test runs on the same thread.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "OrlumeCore/Search/APIKeySource.hpp"
#include "OrlumeCore/Search/RAGError.hpp"

namespace orlume::testing {

class ChangingKeySource final : public APIKeySource {
 public:
  std::string apiKey() const override {
    ++asked;
    if (afterAsking) afterAsking(const_cast<ChangingKeySource&>(*this));
    if (!key) throw RAGError::missingKey("the test's keyring");
    return *key;
  }

  std::optional<std::string> key;
  // Runs at every ask before the answer: a key removed while a job runs.
  std::function<void(ChangingKeySource&)> afterAsking;
  mutable int asked = 0;
};

}  // namespace orlume::testing
