#include "orlumed/CompactionLoop.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "OrlumeCore/Audio/AudioSegment.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/CountingWriter.hpp"
#include "Support/TemporaryDirectory.hpp"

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
  // A compacted segment is often far below a megabyte; it must not read as nothing.
  results = {{2, 7'999'999, 1'000'000}, {1, 127'400'000, 420'000}};
  spec.step({});
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "valve: pre-compacted 2 untranscribed PCM segment(s): 8.0 MB \u2192 1.0 MB",
                       "compacted 1 transcribed segment(s): 127 MB \u2192 420 kB during idle"}));
}

// Over a real database, with a stand-in transcoder that writes "<stem>.m4a".
TEST(CompactionLoopOverAStore, AWakeReadsNothingUntilASegmentComesOfAgeOrIsWritten) {
  namespace fs = std::filesystem;
  constexpr int64_t kMinute = 60'000'000'000;
  const int64_t start = 1'800'000'000'000'000'000;
  testing::TemporaryDirectory dir;
  fs::create_directories(dir / "audio");
  auto pool = OrlumeStore::openWriter(dir / OrlumeStore::databaseFilename, std::nullopt);
  auto counted = std::make_shared<testing::CountingWriter>(pool);
  int64_t now = start;
  double idle = 0;
  std::vector<std::string> compacted;
  const auto add = [&](int64_t id, bool transcribed, int64_t endedAt) {
    const std::string path = "audio/" + std::to_string(id) + ".caf";
    std::ofstream(dir / path) << std::string(1000, 'p');
    AudioSegment row(CaptureInstant{id, 1, 0, 1}, AudioSourceKind::system, path, 48000, 2);
    row.endedWallclock = endedAt;
    row.transcribed = transcribed;
    pool->write([&](DatabaseConnection& c) { row.insert(c); });
  };
  const LoopSpec spec = makeCompactionLoop(
      {.pool = counted,
       .baseDir = dir.path(),
       .environment = [](std::string_view) -> std::optional<std::string> { return std::nullopt; },
       .isDraining = [] { return false; },
       .idleSeconds = [&] { return idle; },
       .runBatch =
           [&](const BatchOptions& options) {
             BatchOptions withStandIn = options;
             withStandIn.compact = [&](const std::string& relativePath, const fs::path& base, const MediaVault*, double,
                                       int64_t) {
               compacted.push_back(relativePath);
               const std::string newPath = relativePath.substr(0, relativePath.find('.')) + ".m4a";
               std::ofstream(base / newPath) << std::string(100, 'a');
               return AudioCompactor::Result{newPath, base / relativePath, 1000, 100};
             };
             return AudioCompaction::compactAudioBatch(counted, dir.path(), nullptr, withStandIn);
           },
       .log = [](std::string_view) {},
       .now = [&] { return now; }});
  ASSERT_TRUE(spec.setUp({}));

  add(1, false, start - 10 * kMinute);  // untranscribed: the valve takes it 5 minutes from now
  spec.step({});
  int before = counted->transactions();
  now += 5 * kMinute - 1;
  spec.step({});
  spec.step({});
  EXPECT_EQ(counted->transactions(), before);
  EXPECT_TRUE(compacted.empty());
  now += 1;
  spec.step({});
  EXPECT_EQ(compacted, std::vector<std::string>{"audio/1.caf"});
  spec.step({});  // sees its own repointing write, finds nothing
  before = counted->transactions();
  spec.step({});
  EXPECT_EQ(counted->transactions(), before);

  // A transcribed segment written while the user works: the valve looks and leaves it; the first
  // idle wake still compacts it although nothing was written since the valve looked.
  add(2, true, now);
  spec.step({});
  EXPECT_EQ(compacted.size(), 1u);
  idle = 120;
  spec.step({});
  EXPECT_EQ(compacted, (std::vector<std::string>{"audio/1.caf", "audio/2.caf"}));
  spec.step({});
  before = counted->transactions();
  spec.step({});
  spec.step({});
  EXPECT_EQ(counted->transactions(), before);
}

}  // namespace
}  // namespace orlume::daemon
