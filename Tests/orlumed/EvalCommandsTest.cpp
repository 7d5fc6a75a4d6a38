#include "orlumed/EvalCommands.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "OrlumeCore/Knowledge/NLEnrichmentEngine.hpp"
#include "OrlumeCore/Observability/BuiltInEvalCorpus.hpp"
#include "OrlumeCore/Speech/SpeechModel.hpp"
#include "Support/CommandHarness.hpp"
#include "Support/ScriptedTranscriptionEngine.hpp"

namespace orlume::daemon {
namespace {

namespace fs = std::filesystem;
using testing::CommandHarness;

// Reads each frame as the next built-in OCR text, so a whole run is perfect.
class SequenceOCREngine final : public OCREngine {
 public:
  std::vector<OCRLine> recognizeText(const PixelImage&) override {
    return {{BuiltInEvalCorpus::ocr().at(calls++ % BuiltInEvalCorpus::ocr().size()).second, 1.0f}};
  }
  size_t calls = 0;
};

struct Stage {
  CommandHarness harness;
  std::shared_ptr<testing::ScriptedTranscriptionEngine> speech =
      std::make_shared<testing::ScriptedTranscriptionEngine>(std::vector<TranscriptUtterance>{}, "auralis:small.en");
  std::vector<std::string> enginesMade;  // "<model> <folder>"
  std::vector<std::string> spoken;
  bool installedModel = false;
  std::optional<std::string> speechFactoryError;

  EvalCommandServices services() {
    return {.makeOCREngine = [] { return std::make_unique<SequenceOCREngine>(); },
            .makeEntityExtractor = [] { return std::make_unique<NLEnrichmentEngine>(); },
            .makeSpeechEngine =
                [this](const std::string& model, const fs::path& folder) -> std::shared_ptr<TranscriptionEngine> {
              enginesMade.push_back(model + " " + folder.string());
              if (speechFactoryError) throw std::invalid_argument(*speechFactoryError);
              return speech;
            },
            .hasSpeechModel = [this](const std::string&, const fs::path&) { return installedModel; },
            .synthesizeSpeech =
                [this](std::string_view text, const fs::path& target) {
                  spoken.emplace_back(text);
                  std::ofstream(target) << text;
                }};
  }

  CommandHarness::Result run(int (*command)(const CommandArguments&, CommandContext&, const EvalCommandServices&),
                             const CommandArguments& arguments) {
    std::ostringstream out, err;
    CommandContext context = harness.makeContext(out, err);
    const int status = command(arguments, context, services());
    return {status, out.str(), err.str()};
  }

  fs::path root() const { return harness.home() / "corpus"; }
};

TEST(EvalBuildCorpus, WritesEveryFileAndTheManifestAndRebuildsIdentically) {
  Stage stage;
  const auto first = stage.run(evalBuildCorpus, {stage.root().string()});
  ASSERT_EQ(first.status, exitSuccess) << first.err;
  EXPECT_EQ(first.out,
            "eval-build-corpus: writing to " + stage.root().string() + "\n"
            "  ocr/pangram.png  \u2190 \"The quick brown fox jumps over the lazy dog\"\n"
            "  ocr/meeting.png  \u2190 \"Decision: ship the eval harness before diarization\"\n"
            "  ocr/budget.png  \u2190 \"Q3 budget approved at 42000 dollars on March 14\"\n"
            "  ocr/code.png  \u2190 \"func recognizeText in image async throws returns lines\"\n"
            "  ocr/mixed.png  \u2190 \"Invoice 8821 total 1530 due Friday at 5 pm\"\n"
            "  audio/decision.aiff  \u2190 \"Let's go with the eval harness first and tackle diarization next week\"\n"
            "  audio/budget.aiff  \u2190 \"We agreed the third quarter budget is forty two thousand dollars\"\n"
            "  audio/action.aiff  \u2190 \"Can you send me the notes from yesterday's standup before lunch\"\n"
            "  audio/silence.aiff  \u2190 (non-speech silence \u2014 expect empty)\n"
            "  audio/tone.aiff  \u2190 (non-speech tone \u2014 expect empty)\n"
            "eval-build-corpus: wrote manifest.json (5 ocr, 3 audio, 2 rejection)\n");
  const GoldenCorpus manifest = GoldenCorpus::load(stage.root());
  EXPECT_EQ(manifest, BuiltInEvalCorpus::manifest());
  for (const auto* list : {&manifest.ocr, &manifest.audio, &manifest.audioRejection}) {
    for (const GoldenSample& sample : *list) EXPECT_TRUE(fs::is_regular_file(GoldenCorpus::url(sample, stage.root()))) << sample.file;
  }
  EXPECT_EQ(stage.spoken.size(), 3u);

  std::ifstream before(stage.root() / "manifest.json");
  const std::string firstManifest((std::istreambuf_iterator<char>(before)), {});
  const auto second = stage.run(evalBuildCorpus, {stage.root().string()});
  EXPECT_EQ(second.status, exitSuccess);
  std::ifstream after(stage.root() / "manifest.json");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after)), {}), firstManifest);
}

