#include "orlumed/SpeechCommands.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/CommandHarness.hpp"
#include "Support/FakeResourceProbe.hpp"
#include "Support/ScriptedTranscriptionEngine.hpp"
#include "Support/SpeechFixtures.hpp"

namespace orlume::daemon {
namespace {

namespace fs = std::filesystem;
using testing::CommandHarness;

constexpr int64_t kFirst = 1'700'000'000'000'000'000;

struct Demo {
  std::shared_ptr<testing::ScriptedTranscriptionEngine> engine;
  std::vector<std::string> models = {};  // "<id> <folder>" per engine built

  SpeechCommandServices services() {
    return {.makeEngine =
                [this](const SpeechModel& model, const fs::path& modelDir, std::shared_ptr<ResourceGovernor>) {
                  models.push_back(model.id + " " + modelDir.string());
                  return engine;
                },
            .makeResourceProbe = [] { return std::make_unique<testing::FakeResourceProbe>(); }};
  }
};

std::string run(CommandHarness& harness, const CommandArguments& arguments, Demo& demo, int expectedStatus = exitSuccess) {
  std::ostringstream out, err;
  CommandContext context = harness.makeContext(out, err);
  EXPECT_EQ(transcribeDemo(arguments, context, demo.services()), expectedStatus);
  return out.str();
}

TEST(TranscribeDemo, TranscribesEveryUntranscribedSegmentAndListsTheFirstFortyRows) {
  CommandHarness harness;
  const fs::path database = harness.home() / "demo" / "orlume.sqlite";
  fs::create_directories(database.parent_path());
  {
    const auto pool = OrlumeStore::openWriter(database, std::nullopt);
    JobQueue queue(pool);
    testing::addToneSegment(*pool, queue, database.parent_path(), kFirst);
    testing::addToneSegment(*pool, queue, database.parent_path(), kFirst + 60'000'000'000, 1.0,
                            AudioSourceKind::system);
  }
  std::vector<TranscriptUtterance> utterances;
  for (int i = 0; i < 25; ++i) utterances.emplace_back("line " + std::to_string(i), i * 40, i * 40 + 30);
  Demo demo{std::make_shared<testing::ScriptedTranscriptionEngine>(utterances, "auralis:small.en")};

  const std::string out = run(harness, {database.string(), "small.en"}, demo);
  const fs::path models = database.parent_path() / "models";
  EXPECT_EQ(demo.models, std::vector<std::string>{"small.en " + models.string()});
  std::istringstream lines(out);
  std::vector<std::string> all;
  for (std::string line; std::getline(lines, line);) all.push_back(line);
  ASSERT_EQ(all.size(), 4u + 40u);
  EXPECT_EQ(all[0], "transcribe-demo: 2 untranscribed segment(s); model=small.en");
  EXPECT_EQ(all[1], "transcribe-demo: loading model + transcribing (first run downloads weights to " + models.string() +
                        ")\u2026");
  EXPECT_EQ(all[2], "transcribe-demo: processed 2 job(s)");
  EXPECT_EQ(all[3], "transcribe-demo: 50 transcript row(s):");
  EXPECT_EQ(all[4], "  [microphone +0ms] line 0");
  EXPECT_EQ(all[5], "  [microphone +40ms] line 1");

  // Run again: nothing left, the engine untouched, the rows listed again; the default model.
  Demo second{std::make_shared<testing::ScriptedTranscriptionEngine>()};
  const std::string again = run(harness, {database.string()}, second);
  EXPECT_TRUE(again.starts_with("transcribe-demo: 0 untranscribed segment(s); model=base.en\n")) << again;
  EXPECT_NE(again.find("transcribe-demo: processed 0 job(s)\n"), std::string::npos);
  EXPECT_TRUE(second.engine->calls().empty());
}

TEST(TranscribeDemo, UsageWithoutArgumentsAndAnUnknownModelIsRefused) {
  CommandHarness harness;
  Demo demo{std::make_shared<testing::ScriptedTranscriptionEngine>()};
  EXPECT_EQ(run(harness, {}, demo), "usage: orlumed transcribe-demo <dbpath> [model]\n");
  const std::string refused = run(harness, {(harness.home() / "x.sqlite").string(), "huge"}, demo, exitUsage);
  EXPECT_EQ(refused, "transcribe-demo: unknown model \"huge\" (known: base.en, small.en, large-v3-turbo-q5_0)\n");
  EXPECT_FALSE(fs::exists(harness.home() / "x.sqlite"));
}

}  // namespace
}  // namespace orlume::daemon
