// Scoring of the episode segmenter: the boundaries it finds (indexes of the first moment of
// every episode after the first) matched one-to-one against gold boundaries within a small
// index tolerance, counts summed over the samples. Plain values and pure functions; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "OrlumeCore/Knowledge/EpisodeSegmenter.hpp"
#include "OrlumeCore/Observability/EntityEval.hpp"

namespace orlume {

namespace SegmentationEval {

// Greedy, in expected order: each expected boundary takes the nearest predicted one not yet
// taken that lies within `tolerance` (the earlier in the predicted list among equals), even
// when a later expected boundary would have been nearer to it.
EntityEval::Counts count(const std::vector<int64_t>& expected, const std::vector<int64_t>& predicted,
                         int64_t tolerance);

// The boundaries of consecutive spans of these sizes: the running sums of all but the last
// (5, 4, 4, 4, 3 gives 5, 9, 13, 17); nothing for fewer than two spans.
std::vector<int64_t> boundaries(const std::vector<int64_t>& spanMomentCounts);

}  // namespace SegmentationEval

struct SegmentationGoldSample {
  std::string id;
  std::vector<SegSignal> signals;  // in segmenter input order
  std::vector<CaptureGap> gaps;
  // Indexes into `signals` of the first signal of every episode but the first.
  std::vector<int64_t> expectedBoundaries;
};

struct SegmentationThresholds {
  double minPrecision = 0;
  double minRecall = 0;
  int64_t tolerance = 0;  // the largest index distance at which boundaries still match

  bool operator==(const SegmentationThresholds&) const = default;
};

struct SegmentationEvalReport {
  struct Result {
    std::string id;
    EntityEval::Counts counts;
    std::vector<int64_t> expected;
    std::vector<int64_t> predicted;
  };

  std::vector<Result> results;
  SegmentationThresholds thresholds;

  // Every sample segmented and scored in order, with the thresholds' tolerance.
  static SegmentationEvalReport run(const std::vector<SegmentationGoldSample>& samples,
                                    const SegmentationThresholds& thresholds, const EpisodeSegmenter& segmenter);

  // One sample's result from the sizes of the spans the segmenter returned.
  static Result score(std::string id, std::vector<int64_t> expected, const std::vector<int64_t>& spanMomentCounts,
                      int64_t tolerance);

  EntityEval::Counts total() const { return EntityEval::total(results); }
  bool passed() const;
  // Header line (the tolerance last inside the brackets), then a line per sample with a false
  // positive or negative showing both boundary lists.
  std::string summary() const;
};

}  // namespace orlume
