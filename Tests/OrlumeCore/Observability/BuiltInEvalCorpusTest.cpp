#include "OrlumeCore/Observability/BuiltInEvalCorpus.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>

#include "OrlumeCore/Knowledge/Lexicon.hpp"
#include "OrlumeCore/Knowledge/NLEnrichmentEngine.hpp"

namespace orlume {
namespace {

TEST(BuiltInEvalCorpus, TheManifestListsEveryRenderedFileInSampleOrder) {
  const GoldenCorpus manifest = BuiltInEvalCorpus::manifest();
  EXPECT_EQ(manifest, BuiltInEvalCorpus::manifest());
  ASSERT_EQ(manifest.ocr.size(), 5u);
  ASSERT_EQ(manifest.audio.size(), 3u);
  ASSERT_EQ(manifest.audioRejection.size(), 2u);
  EXPECT_EQ(manifest.ocr[2], (GoldenSample{"budget", "ocr/budget.png", "Q3 budget approved at 42000 dollars on March 14"}));
  EXPECT_EQ(manifest.audio[1].file, "audio/budget.aiff");  // same id, other folder: no collision
  EXPECT_EQ(manifest.audioRejection[0], (GoldenSample{"silence", "audio/silence.aiff", ""}));
  EXPECT_EQ(manifest.audioRejection[1], (GoldenSample{"tone", "audio/tone.aiff", ""}));
}

TEST(BuiltInEvalCorpus, TheOnDeviceExtractorMeetsTheEntityThresholdsOnTheBuiltInSamples) {
  const NLEnrichmentEngine engine;
  const NEREvalReport report("nl", BuiltInEvalCorpus::entities(), BuiltInEvalCorpus::nerThresholds,
                             [&](std::string_view text) { return engine.extract(text); });
  EXPECT_TRUE(report.passed()) << report.summary();
  // The link is found as written, so the person-link sample can be fully right.
  const auto& personLink = report.results.at(0);
  EXPECT_TRUE(personLink.missed.empty()) << report.summary();
}

// A quality gate over ordinary screen lines and spoken sentences: every kind on its own must reach
// the corpus minimums, so a kind that is rarely seen cannot hide behind a frequent one.
TEST(BuiltInEvalCorpus, TheOnDeviceExtractorMeetsThePerKindMinimumsOnTheLabelledCorpus) {
  const auto& corpus = BuiltInEvalCorpus::entityCorpus();
  ASSERT_GE(corpus.size(), 150u);
  std::set<std::string> ids;
  for (const EntityGoldSample& sample : corpus) EXPECT_TRUE(ids.insert(sample.id).second) << sample.id;

  const NLEnrichmentEngine engine;
  const NEREvalReport report("nl", corpus, BuiltInEvalCorpus::nerCorpusThresholds,
                             [&](std::string_view text) { return engine.extract(text); });
  const auto byKind = report.totalByKind();
  for (const EntityKind kind : allEntityKinds()) {
    ASSERT_TRUE(byKind.contains(kind)) << toString(kind) << " is never labelled";
  }
  EXPECT_TRUE(report.passedPerKind()) << report.perKindSummary() << "\n" << report.summary();
}

// Names in no word list, found by the evidence of the lines and by what earlier lines found: every
// kind on its own reaches the corpus minimums over the day's lines in order.
TEST(BuiltInEvalCorpus, TheOnDeviceExtractorMeetsThePerKindMinimumsOnNamesInNoList) {
  const auto& corpus = BuiltInEvalCorpus::unlistedNameCorpus();
  ASSERT_GE(corpus.size(), 60u);
  std::set<std::string> ids;
  for (const EntityGoldSample& sample : corpus) EXPECT_TRUE(ids.insert(sample.id).second) << sample.id;

  // The set means nothing if its names were in the lists.
  std::set<std::string> listed;
  for (const char* file : {"given-names.txt", "family-names.txt", "places.txt", "organizations.txt"}) {
    for (const std::string& entry : lexiconEntries(file)) listed.insert(normalizeEntityName(entry));
  }
  std::map<EntityKind, int> names;
  for (const EntityGoldSample& sample : corpus) {
    for (const EntityEval::Label& label : sample.expected) {
      if (label.kind != EntityKind::person && label.kind != EntityKind::organization && label.kind != EntityKind::place) {
        continue;
      }
      ++names[label.kind];
      EXPECT_FALSE(listed.contains(label.nameNorm)) << label.nameNorm;
      for (size_t from = 0, to = 0; from <= label.nameNorm.size(); from = to + 1) {
        to = std::min(label.nameNorm.find(' ', from), label.nameNorm.size());
        EXPECT_FALSE(listed.contains(label.nameNorm.substr(from, to - from))) << label.nameNorm;
      }
    }
  }
  for (const EntityKind kind : {EntityKind::person, EntityKind::organization, EntityKind::place}) {
    EXPECT_GE(names[kind], 15) << toString(kind);
  }

  const NLEnrichmentEngine engine;
  const NEREvalReport report("nl", corpus, BuiltInEvalCorpus::nerCorpusThresholds,
                             NEREvalReport::remembering([&](std::string_view text, const KnownNameKind& known) {
                               return engine.extract(text, known);
                             }));
  EXPECT_TRUE(report.passedPerKind()) << report.perKindSummary() << "\n" << report.summary();
}

TEST(BuiltInEvalCorpus, TheSegmenterAndGraphBuilderMeetTheirThresholdsOnTheBuiltInSamples) {
  ASSERT_EQ(BuiltInEvalCorpus::segmentation().size(), 1u);
  const SegmentationGoldSample& workday = BuiltInEvalCorpus::segmentation()[0];
  EXPECT_EQ(workday.signals.size(), 20u);
  EXPECT_EQ(workday.gaps.size(), 1u);
  EXPECT_EQ(workday.signals[19].momentId, 1201 * int64_t{1'000'000'000});

  const SegmentationEvalReport segments = SegmentationEvalReport::run(
      BuiltInEvalCorpus::segmentation(), BuiltInEvalCorpus::segmentationThresholds,
      EpisodeSegmenter(EpisodeSegmenter::Config{.maxIntraGapNanos = 300'000'000'000, .minAppRunMoments = 3}));
  EXPECT_EQ(segments.results.at(0).predicted, (std::vector<int64_t>{5, 9, 13, 17})) << segments.summary();
  EXPECT_TRUE(segments.passed());

  const KGEvalReport graph =
      KGEvalReport::run(BuiltInEvalCorpus::knowledgeGraph(), BuiltInEvalCorpus::kgThresholds, KnowledgeGraphBuilder());
  EXPECT_EQ(graph.total(), (EntityEval::Counts{8, 0, 0})) << graph.summary();
}

}  // namespace
}  // namespace orlume