TEST(EvalBuildCorpus, TakesItsFirstArgumentAsTheRootWhateverItLooksLike) {
  Stage stage;
  const fs::path odd = stage.harness.home() / "--help";
  const auto result = stage.run(evalBuildCorpus, {odd.string()});
  EXPECT_EQ(result.status, exitSuccess) << result.err;
  EXPECT_TRUE(fs::is_regular_file(odd / "manifest.json"));
}

TEST(Eval, WithoutAManifestSaysHowToMakeOneAndPrintsNoReport) {
  Stage stage;
  const auto result = stage.run(runEval, {stage.root().string()});
  EXPECT_EQ(result.status, exitFailure);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err.rfind("eval: cannot load corpus at " + stage.root().string() + " \u2014 cannot read ", 0), 0u)
      << result.err;
  EXPECT_NE(result.err.find("\n(run `orlumed eval-build-corpus` first)\n"), std::string::npos);
}

TEST(Eval, OCROnlyPrintsTheOfflineReportsAndNeverMakesASpeechEngine) {
  Stage stage;
  ASSERT_EQ(stage.run(evalBuildCorpus, {stage.root().string()}).status, exitSuccess);
  const auto result = stage.run(runEval, {"--ocr-only", stage.root().string()});
  EXPECT_NE(result.out.find("eval [tesseract] PASS \u2705 \u2014 5 sample(s), mean CER 0.000"), std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("ner [nl] PASS \u2705 \u2014 5 sample(s)"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("ner [nl corpus] PASS \u2705 \u2014 " +
                            std::to_string(BuiltInEvalCorpus::entityCorpus().size()) + " sample(s)"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("ner [nl unlisted] PASS \u2705 \u2014 " +
                            std::to_string(BuiltInEvalCorpus::unlistedNameCorpus().size()) + " sample(s)"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("\n  organization P "), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("segmentation PASS \u2705 \u2014 1 sample(s)"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("[tp 4 fp 0 fn 0, tol 1]"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("kg PASS \u2705 \u2014 1 sample(s)"), std::string::npos) << result.out;
  EXPECT_TRUE(result.out.ends_with("eval: --ocr-only \u2192 skipping transcription\n"
                                   "eval: PASS \u2705 \u2014 all modalities within threshold\n"))
      << result.out;
  EXPECT_EQ(result.status, exitSuccess) << result.err;
  EXPECT_TRUE(stage.enginesMade.empty());
  EXPECT_FALSE(fs::exists(stage.root() / "models"));
}

TEST(Eval, ReadsTheModelOptionAndUsesAnInstalledModelWhereItLies) {
  struct Case {
    CommandArguments arguments;
    bool installed;
    std::string model;
    bool corpusFolder;
  };
  const Case cases[] = {
      {{"ROOT", "--model", "base.en"}, false, "base.en", true},
      {{"--model", "base.en", "ROOT", "ignored"}, true, "base.en", false},
      {{"ROOT", "--model"}, false, std::string(defaultSpeechModelId), true},
  };
  for (const Case& c : cases) {
    Stage stage;
    stage.installedModel = c.installed;
    ASSERT_EQ(stage.run(evalBuildCorpus, {stage.root().string()}).status, exitSuccess);
    CommandArguments arguments = c.arguments;
    for (std::string& argument : arguments) {
      if (argument == "ROOT") argument = stage.root().string();
    }
    stage.run(runEval, arguments);
    const fs::path folder = c.corpusFolder ? stage.root() / "models"
                                           : stage.harness.home() / "data" / "cc.zunt.orlume" / "models";
    EXPECT_EQ(stage.enginesMade, std::vector<std::string>{c.model + " " + folder.string()});
  }
}

TEST(Eval, RunsSpokenAndNonSpeechClipsOnOneEngineAndFailsOnAnyWords) {
  Stage stage;
  ASSERT_EQ(stage.run(evalBuildCorpus, {stage.root().string()}).status, exitSuccess);
  stage.speech->setUtterances({{"thank you", 0, 900}});
  const auto result = stage.run(runEval, {stage.root().string()});
  EXPECT_EQ(result.status, exitFailure);
  EXPECT_NE(result.out.find("eval: transcribing 3 clip(s) with auralis:small.en (first run downloads weights)\u2026\n"
                            "eval [auralis:small.en] FAIL"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find("eval: silence-rejection \u2014 2 non-speech clip(s) must transcribe to empty\u2026\n"
                            "eval [auralis:small.en] FAIL"),
            std::string::npos)
      << result.out;
  EXPECT_EQ(stage.speech->calls().size(), 5u);
  EXPECT_NE(result.err.find("eval: FAIL \u2014 at least one modality regressed past threshold\n"), std::string::npos);
}

TEST(Eval, AMissingSpeechModelIsReportedForThatModalityAndFailsTheRun) {
  struct Case {
    std::optional<std::string> factoryError;
    std::optional<std::string> engineError;
    std::string shown;
  };
  const Case cases[] = {
      {"unknown speech model \"huge\"", std::nullopt, "unknown speech model \"huge\""},
      {std::nullopt, "speech model download failed: could not resolve host", "could not resolve host"},
  };
  for (const Case& c : cases) {
    Stage stage;
    ASSERT_EQ(stage.run(evalBuildCorpus, {stage.root().string()}).status, exitSuccess);
    stage.speechFactoryError = c.factoryError;
    if (c.engineError) stage.speech->failWith(*c.engineError);
    const auto result = stage.run(runEval, {stage.root().string()});
    EXPECT_EQ(result.status, exitFailure);
    EXPECT_NE(result.err.find("eval: transcription unavailable \u2014 "), std::string::npos) << result.err;
    EXPECT_NE(result.err.find(c.shown), std::string::npos) << result.err;
    EXPECT_NE(result.err.find("eval: FAIL"), std::string::npos);
    EXPECT_EQ(result.out.find("silence-rejection"), std::string::npos);  // the same engine would fail again
  }
}

TEST(Eval, AManifestWithoutSpokenClipsFailsAndOneWithoutRejectionClipsSkipsThatReport) {
  Stage stage;
  fs::create_directories(stage.root());
  GoldenCorpus{.ocr = {}, .audio = {}, .audioRejection = {}}.write(stage.root());
  const auto result = stage.run(runEval, {stage.root().string()});
  EXPECT_EQ(result.status, exitFailure);
  EXPECT_NE(result.out.find("eval [auralis:small.en] FAIL \u274C \u2014 0 sample(s)"), std::string::npos) << result.out;
  EXPECT_EQ(result.out.find("silence-rejection"), std::string::npos);
}

}  // namespace
}  // namespace orlume::daemon
