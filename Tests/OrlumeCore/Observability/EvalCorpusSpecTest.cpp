#include "OrlumeCore/Observability/EvalCorpusSpec.hpp"

#include <gtest/gtest.h>

#include "OrlumeCore/Knowledge/NLEnrichmentEngine.hpp"

namespace orlume {
namespace {

TEST(EvalCorpusSpec, TheManifestListsEveryRenderedFileInSampleOrder) {
  const GoldenCorpus manifest = EvalCorpusSpec::manifest();
  EXPECT_EQ(manifest, EvalCorpusSpec::manifest());
  ASSERT_EQ(manifest.ocr.size(), 5u);
  ASSERT_EQ(manifest.audio.size(), 3u);
  ASSERT_EQ(manifest.audioRejection.size(), 2u);
  EXPECT_EQ(manifest.ocr[2], (GoldenSample{"budget", "ocr/budget.png", "Q3 budget approved at 42000 dollars on March 14"}));
  EXPECT_EQ(manifest.audio[1].file, "audio/budget.aiff");  // same id, other folder: no collision
  EXPECT_EQ(manifest.audioRejection[0], (GoldenSample{"silence", "audio/silence.aiff", ""}));
  EXPECT_EQ(manifest.audioRejection[1], (GoldenSample{"tone", "audio/tone.aiff", ""}));
}

TEST(EvalCorpusSpec, TheOnDeviceExtractorMeetsTheEntityThresholdsOnTheBuiltInSamples) {
  const NLEnrichmentEngine engine;
  const NEREvalReport report("nl", EvalCorpusSpec::entities(), EvalCorpusSpec::nerThresholds,
                             [&](std::string_view text) { return engine.extract(text); });
  EXPECT_TRUE(report.passed()) << report.summary();
  // The link is found as written, so the person-link sample can be fully right.
  const auto& personLink = report.results.at(0);
  EXPECT_TRUE(personLink.missed.empty()) << report.summary();
}

}  // namespace
}  // namespace orlume
