#include "OrlumeCore/Observability/SegmentationEval.hpp"

#include <gtest/gtest.h>

namespace orlume {
namespace {

using EntityEval::Counts;

TEST(SegmentationEval, MatchesBoundariesGreedilyWithinTheTolerance) {
  struct Case {
    std::vector<int64_t> expected;
    std::vector<int64_t> predicted;
    int64_t tolerance;
    Counts counts;
  };
  const Case cases[] = {
      {{5, 9}, {4, 6}, 1, {1, 1, 1}},  // 5 takes 4, the first of two at distance 1
      {{5, 6}, {6}, 1, {1, 0, 1}},     // 5 took 6 first; 6 finds nothing left
      {{}, {}, 1, {0, 0, 0}},
      {{5, 9, 13, 17}, {}, 1, {0, 0, 4}},
      {{5, 9}, {6, 10}, 0, {0, 2, 2}},  // tolerance 0 wants exact positions
      {{5, 9, 13, 17}, {5, 10, 13, 16}, 1, {4, 0, 0}},
      {{5}, {5, 5}, 1, {1, 1, 0}},
      {{10}, {8, 12, 11}, 2, {1, 2, 0}},  // the nearest (11) wins over earlier ones further away
  };
  for (const Case& c : cases) {
    const Counts counts = SegmentationEval::count(c.expected, c.predicted, c.tolerance);
    EXPECT_EQ(counts, c.counts) << ::testing::PrintToString(c.expected) << " vs "
                                << ::testing::PrintToString(c.predicted);
  }
}

TEST(SegmentationEval, BoundariesAreTheRunningSumsOfAllSpansButTheLast) {
  EXPECT_EQ(SegmentationEval::boundaries({5, 4, 4, 4, 3}), (std::vector<int64_t>{5, 9, 13, 17}));
  EXPECT_EQ(SegmentationEval::boundaries({20}), std::vector<int64_t>{});
  EXPECT_EQ(SegmentationEval::boundaries({}), std::vector<int64_t>{});
}

TEST(SegmentationEvalReport, SummaryShowsTheToleranceAndTheListsOfEveryMismatch) {
  const SegmentationThresholds limits{.minPrecision = 0.75, .minRecall = 0.75, .tolerance = 1};
  const SegmentationEvalReport good{.results = {SegmentationEvalReport::score("workday", {5, 9, 13, 17}, {5, 4, 4, 4, 3}, 1)},
                                    .thresholds = limits};
  EXPECT_TRUE(good.passed());
  EXPECT_EQ(good.summary(),
            "segmentation PASS \u2705 \u2014 1 sample(s), P 1.000 (\u2265 0.750)  R 1.000 (\u2265 0.750)  F1 1.000  "
            "[tp 4 fp 0 fn 0, tol 1]");

  const SegmentationEvalReport oneSpan{.results = {SegmentationEvalReport::score("workday", {5, 9, 13, 17}, {20}, 1)},
                                       .thresholds = limits};
  EXPECT_FALSE(oneSpan.passed());
  EXPECT_EQ(oneSpan.summary(),
            "segmentation FAIL \u274C \u2014 1 sample(s), P 1.000 (\u2265 0.750)  R 0.000 (\u2265 0.750)  F1 0.000  "
            "[tp 0 fp 0 fn 4, tol 1]\n"
            "  \u26A0\uFE0F workday  expected [5, 9, 13, 17]  predicted []");

  const SegmentationEvalReport empty{.results = {}, .thresholds = limits};
  EXPECT_FALSE(empty.passed());
  EXPECT_EQ(empty.summary(),
            "segmentation FAIL \u274C \u2014 0 sample(s), P 1.000 (\u2265 0.750)  R 1.000 (\u2265 0.750)  F1 1.000  "
            "[tp 0 fp 0 fn 0, tol 1]\n"
            "  \u26A0\uFE0F  gold set was EMPTY \u2014 nothing measured (a failure, not a pass)");
}

}  // namespace
}  // namespace orlume
