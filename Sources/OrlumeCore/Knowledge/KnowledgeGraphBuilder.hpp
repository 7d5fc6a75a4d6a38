// Derives the knowledge graph from entity mentions and episodes: which entity appears in which
// episode, and which entities were mentioned in the same episode. Pure and stateless: no input
// or output, no clock; the same inputs give the same edges. Any thread.
// The node references and predicate words are also the texts of table "kg_edge".
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orlume {

// One entity mention, as the builder needs it.
struct MentionRef {
  int64_t entityId = 0;
  int64_t bootSession = 0;  // of the row the mention was found in
  int64_t monotonic = 0;
  int64_t wallclock = 0;
  int64_t tzOffset = 0;

  bool operator==(const MentionRef&) const = default;
};

enum class KGPredicate { appearsIn, coOccursWith, similarTo };

// "appears_in", "co_occurs_with", "similar_to".
std::string_view toString(KGPredicate predicate);
// Exact words only; nothing for any other text.
std::optional<KGPredicate> kgPredicateFromString(std::string_view text);
const std::vector<KGPredicate>& allKGPredicates();

// A node of the graph: an entity (by id) or an episode (by boot session and start, never by
// row id: every rebuild of the episode table renumbers its rows).
class KGNode {
 public:
  enum class Kind { entity, episode };

  static KGNode entity(int64_t id) { return KGNode(Kind::entity, id, 0); }
  static KGNode episode(int64_t bootSession, int64_t startMonotonic) {
    return KGNode(Kind::episode, bootSession, startMonotonic);
  }

  Kind kind() const noexcept { return kind_; }
  // The entity id; meaningful for entity nodes only.
  int64_t entityId() const noexcept { return first_; }
  // Meaningful for episode nodes only.
  int64_t bootSession() const noexcept { return first_; }
  int64_t startMonotonic() const noexcept { return second_; }

  // "entity" or "episode".
  std::string_view type() const noexcept;
  // "e:<id>" or "p:<boot>:<start>", numbers in plain decimal.
  std::string ref() const;

  // Reads a node back from its type and reference texts. Only `type` picks the case; the
  // reference's first piece (the letter) is not examined. Nothing for any other shape.
  static std::optional<KGNode> decode(std::string_view type, std::string_view ref);

  bool operator==(const KGNode&) const = default;

 private:
  KGNode(Kind kind, int64_t first, int64_t second) : kind_(kind), first_(first), second_(second) {}
  Kind kind_;
  int64_t first_;
  int64_t second_;
};

struct KGNodeHash {
  size_t operator()(const KGNode& node) const noexcept;
};

// One episode as the builder needs it.
struct EpisodeRef {
  int64_t bootSession = 0;
  int64_t startMonotonic = 0;
  int64_t endMonotonic = 0;

  KGNode node() const { return KGNode::episode(bootSession, startMonotonic); }
  bool operator==(const EpisodeRef&) const = default;
};

struct DerivedEdge {
  KGPredicate predicate = KGPredicate::appearsIn;
  KGNode subject = KGNode::entity(0);
  KGNode object = KGNode::entity(0);
  int64_t firstObservedWallclock = 0;
  int64_t lastObservedWallclock = 0;
  int64_t tzOffset = 0;          // of one piece of the evidence
  int64_t observationCount = 0;  // mentions (appears_in) or shared episodes (co_occurs_with)
  double weight = 0;             // observationCount as a float

  bool operator==(const DerivedEdge&) const = default;
};

class KnowledgeGraphBuilder {
 public:
  // Every mention goes to the episode of its own boot session that holds its monotonic time
  // (both ends inclusive; among overlapping ones, the latest start); mentions in no episode add
  // nothing. Returns the appears_in and co_occurs_with edges ordered by predicate word, subject
  // reference and object reference, compared as text.
  std::vector<DerivedEdge> build(const std::vector<MentionRef>& mentions,
                                 const std::vector<EpisodeRef>& episodes) const;
};

}  // namespace orlume
