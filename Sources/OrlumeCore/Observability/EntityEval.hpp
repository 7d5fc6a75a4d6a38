// Scoring of the entity extractor against gold labels: labels compared as sets after name
// normalisation, true/false positives and false negatives summed over all samples (micro
// averaging) into precision, recall and F1. The counting type is shared by the segmentation and
// knowledge-graph evaluations. Plain values and pure functions; any thread.
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "OrlumeCore/Knowledge/EnrichmentEngine.hpp"
#include "OrlumeCore/Knowledge/EntityKind.hpp"

namespace orlume {

namespace EntityEval {

struct Label {
  EntityKind kind = EntityKind::person;
  std::string nameNorm;  // normalizeEntityName of the name

  Label() = default;
  Label(EntityKind kind, std::string_view name) : kind(kind), nameNorm(normalizeEntityName(name)) {}

  auto operator<=>(const Label&) const = default;
};

struct Counts {
  int64_t tp = 0;  // expected and predicted
  int64_t fp = 0;  // predicted, not expected
  int64_t fn = 0;  // expected, not predicted

  // 1 when nothing was predicted: no prediction was wrong.
  double precision() const;
  // 1 when nothing was expected: nothing was missed.
  double recall() const;
  // 0 when precision and recall are both 0.
  double f1() const;

  Counts operator+(const Counts& other) const { return {tp + other.tp, fp + other.fp, fn + other.fn}; }
  bool operator==(const Counts&) const = default;
};

// One label per entity (offsets ignored); names that normalise to nothing give no label.
std::set<Label> labels(const std::vector<ExtractedEntity>& entities);

// The members of `a` that are not in `b`, in ascending order.
template <class T>
std::vector<T> difference(const std::set<T>& a, const std::set<T>& b) {
  std::vector<T> rest;
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(rest));
  return rest;
}

// tp: in both; fp: predicted only; fn: expected only.
template <class T>
Counts countSets(const std::set<T>& expected, const std::set<T>& predicted) {
  const auto fp = static_cast<int64_t>(difference(predicted, expected).size());
  const auto fn = static_cast<int64_t>(difference(expected, predicted).size());
  return {static_cast<int64_t>(predicted.size()) - fp, fp, fn};
}

inline Counts count(const std::set<Label>& expected, const std::set<Label>& predicted) {
  return countSets(expected, predicted);
}

// The same counts split by the kind of each label; a kind with no label on either side is absent.
std::map<EntityKind, Counts> countByKind(const std::set<Label>& expected, const std::set<Label>& predicted);

// "P <p> (≥ <min>)  R <r> (≥ <min>)  F1 <f1>  [tp <n> fp <n> fn <n>": the measures part of the
// entity, segmentation and graph headers, the closing bracket left to the caller.
std::string measures(const Counts& counts, double minPrecision, double minRecall);

// Results exist and the counts' precision and recall reach their minimums (inclusive).
bool passes(size_t resultCount, const Counts& total, double minPrecision, double minRecall);

// The field-by-field sum of each result's `counts`.
template <class Results>
Counts total(const Results& results) {
  Counts sum;
  for (const auto& result : results) sum = sum + result.counts;
  return sum;
}

}  // namespace EntityEval

struct EntityGoldSample {
  std::string id;
  std::string text;
  std::set<EntityEval::Label> expected;

  EntityGoldSample(std::string id, std::string text, const std::vector<std::pair<EntityKind, std::string>>& labels);
};

struct NERThresholds {
  double minPrecision = 0;
  double minRecall = 0;

  bool operator==(const NERThresholds&) const = default;
};

struct NEREvalReport {
  struct Result {
    std::string id;
    EntityEval::Counts counts;
    std::vector<EntityEval::Label> missed;    // expected, not predicted
    std::vector<EntityEval::Label> spurious;  // predicted, not expected
    std::map<EntityKind, EntityEval::Counts> byKind;  // `counts` split by kind
  };
  using Extract = std::function<std::vector<ExtractedEntity>(std::string_view text)>;

  std::string engine;
  std::vector<Result> results;
  NERThresholds thresholds;

  // Runs `extract` over every sample's text, in order.
  NEREvalReport(std::string engine, const std::vector<EntityGoldSample>& samples, NERThresholds thresholds,
                const Extract& extract);

  EntityEval::Counts total() const { return EntityEval::total(results); }
  double precision() const { return total().precision(); }
  double recall() const { return total().recall(); }
  double f1() const { return total().f1(); }
  // Results exist and precision and recall reach their minimums (inclusive).
  bool passed() const;

  // The counts of every result summed per kind; a kind no sample expected or predicted is absent.
  std::map<EntityKind, EntityEval::Counts> totalByKind() const;
  // Every kind in `totalByKind` reaches both minimums, and results exist.
  bool passedPerKind() const;
  // One line per kind of `totalByKind`, in kind order: "  <kind> P <p> (≥ <min>)  R <r> (≥ <min>)
  // F1 <f1>  [tp <n> fp <n> fn <n>]", the kind padded to a common width.
  std::string perKindSummary() const;

  // Header line, then for each sample with a missed or spurious label its id and those labels.
  std::string summary() const;

  // An extraction over samples in order that remembers, as the enrichment job's store does: each
  // text is told, for a canonical name, the kind under which the texts before it found that name
  // most often (person, organisation or place only). The memory lives in the returned function
  // and its copies; one thread at a time.
  using ExtractKnowing = std::function<std::vector<ExtractedEntity>(std::string_view text, const KnownNameKind& known)>;
  static Extract remembering(ExtractKnowing extract);
};

}  // namespace orlume
