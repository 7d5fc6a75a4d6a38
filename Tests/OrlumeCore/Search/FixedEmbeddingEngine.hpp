// An embedding engine for the search tests: gives the vectors the test chose for each text and
// counts the texts it was asked for, so a test sees exactly what was embedded.
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "OrlumeCore/Search/EmbeddingEngine.hpp"

namespace orlume::testing {

class FixedEmbeddingEngine final : public EmbeddingEngine {
 public:
  explicit FixedEmbeddingEngine(std::map<std::string, std::vector<float>> vectors) : vectors_(std::move(vectors)) {}
  std::string name() const override { return "fixed-d4"; }
  int dimensions() const override { return 4; }
  std::vector<float> embed(std::string_view text) const override {
    ++calls;
    const auto found = vectors_.find(std::string(text));
    if (found == vectors_.end()) throw std::runtime_error("no vector for " + std::string(text));
    return found->second;
  }
  mutable int calls = 0;

 private:
  std::map<std::string, std::vector<float>> vectors_;
};

}  // namespace orlume::testing
