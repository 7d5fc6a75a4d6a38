#include "OrlumeCore/Observability/KnowledgeGraphEval.hpp"

#include "OrlumeCore/Observability/EvalReport.hpp"

namespace orlume {

namespace KnowledgeGraphEval {

std::string key(const DerivedEdge& edge) {
  return std::string(toString(edge.predicate)) + "|" + edge.subject.ref() + "|" + edge.object.ref();
}

std::set<std::string> keys(const std::vector<DerivedEdge>& edges) {
  std::set<std::string> found;
  for (const DerivedEdge& edge : edges) found.insert(key(edge));
  return found;
}

EntityEval::Counts count(const std::set<std::string>& expected, const std::set<std::string>& predicted) {
  return EntityEval::countSets(expected, predicted);
}

}  // namespace KnowledgeGraphEval

KGEvalReport KGEvalReport::run(const std::vector<KGGoldSample>& samples, const KGThresholds& thresholds,
                               const KnowledgeGraphBuilder& builder) {
  KGEvalReport report{.results = {}, .thresholds = thresholds};
  for (const KGGoldSample& sample : samples) {
    const std::set<std::string> predicted = KnowledgeGraphEval::keys(builder.build(sample.mentions, sample.episodes));
    report.results.push_back(score(sample.id, sample.expectedEdgeKeys, predicted));
  }
  return report;
}

KGEvalReport::Result KGEvalReport::score(std::string id, const std::set<std::string>& expected,
                                         const std::set<std::string>& predicted) {
  return {.id = std::move(id),
          .counts = KnowledgeGraphEval::count(expected, predicted),
          .missing = EntityEval::difference(expected, predicted),
          .spurious = EntityEval::difference(predicted, expected)};
}

bool KGEvalReport::passed() const {
  return EntityEval::passes(results.size(), total(), thresholds.minPrecision, thresholds.minRecall);
}

std::string KGEvalReport::summary() const {
  std::string text = "kg " + std::string(EvalText::verdict(passed())) + " \u2014 " + std::to_string(results.size()) +
                     " sample(s), " + EntityEval::measures(total(), thresholds.minPrecision, thresholds.minRecall) +
                     "]";
  if (results.empty()) {
    return text + "\n  \u26A0\uFE0F  gold set was EMPTY \u2014 nothing measured (a failure, not a pass)";
  }
  for (const Result& result : results) {
    for (const std::string& key : result.missing) text += "\n       missing:  " + key;
    for (const std::string& key : result.spurious) text += "\n       spurious: " + key;
  }
  return text;
}

}  // namespace orlume
