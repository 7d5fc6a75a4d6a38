// The production embedding engine: a lexical-semantic embedding that needs no downloaded model.
// Each word of a text is brought to its base forms and expanded through WordNet into its senses
// (weighted by how often each sense is used), the more general senses above them (weighted by
// how specific they are), the senses of the same root in other parts of speech, related
// adjectives and nouns, and the words of each sense's definition. Those features are hashed with
// random signs into a fixed number of dimensions, each word scaled to one length (less for
// very common words), summed over the text and normalised. Texts about related things share
// senses or the senses above them, so their vectors point in similar directions; unrelated
// features cancel out in expectation. Two-word collocations WordNet knows ("golden retriever")
// count as one word; words WordNet does not know count by their spelling alone.
//
// Immutable after `make` apart from a cache of word vectors guarded by a lock; `embed` may run
// on any number of threads at once.
#pragma once

#include <filesystem>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "OrlumeCore/Search/EmbeddingEngine.hpp"
#include "OrlumeCore/Search/WordNetLexicon.hpp"

namespace orlume {

class WordNetEmbeddingEngine final : public EmbeddingEngine {
 public:
  static constexpr int defaultDimensions = 1024;

  // Loads the lexicon from `directory`. Throws EmbeddingError::modelUnavailable for a language
  // other than English ("en", "en_US", "en-GB", ...) and for missing or unreadable WordNet files.
  static std::shared_ptr<const WordNetEmbeddingEngine> make(
      std::string_view language, const std::filesystem::path& directory = WordNetLexicon::defaultDirectory(),
      int dimensions = defaultDimensions);

  // `dimensions` at least 1 (std::invalid_argument otherwise).
  WordNetEmbeddingEngine(std::shared_ptr<const WordNetLexicon> lexicon, int dimensions);

  // "wordnet3.0-lexical-semantic-v1-d<dimensions>": the data, the recipe's version and the
  // dimension, so that a change of any of them rebuilds the vector tables.
  std::string name() const override;
  int dimensions() const override { return dimensions_; }
  // A unit vector for any text with a visible character; EmbeddingError::emptyText for a blank
  // one. A text without words (only punctuation, say) is placed by its spelling.
  std::vector<float> embed(std::string_view text) const override;
  // Hands the lexicon's mapped pages back to the page cache (the word cache stays).
  void releaseIdleMemory() const override { lexicon_->releaseResidentPages(); }

  // What the cache of word vectors holds now: its vectors' elements and its words' letters.
  size_t cachedBytes() const;
  size_t cachedWords() const;

 private:
  using SparseVector = std::vector<std::pair<uint32_t, float>>;
  struct WordVector {
    float weight = 0;
    SparseVector vector;  // unit length
  };

  std::shared_ptr<const WordVector> wordVector(const std::string& unit) const;
  WordVector computeWordVector(const std::string& unit) const;
  static size_t entryBytes(const std::string& unit, const WordVector& word);
  void addSurface(SparseVector& into, std::string_view spelling, float weight) const;

  const std::shared_ptr<const WordNetLexicon> lexicon_;
  const int dimensions_;
  mutable std::shared_mutex cacheMutex_;
  mutable std::unordered_map<std::string, std::shared_ptr<const WordVector>> cache_;
  mutable size_t cacheBytes_ = 0;  // guarded by cacheMutex_
};

}  // namespace orlume
