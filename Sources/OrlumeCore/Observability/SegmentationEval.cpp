#include "OrlumeCore/Observability/SegmentationEval.hpp"

#include <cstdlib>
#include <optional>

#include "OrlumeCore/Observability/EvalReport.hpp"

namespace orlume {

namespace SegmentationEval {

EntityEval::Counts count(const std::vector<int64_t>& expected, const std::vector<int64_t>& predicted,
                         int64_t tolerance) {
  std::vector<bool> taken(predicted.size(), false);
  int64_t tp = 0;
  for (const int64_t e : expected) {
    std::optional<size_t> best;
    for (size_t i = 0; i < predicted.size(); ++i) {
      if (taken[i]) continue;
      const int64_t distance = std::llabs(predicted[i] - e);
      if (distance > tolerance) continue;
      if (!best || distance < std::llabs(predicted[*best] - e)) best = i;
    }
    if (best) {
      taken[*best] = true;
      ++tp;
    }
  }
  return {tp, static_cast<int64_t>(predicted.size()) - tp, static_cast<int64_t>(expected.size()) - tp};
}

std::vector<int64_t> boundaries(const std::vector<int64_t>& spanMomentCounts) {
  std::vector<int64_t> found;
  int64_t sum = 0;
  for (size_t i = 0; i + 1 < spanMomentCounts.size(); ++i) {
    sum += spanMomentCounts[i];
    found.push_back(sum);
  }
  return found;
}

}  // namespace SegmentationEval

namespace {

std::string listText(const std::vector<int64_t>& values) {
  std::string text = "[";
  for (size_t i = 0; i < values.size(); ++i) text += (i == 0 ? "" : ", ") + std::to_string(values[i]);
  return text + "]";
}

}  // namespace

SegmentationEvalReport::Result SegmentationEvalReport::score(std::string id, std::vector<int64_t> expected,
                                                             const std::vector<int64_t>& spanMomentCounts,
                                                             int64_t tolerance) {
  std::vector<int64_t> predicted = SegmentationEval::boundaries(spanMomentCounts);
  const EntityEval::Counts counts = SegmentationEval::count(expected, predicted, tolerance);
  return {.id = std::move(id), .counts = counts, .expected = std::move(expected), .predicted = std::move(predicted)};
}

SegmentationEvalReport SegmentationEvalReport::run(const std::vector<SegmentationGoldSample>& samples,
                                                   const SegmentationThresholds& thresholds,
                                                   const EpisodeSegmenter& segmenter) {
  SegmentationEvalReport report{.results = {}, .thresholds = thresholds};
  for (const SegmentationGoldSample& sample : samples) {
    std::vector<int64_t> spanCounts;
    for (const EpisodeSpan& span : segmenter.segment(sample.signals, sample.gaps)) spanCounts.push_back(span.momentCount);
    report.results.push_back(score(sample.id, sample.expectedBoundaries, spanCounts, thresholds.tolerance));
  }
  return report;
}

bool SegmentationEvalReport::passed() const {
  return EntityEval::passes(results.size(), total(), thresholds.minPrecision, thresholds.minRecall);
}

std::string SegmentationEvalReport::summary() const {
  std::string text = "segmentation " + std::string(EvalText::verdict(passed())) + " \u2014 " +
                     std::to_string(results.size()) + " sample(s), " +
                     EntityEval::measures(total(), thresholds.minPrecision, thresholds.minRecall) + ", tol " +
                     std::to_string(thresholds.tolerance) + "]";
  if (results.empty()) {
    return text + "\n  \u26A0\uFE0F  gold set was EMPTY \u2014 nothing measured (a failure, not a pass)";
  }
  for (const Result& result : results) {
    if (result.counts.fp == 0 && result.counts.fn == 0) continue;
    text += "\n  \u26A0\uFE0F " + result.id + "  expected " + listText(result.expected) + "  predicted " +
            listText(result.predicted);
  }
  return text;
}

}  // namespace orlume
