#include "OrlumeCore/Observability/EvalReport.hpp"

#include <gtest/gtest.h>

namespace orlume {
namespace {

SampleResult scored(const std::string& id, double cer, double wer) {
  SampleResult result;
  result.id = id;
  result.expected = "expected " + id;
  result.actual = "actual " + id;
  result.cer = cer;
  result.wer = wer;
  return result;
}

TEST(SampleResult, ScoresTheActualTextAgainstTheExpectedOne) {
  struct Case {
    const char* expected;
    const char* actual;
    double cer;
    double wer;
  };
  const Case cases[] = {
      {"The quick brown fox", "the quick, brown fox!", 0.0, 0.0},
      {"abcd", "abxd", 0.25, 1.0},
      {"one two three four", "one two", 11.0 / 18.0, 0.5},
      {"", "", 0.0, 0.0},
      {"", "...", 0.0, 0.0},  // punctuation alone normalises to nothing
      {"", "uh", 1.0, 1.0},
      {"ab", "abcdef", 2.0, 1.0},  // rates can exceed 1
  };
  for (const Case& c : cases) {
    const SampleResult result("s", c.expected, c.actual);
    EXPECT_NEAR(result.cer, c.cer, 1e-12) << c.expected << " / " << c.actual;
    EXPECT_NEAR(result.wer, c.wer, 1e-12) << c.expected << " / " << c.actual;
  }
}

TEST(EvalReport, MeansWorstAndVerdict) {
  const EvalThresholds limits{.maxMeanCER = 0.1, .maxMeanWER = 0.2};
  struct Case {
    std::vector<SampleResult> results;
    double meanCER;
    double meanWER;
    bool passed;
  };
  const Case cases[] = {
      {{}, 0, 0, false},
      {{scored("a", 0, 0), scored("b", 0.2, 0.4)}, 0.1, 0.2, true},  // equal to the limits
      {{scored("a", 0, 0), scored("b", 0.21, 0.1)}, 0.105, 0.05, false},
      {{scored("a", 0, 0.5)}, 0, 0.5, false},
  };
  for (const Case& c : cases) {
    const EvalReport report{.engine = "x", .results = c.results, .thresholds = limits};
    EXPECT_NEAR(report.meanCER(), c.meanCER, 1e-12);
    EXPECT_NEAR(report.meanWER(), c.meanWER, 1e-12);
    EXPECT_EQ(report.passed(), c.passed) << report.summary();
  }
  const EvalReport ties{.engine = "x", .results = {scored("a", 0.3, 0), scored("b", 0.3, 1), scored("c", 0.1, 0)},
                        .thresholds = limits};
  ASSERT_TRUE(ties.worst().has_value());
  EXPECT_EQ(ties.worst()->id, "a");
  EXPECT_FALSE((EvalReport{.engine = "x", .results = {}, .thresholds = limits}.worst().has_value()));
}

TEST(EvalReport, EmptySummarySaysNothingWasMeasured) {
  const EvalReport report{.engine = "tesseract", .results = {}, .thresholds = {0.1, 0.2}};
  EXPECT_EQ(report.summary(),
            "eval [tesseract] FAIL \u274C \u2014 0 sample(s), mean CER 0.000 (\u2264 0.100), mean WER 0.000 "
            "(\u2264 0.200)\n"
            "  \u26A0\uFE0F  corpus was EMPTY \u2014 nothing measured (this is a failure, not a pass)");
}

TEST(EvalReport, SummaryFlagsOutliersWorstFirstAndShowsTextsOnlyForCharacterErrors) {
  const EvalReport report{.engine = "auralis:small.en",
                          .results = {scored("clean", 0, 0), scored("wordy", 0.08, 0.5), scored("bad", 0.4, 0.7),
                                      scored("also-clean", 0, 0)},
                          .thresholds = {0.1, 0.2}};
  EXPECT_EQ(report.summary(),
            "eval [auralis:small.en] FAIL \u274C \u2014 4 sample(s), mean CER 0.120 (\u2264 0.100), mean WER 0.300 "
            "(\u2264 0.200)\n"
            "  \u26A0\uFE0F bad  CER 0.400  WER 0.700\n"
            "       expected: expected bad\n"
            "       actual:   actual bad\n"
            "  \u26A0\uFE0F wordy  CER 0.080  WER 0.500\n"
            "     clean  CER 0.000  WER 0.000\n"
            "     also-clean  CER 0.000  WER 0.000");
}

TEST(EvalReport, ANonSpeechClipThatYieldsWordsFailsWithAnEmptyExpectedLine) {
  const EvalReport report{.engine = "auralis:small.en",
                          .results = {SampleResult("silence", "", ""), SampleResult("tone", "", "Thank you.")},
                          .thresholds = {0, 0}};
  EXPECT_EQ(report.summary(),
            "eval [auralis:small.en] FAIL \u274C \u2014 2 sample(s), mean CER 0.500 (\u2264 0.000), mean WER 0.500 "
            "(\u2264 0.000)\n"
            "  \u26A0\uFE0F tone  CER 1.000  WER 1.000\n"
            "       expected: \n"
            "       actual:   Thank you.\n"
            "     silence  CER 0.000  WER 0.000");
}

}  // namespace
}  // namespace orlume
