// The corpus rendered with the real font stack, espeak-ng and sox, and read back with
// tesseract and the on-device entity extractor: the OCR-only gate the build runs.
#include "orlumed/EvalCommands.hpp"

#include <gtest/gtest.h>

#include "OrlumeCore/Observability/GoldenCorpus.hpp"
#include "Support/CommandHarness.hpp"

namespace orlume::daemon {
namespace {

namespace fs = std::filesystem;

TEST(EvalCommands, TheRenderedCorpusPassesTheOCROnlyGate) {
  testing::CommandHarness harness;
  const fs::path root = harness.home() / "Eval" / "corpus";
  const auto built = harness.run({"eval-build-corpus", root.string()});
  ASSERT_EQ(built.status, exitSuccess) << built.err;
  EXPECT_NE(built.out.find("eval-build-corpus: wrote manifest.json (5 ocr, 3 audio, 2 rejection)"), std::string::npos);

  const auto evaluated = harness.run({"eval", root.string(), "--ocr-only"});
  EXPECT_EQ(evaluated.status, exitSuccess) << evaluated.out << evaluated.err;
  EXPECT_NE(evaluated.out.find("eval: PASS \u2705 \u2014 all modalities within threshold"), std::string::npos)
      << evaluated.out << evaluated.err;
  EXPECT_NE(evaluated.out.find("eval [tesseract] PASS \u2705 \u2014 5 sample(s)"), std::string::npos) << evaluated.out;
  EXPECT_NE(evaluated.out.find("ner [nl] PASS \u2705 \u2014 5 sample(s)"), std::string::npos) << evaluated.out;
  EXPECT_NE(evaluated.out.find("eval: --ocr-only \u2192 skipping transcription\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(root / "models"));
}

}  // namespace
}  // namespace orlume::daemon
