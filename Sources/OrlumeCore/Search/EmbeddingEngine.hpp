// Turns a text into a fixed-length vector of floats whose direction carries its meaning, for the
// nearest-neighbour tables of semantic search. Implementations are immutable once made and may
// be called from several threads at once.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace orlume {

class EmbeddingEngine {
 public:
  virtual ~EmbeddingEngine() = default;
  EmbeddingEngine() = default;
  EmbeddingEngine(const EmbeddingEngine&) = delete;
  EmbeddingEngine& operator=(const EmbeddingEngine&) = delete;

  // The model's identity together with its dimension: a change of either changes the name.
  virtual std::string name() const = 0;
  // The length of every vector `embed` returns.
  virtual int dimensions() const = 0;
  // A unit-length vector of `dimensions()` floats. Throws when the text cannot be embedded
  // (empty text, a model that cannot run).
  virtual std::vector<float> embed(std::string_view text) const = 0;
  // Whether the engine can embed at all. An engine that loads its model on first use loads it
  // here; one whose model cannot be had answers false instead of throwing, so that a search can
  // go on by keywords.
  virtual bool available() const { return true; }
  // Lets go of memory the engine can read again when it next needs it (the pages of a file it
  // maps), for a process that embeds in passes with long pauses between them. Nothing by default.
  virtual void releaseIdleMemory() const {}
};

}  // namespace orlume
