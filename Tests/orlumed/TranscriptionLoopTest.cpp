#include "orlumed/TranscriptionLoop.hpp"

#include <gtest/gtest.h>

#include "OrlumeCore/Speech/Transcript.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/FakeResourceProbe.hpp"
#include "Support/ScriptedTranscriptionEngine.hpp"
#include "Support/SpeechFixtures.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume::daemon {
namespace {

namespace fs = std::filesystem;

constexpr int64_t kFirst = 1'700'000'000'000'000'000;

struct TranscriptionLoopTest : ::testing::Test {
  testing::TemporaryDirectory dir;
  std::shared_ptr<DatabasePool> pool = OrlumeStore::openWriter(dir / OrlumeStore::databaseFilename, std::nullopt);
  std::shared_ptr<JobQueue> queue = std::make_shared<JobQueue>(pool);
  std::shared_ptr<testing::ScriptedTranscriptionEngine> engine = std::make_shared<testing::ScriptedTranscriptionEngine>(
      std::vector<TranscriptUtterance>{{"ship it on friday", 500, 1500}}, "auralis:base.en");
  bool draining = false;
  std::vector<std::string> lines;

  LoopSpec make() {
    return makeTranscriptionLoop(
        {.pool = pool,
         .databaseFolder = dir.path(),
         .modelDir = dir / "models",
         .modelId = "base.en",
         .engine = engine,
         .governor = std::make_shared<ResourceGovernor>(std::make_unique<testing::FakeResourceProbe>()),
         .vault = nullptr,
         .isDraining = [this] { return draining; },
         .log = [this](std::string_view line) { lines.emplace_back(line); }});
  }
};

TEST_F(TranscriptionLoopTest, NamesItsModelThenTranscribesQueuedSegmentsAndRestsWhenIdle) {
  for (int i = 0; i < 3; ++i) testing::addToneSegment(*pool, *queue, dir.path(), kFirst + i * 60'000'000'000);
  LoopSpec loop = make();
  ASSERT_TRUE(loop.setUp({}));
  EXPECT_EQ(lines, std::vector<std::string>{"transcription loop ready (adaptive, model=base.en, cache=" +
                                            (dir / "models").string() + ")"});
  EXPECT_EQ(loop.step({}), std::chrono::nanoseconds(std::chrono::seconds(2)));
  EXPECT_EQ(lines.back(), "transcribed 3 segment(s)");
  const auto rows = pool->read([](DatabaseConnection& c) { return Transcript::fetchForSegment(c, kFirst); });
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].engine, "auralis:base.en");

  // Nothing left: no line, the long rest. The diarization jobs it handed on are not its work.
  lines.clear();
  EXPECT_EQ(loop.step({}), std::chrono::nanoseconds(std::chrono::seconds(15)));
  EXPECT_TRUE(lines.empty());
  const int64_t diarization = pool->read([](DatabaseConnection& c) {
    int64_t count = 0;
    c.forEach("SELECT count(*) FROM job WHERE type = 'diarization' AND state = 'pending'",
              [&](Statement& row) { count = row.get<int64_t>(0); });
    return count;
  });
  EXPECT_EQ(diarization, 3);
}

}  // namespace
}  // namespace orlume::daemon
