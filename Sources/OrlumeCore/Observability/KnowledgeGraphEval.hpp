// Scoring of the knowledge-graph builder: each derived edge reduced to the key
// "<predicate>|<subject ref>|<object ref>" and the key set compared with a gold set, counts
// summed over the samples. Plain values and pure functions; any thread.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "OrlumeCore/Knowledge/KnowledgeGraphBuilder.hpp"
#include "OrlumeCore/Observability/EntityEval.hpp"

namespace orlume {

namespace KnowledgeGraphEval {

// "<predicate word>|<subject ref>|<object ref>", e.g. "co_occurs_with|e:1|e:2".
std::string key(const DerivedEdge& edge);
// Repeated keys collapse.
std::set<std::string> keys(const std::vector<DerivedEdge>& edges);

EntityEval::Counts count(const std::set<std::string>& expected, const std::set<std::string>& predicted);

}  // namespace KnowledgeGraphEval

struct KGGoldSample {
  std::string id;
  std::vector<MentionRef> mentions;
  std::vector<EpisodeRef> episodes;
  std::set<std::string> expectedEdgeKeys;

  KGGoldSample(std::string id, std::vector<MentionRef> mentions, std::vector<EpisodeRef> episodes,
               const std::vector<std::string>& expectedEdgeKeys)
      : id(std::move(id)),
        mentions(std::move(mentions)),
        episodes(std::move(episodes)),
        expectedEdgeKeys(expectedEdgeKeys.begin(), expectedEdgeKeys.end()) {}
};

struct KGThresholds {
  double minPrecision = 0;
  double minRecall = 0;

  bool operator==(const KGThresholds&) const = default;
};

struct KGEvalReport {
  struct Result {
    std::string id;
    EntityEval::Counts counts;
    std::vector<std::string> missing;   // expected keys not derived
    std::vector<std::string> spurious;  // derived keys not expected
  };

  std::vector<Result> results;
  KGThresholds thresholds;

  // Every sample's graph built and scored in order.
  static KGEvalReport run(const std::vector<KGGoldSample>& samples, const KGThresholds& thresholds,
                          const KnowledgeGraphBuilder& builder);

  static Result score(std::string id, const std::set<std::string>& expected, const std::set<std::string>& predicted);

  EntityEval::Counts total() const { return EntityEval::total(results); }
  bool passed() const;
  // Header line, then the missing and spurious keys of every sample that has any; no line names
  // the sample.
  std::string summary() const;
};

}  // namespace orlume
