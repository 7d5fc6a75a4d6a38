#include "orlumed/CompactionLoop.hpp"

#include <gtest/gtest.h>

#include <map>

namespace orlume::daemon {
namespace {

using AudioCompaction::BatchOptions;
using AudioCompaction::BatchResult;

struct CompactionLoopFixture : ::testing::Test {
  std::map<std::string, std::string> environment;
  bool mayWriteMedia = true;
  bool draining = false;
  double idle = 0;
  int idleReads = 0;
  std::vector<BatchOptions> batches;
  std::vector<BatchResult> results;  // handed out in order, then empty ones
  std::vector<std::string> lines;

  LoopSpec make() {
    return makeCompactionLoop(
        {.mayWriteMedia = mayWriteMedia,
         .environment = [this](std::string_view name) -> std::optional<std::string> {
           const auto found = environment.find(std::string(name));
           return found == environment.end() ? std::nullopt : std::optional<std::string>(found->second);
         },
         .isDraining = [this] { return draining; },
         .idleSeconds =
             [this] {
               ++idleReads;
               return idle;
             },
         .runBatch =
             [this](const BatchOptions& options) {
               batches.push_back(options);
               if (results.empty()) return BatchResult{};
               const BatchResult next = results.front();
               results.erase(results.begin());
               return next;
             },
         .log = [this](std::string_view line) { lines.emplace_back(line); }});
  }
};

TEST_F(CompactionLoopFixture, ThePresenceOfTheSwitchOrAMissingMediaKeyTurnsItOff) {
  const std::tuple<std::map<std::string, std::string>, bool, std::string> cases[] = {
      {{{"ORLUME_AUDIO_COMPACT_DISABLE", "0"}}, true, "audio compaction: disabled (ORLUME_AUDIO_COMPACT_DISABLE)"},
      {{{"ORLUME_AUDIO_COMPACT_DISABLE", ""}}, true, "audio compaction: disabled (ORLUME_AUDIO_COMPACT_DISABLE)"},
      {{}, false, "audio compaction: disabled (media key unavailable \u2014 no unsealed audio is written)"},
  };
  for (const auto& [variables, media, line] : cases) {
    environment = variables;
    mayWriteMedia = media;
    lines.clear();
    EXPECT_FALSE(make().setUp({}));
    EXPECT_EQ(lines, std::vector<std::string>{line});
  }
  EXPECT_TRUE(batches.empty());
}

TEST_F(CompactionLoopFixture, TheValveRunsEveryPassAndTranscribedAudioOnlyWhenIdleOrDraining) {
  const LoopSpec spec = make();
  EXPECT_EQ(spec.cadence, std::chrono::seconds(20));
  ASSERT_TRUE(spec.setUp({}));
  EXPECT_EQ(lines, std::vector<std::string>{"audio compaction loop ready (untranscribed-PCM valve @15m runs every "
                                            "cycle; transcribed\u2192AAC at idle)"});

  struct Pass {
    double idle;
    bool draining;
    size_t batches;  // 1: the valve alone; 2: the valve, then the idle batch
  };
  const Pass passes[] = {{59.9, false, 1}, {60.0, false, 2}, {0, true, 2}};
  for (const Pass& pass : passes) {
    idle = pass.idle;
    draining = pass.draining;
    batches.clear();
    EXPECT_EQ(spec.step({}), std::nullopt);
    ASSERT_EQ(batches.size(), pass.batches) << pass.idle;
    EXPECT_EQ(batches[0].limit, 2);
    EXPECT_EQ(batches[0].mode, AudioBacklog::Mode::untranscribedAged);
    EXPECT_EQ(batches[0].pcmMaxAgeNanos, 900'000'000'000);
    if (pass.batches == 2) {
      EXPECT_EQ(batches[1].limit, 2);
      EXPECT_EQ(batches[1].mode, AudioBacklog::Mode::transcribed);
      EXPECT_EQ(batches[1].pcmMaxAgeNanos, 0);
    }
  }
  EXPECT_EQ(idleReads, 2);  // the drain flag opens the gate without reading the idle time
  EXPECT_EQ(lines.size(), 1u);  // passes with nothing done log nothing
}

TEST_F(CompactionLoopFixture, PassesThatCompactedSomethingSayHowMuch) {
  const LoopSpec spec = make();
  ASSERT_TRUE(spec.setUp({}));
  lines.clear();
  idle = 120;
  results = {{2, 7'999'999, 1'000'000}, {1, 1'999'999, 999'999}};
  spec.step({});
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "valve: pre-compacted 2 untranscribed PCM segment(s): 7\u21921 MB",
                       "compacted 1 transcribed segment(s): 1\u21920 MB during idle"}));
}

}  // namespace
}  // namespace orlume::daemon
