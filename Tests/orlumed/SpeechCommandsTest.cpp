#include "orlumed/SpeechCommands.hpp"

#include <gtest/gtest.h>

#include <sstream>

#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/CommandHarness.hpp"
#include "Support/FakeResourceProbe.hpp"
#include "OrlumeCore/Speech/SpeakerVector.hpp"
#include "OrlumeCore/Speech/Transcript.hpp"
#include "Support/ScriptedDiarizationEngine.hpp"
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
  std::shared_ptr<testing::ScriptedDiarizationEngine> diarizer = std::make_shared<testing::ScriptedDiarizationEngine>();

  SpeechCommandServices services() {
    return {.makeEngine =
                [this](const SpeechModel& model, const fs::path& modelDir, std::shared_ptr<ResourceGovernor>) {
                  models.push_back(model.id + " " + modelDir.string());
                  return engine;
                },
            .makeResourceProbe = [] { return std::make_unique<testing::FakeResourceProbe>(); },
            .makeDiarizationEngine = [this] { return diarizer; }};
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

using Handler = int (*)(const CommandArguments&, CommandContext&, const SpeechCommandServices&);

std::vector<std::string> runLines(CommandHarness& harness, Handler handler, const CommandArguments& arguments,
                                  Demo& demo) {
  std::ostringstream out, err;
  CommandContext context = harness.makeContext(out, err);
  EXPECT_EQ(handler(arguments, context, demo.services()), exitSuccess);
  std::istringstream lines(out.str());
  std::vector<std::string> all;
  for (std::string line; std::getline(lines, line);) all.push_back(line);
  return all;
}

// A database beside the harness's home with transcribed segments: one from the microphone and
// one from the system channel, each with two lines.
fs::path transcribedDatabase(CommandHarness& harness) {
  const fs::path database = harness.home() / "demo" / "orlume.sqlite";
  fs::create_directories(database.parent_path());
  const auto pool = OrlumeStore::openWriter(database, std::nullopt);
  JobQueue queue(pool);
  for (const auto& [id, source] : {std::pair{kFirst, AudioSourceKind::microphone},
                                   std::pair{kFirst + 60'000'000'000, AudioSourceKind::system}}) {
    testing::addToneSegment(*pool, queue, database.parent_path(), id, 1.0, source);
    const auto segment = pool->read([id](DatabaseConnection& c) { return *AudioSegment::fetchOne(c, id); });
    pool->write([&](DatabaseConnection& c) {
      c.execute("UPDATE audio_segment SET transcribed = 1 WHERE id = ?", id);
      Transcript(TranscriptUtterance{"first words", 0, 900}, segment, "test").insert(c);
      Transcript(TranscriptUtterance{"second words", 1000, 2000}, segment, "test").insert(c);
    });
  }
  pool->write([](DatabaseConnection& c) { c.execute("DELETE FROM job"); });
  return database;
}

TEST(DiarizeDemo, AttributesEveryUndiarizedSegmentAndFindsNothingLeftTheSecondTime) {
  CommandHarness harness;
  const fs::path database = transcribedDatabase(harness);
  Demo demo{std::make_shared<testing::ScriptedTranscriptionEngine>()};
  demo.diarizer->setTurns({{"S1", 0, 950, 0.9f, std::vector<float>{1, 0}}, {"S2", 950, 2000, 0.8f}});

  const auto all = runLines(harness, diarizeDemo, {database.string()}, demo);
  const std::vector<std::string> expected{
      "diarize-demo: 2 transcribed-but-undiarized segment(s)",
      "diarize-demo: loading diarizer + attributing speakers\u2026",
      "diarize-demo: processed 2 job(s)",
      "diarize-demo: 4 utterance(s) attributed across 3 speaker(s):",
      "  [me 1.00] +0ms  first words",
      "  [me 1.00] +1000ms  second words",
      "  [S1 1.00] +0ms  first words",
      "  [S2 1.00] +1000ms  second words",
  };
  EXPECT_EQ(all, expected);
  ASSERT_EQ(demo.diarizer->calls().size(), 1u);

  // Everything was diarized: nothing is offered again, the rows are listed again.
  Demo second{std::make_shared<testing::ScriptedTranscriptionEngine>()};
  const auto again = runLines(harness, diarizeDemo, {database.string()}, second);
  EXPECT_EQ(again.front(), "diarize-demo: 0 transcribed-but-undiarized segment(s)");
  EXPECT_EQ(again.at(2), "diarize-demo: processed 0 job(s)");
  EXPECT_TRUE(second.diarizer->calls().empty());
}

TEST(DiarizeDemo, CountsSkippedSegmentsAndShowsADashForAMissingConfidence) {
  CommandHarness harness;
  const fs::path database = transcribedDatabase(harness);
  {
    const auto pool = OrlumeStore::openWriter(database, std::nullopt);
    pool->write([](DatabaseConnection& c) {
      c.execute("DELETE FROM transcript WHERE source = 'microphone'");
      c.execute("UPDATE transcript SET speaker = 'old', speaker_confidence = NULL WHERE start_ms = 1000");
    });
  }
  Demo demo{std::make_shared<testing::ScriptedTranscriptionEngine>()};  // finds no speakers
  const auto all = runLines(harness, diarizeDemo, {database.string()}, demo);
  EXPECT_EQ(all.at(3), "diarize-demo: 1 utterance(s) attributed across 1 speaker(s):");
  EXPECT_EQ(all.at(4), "  [old \u2014] +1000ms  second words");
  EXPECT_EQ(all.at(5), "diarize-demo: 2 segment(s) skipped (no transcript / no speakers)");
  EXPECT_EQ(runLines(harness, diarizeDemo, {}, demo), std::vector<std::string>{"usage: orlumed diarize-demo <dbpath>"});
}

TEST(DiarizeFile, ListsLabelsVoiceprintSizesAndTheFirstEightyTurns) {
  CommandHarness harness;
  Demo demo{std::make_shared<testing::ScriptedTranscriptionEngine>()};
  std::vector<SpeakerTurn> turns;
  for (int i = 0; i < 90; ++i) {
    turns.emplace_back(i % 2 ? "S10" : "S9", i * 1000, i * 1000 + 950, std::nullopt,
                       std::vector<float>(i == 0 ? 0 : 41, 0.1f));
  }
  turns[1].confidence = 0.456f;
  demo.diarizer->setTurns(turns);
  const auto all = runLines(harness, diarizeFile, {"/somewhere/meeting.caf", "ignored"}, demo);
  ASSERT_EQ(all.size(), 3u + 80u);
  EXPECT_EQ(all[0], "diarize-file: meeting.caf (engine scripted:diarizer)\u2026");
  EXPECT_EQ(all[1], "diarize-file: 90 turn(s), 2 speaker(s): S10, S9");
  EXPECT_EQ(all[2], "diarize-file: embedding dims per turn \u2014 min=0 max=41 (0 = engine returned no voiceprint)");
  EXPECT_EQ(all[3], "  S9     0.0s \u2192    0.9s  ");
  EXPECT_EQ(all[4], "  S10     1.0s \u2192    1.9s  q=0.46");
  EXPECT_EQ(demo.diarizer->calls().at(0).file, "/somewhere/meeting.caf");

  demo.diarizer->setTurns({});
  EXPECT_EQ(runLines(harness, diarizeFile, {"quiet.caf"}, demo).at(2),
            "diarize-file: embedding dims per turn \u2014 min=0 max=0 (0 = engine returned no voiceprint)");
  EXPECT_EQ(runLines(harness, diarizeFile, {}, demo), std::vector<std::string>{"usage: orlumed diarize-file <audiopath>"});
}

TEST(Speakers, ListsIdentitiesHintsAtUnnamedVoicesAndNamesOne) {
  CommandHarness harness;
  const fs::path database = harness.home() / "orlume.sqlite";
  const auto speakers = [&](const CommandArguments& arguments) { return harness.run(arguments).out; };
  OrlumeStore::openWriter(database, std::nullopt);

  EXPECT_EQ(speakers({"speakers", database.string()}),
            "speakers: 1 identity\n  #1    owner    me                utterances=0      voiceprint_turns=0\n");
  {
    const auto pool = OrlumeStore::openWriter(database, std::nullopt);
    pool->write([](DatabaseConnection& c) {
      c.execute("INSERT INTO speaker (kind, embedding_count, created_wallclock) VALUES ('remote', 3, 1)");
      c.execute("INSERT INTO speaker (kind, embedding_count, created_wallclock, deleted_at) VALUES ('remote', 1, 1, 9)");
    });
  }
  const std::string hint = "  \u2192 name a recurring voice:  orlumed speakers " + database.string() + " name <id> <name>\n";
  EXPECT_EQ(speakers({"speakers", database.string()}),
            "speakers: 2 identities\n"
            "  #1    owner    me                utterances=0      voiceprint_turns=0\n"
            "  #2    remote   \u2014                 utterances=0      voiceprint_turns=3\n" + hint);

  EXPECT_EQ(speakers({"speakers", database.string(), "name", "2", "Ada", "Lovelace", "the", "Second"}),
            "speakers: #2 is now \"Ada Lovelace the Second\"\n");
  EXPECT_EQ(speakers({"speakers", database.string(), "name", "3", "Gone"}), "speakers: no speaker #3\n");
  // A long name is shown whole; a request that does not parse lists instead.
  EXPECT_EQ(speakers({"speakers", database.string(), "name", "two", "Bob"}),
            "speakers: 2 identities\n"
            "  #1    owner    me                utterances=0      voiceprint_turns=0\n"
            "  #2    remote   Ada Lovelace the Second  utterances=0      voiceprint_turns=3\n");
  EXPECT_EQ(speakers({"speakers"}), "usage: orlumed speakers <dbpath> [name <id> <name>]\n");
}

}  // namespace
}  // namespace orlume::daemon
