#include "OrlumeCore/Observability/EvalHarness.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "OrlumeCore/Observability/PNGFile.hpp"
#include "Support/ScriptedOCREngine.hpp"
#include "Support/ScriptedTranscriptionEngine.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume {
namespace {

namespace fs = std::filesystem;

const std::vector<GoldenSample> kSamples = {{"one", "ocr/one.png", "first text"}, {"two", "ocr/two.png", "second"}};

TEST(EvalHarness, RunsTheTransformOverEverySampleFileInOrder) {
  std::vector<fs::path> seen;
  const EvalReport report = EvalHarness::evaluate("engine", kSamples, {0.1, 0.2}, "/corpus", [&](const fs::path& file) {
    seen.push_back(file);
    return seen.size() == 1 ? std::string("first text") : std::string("secnd");
  });
  EXPECT_EQ(seen, (std::vector<fs::path>{"/corpus/ocr/one.png", "/corpus/ocr/two.png"}));
  ASSERT_EQ(report.results.size(), 2u);
  EXPECT_EQ(report.results[0], SampleResult("one", "first text", "first text"));
  EXPECT_EQ(report.results[1], SampleResult("two", "second", "secnd"));
  EXPECT_EQ(report.engine, "engine");
}

TEST(EvalHarness, AnEmptyListNeverCallsTheTransform) {
  const EvalReport report = EvalHarness::evaluate("engine", {}, {0.1, 0.2}, "/corpus", [](const fs::path&) -> std::string {
    throw std::logic_error("called");
  });
  EXPECT_TRUE(report.results.empty());
  EXPECT_FALSE(report.passed());
}

TEST(EvalHarness, TheFirstTransformErrorEndsTheRun) {
  int calls = 0;
  EXPECT_THROW(EvalHarness::evaluate("engine", kSamples, {0.1, 0.2}, "/corpus",
                                     [&](const fs::path&) -> std::string {
                                       ++calls;
                                       throw std::runtime_error("engine broke");
                                     }),
               std::runtime_error);
  EXPECT_EQ(calls, 1);
}

TEST(EvalHarness, OCRJoinsTheRecognisedLinesWithOneSpaceWhateverTheirConfidence) {
  testing::TemporaryDirectory root;
  fs::create_directories(root / "ocr");
  const auto frame = PixelImage::filled(8, 4, 255, 255, 255);
  PNGFile::write(*frame, root / "ocr" / "one.png");
  testing::ScriptedOCREngine engine({{"first", 0.9f}, {"text", 0.1f}});
  const EvalReport report = EvalHarness::evaluateOCR(engine, "tesseract", {kSamples[0]}, {0.1, 0.2}, root.path());
  ASSERT_EQ(report.results.size(), 1u);
  EXPECT_EQ(report.results[0].actual, "first text");
  EXPECT_TRUE(report.passed());
}

TEST(EvalHarness, AFrameThatCannotBeDecodedNamesItsFile) {
  testing::TemporaryDirectory root;
  fs::create_directories(root / "ocr");
  std::ofstream(root / "ocr" / "two.png") << "not a picture";
  testing::ScriptedOCREngine engine;
  for (const GoldenSample& sample : kSamples) {  // one.png is missing, two.png is not a PNG
    try {
      EvalHarness::evaluateOCR(engine, "tesseract", {sample}, {0.1, 0.2}, root.path());
      ADD_FAILURE() << sample.id;
    } catch (const PNGFile::Error& error) {
      EXPECT_EQ(error.code(), PNGFile::Error::Code::unreadable);
      EXPECT_EQ(std::string(error.what()), "could not decode image '" + sample.id + ".png'");
    }
  }
  EXPECT_EQ(engine.calls, 0);
}

TEST(EvalHarness, TranscriptionJoinsUtterancesAndIsLabelledWithTheEngineName) {
  testing::ScriptedTranscriptionEngine engine({{"Let's go", 0, 900}, {"with it.", 1000, 1800}}, "auralis:small.en");
  const GoldenSample clip{"decision", "audio/decision.aiff", "Let's go with it"};
  const EvalReport report = EvalHarness::evaluateTranscription(engine, {clip}, {0.25, 0.4}, "/corpus");
  EXPECT_EQ(report.engine, "auralis:small.en");
  EXPECT_EQ(report.results.at(0).actual, "Let's go with it.");
  EXPECT_EQ(report.results.at(0).cer, 0.0);
  ASSERT_EQ(engine.calls().size(), 1u);
  EXPECT_EQ(engine.calls()[0].file, fs::path("/corpus/audio/decision.aiff"));

  engine.setUtterances({});
  const GoldenSample silence{"silence", "audio/silence.aiff", ""};
  EXPECT_TRUE(EvalHarness::evaluateTranscription(engine, {silence}, {0, 0}, "/corpus").passed());
}

TEST(PNGFile, FramesSurviveTheRoundTripAndUnwritablePlacesAreNamed) {
  testing::TemporaryDirectory root;
  std::vector<uint8_t> bytes;
  for (int i = 0; i < 6; ++i) bytes.insert(bytes.end(), {static_cast<uint8_t>(i * 40), 20, 200, 255});
  const auto image = PixelImage::make(3, 2, 12, bytes);
  PNGFile::write(*image, root / "frame.png");
  const auto back = PNGFile::read(root / "frame.png");
  ASSERT_EQ(back->width(), 3);
  ASSERT_EQ(back->height(), 2);
  for (int y = 0; y < 2; ++y) {
    EXPECT_EQ(std::vector<uint8_t>(back->row(y), back->row(y) + 12),
              std::vector<uint8_t>(bytes.begin() + y * 12, bytes.begin() + y * 12 + 12));
  }
  try {
    PNGFile::write(*image, root / "no-such-folder" / "frame.png");
    FAIL() << "wrote into a missing folder";
  } catch (const PNGFile::Error& error) {
    EXPECT_EQ(error.code(), PNGFile::Error::Code::destinationFailed);
    EXPECT_EQ(std::string(error.what()), "could not create image destination for 'frame.png'");
  }
}

}  // namespace
}  // namespace orlume
