// A deterministic engine that needs no model: every word of the lower-cased text counts one in
// the element its 64-bit FNV-1a hash picks, and the counts are normalised. Texts given in
// `overrides` (exact, case-sensitive after trimming) get their fixed vector instead. Words in
// another order give the same vector; a text with no letter or number gives the zero vector.
// Immutable; any thread.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "OrlumeCore/Search/EmbeddingEngine.hpp"

namespace orlume {

class HashingEmbeddingEngine final : public EmbeddingEngine {
 public:
  // Throws std::invalid_argument for `dimensions` below 1: such an engine could place no word.
  HashingEmbeddingEngine(std::string name, int dimensions, std::map<std::string, std::vector<float>> overrides);

  std::string name() const override { return name_; }
  int dimensions() const override { return dimensions_; }
  // Throws EmbeddingError: emptyText for a blank text, dimensionMismatch for an override of
  // another length.
  std::vector<float> embed(std::string_view text) const override;

  // The published 64-bit FNV-1a hash of the bytes.
  static uint64_t fnv1a(std::string_view bytes);

 private:
  const std::string name_;
  const int dimensions_;
  const std::map<std::string, std::vector<float>, std::less<>> overrides_;
};

}  // namespace orlume
