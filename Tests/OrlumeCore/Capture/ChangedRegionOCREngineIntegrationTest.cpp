#include "OrlumeCore/Capture/ChangedRegionOCREngine.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OrlumeCore/Capture/TesseractOCREngine.hpp"
#include "Support/CharacterErrorRate.hpp"
#include "Support/TextScreenRenderer.hpp"

namespace orlume {
namespace {

constexpr int64_t kDisplay = 3;

testing::TextScreenLayout hdLayout() {
  testing::TextScreenLayout layout;
  layout.width = 1280;
  layout.height = 720;
  return layout;
}

// Counts the readings of whole frames.
class WholeFrameCounter final : public OCREngine {
 public:
  WholeFrameCounter(std::shared_ptr<OCREngine> engine, int64_t frameHeight)
      : engine_(std::move(engine)), frameHeight_(frameHeight) {}
  std::vector<OCRLine> recognizeText(const PixelImage& image) override {
    if (image.height() == frameHeight_) ++wholeFrames;
    return engine_->recognizeText(image);
  }
  std::vector<OCRLine> recognizeRows(const PixelImage& image, int64_t top, int64_t bottom) override {
    if (bottom - top == frameHeight_) ++wholeFrames;
    return engine_->recognizeRows(image, top, bottom);
  }
  int wholeFrames = 0;

 private:
  std::shared_ptr<OCREngine> engine_;
  int64_t frameHeight_;
};

// Changed-region reading of each frame against a full reading of the same frame by the same
// recogniser: the texts may differ by recognition noise only, and after the first frame only
// bands are read.
void expectSameAsFullReadings(const std::vector<std::vector<std::string>>& frames) {
  auto tesseract = std::make_shared<TesseractOCREngine>();
  auto counter = std::make_shared<WholeFrameCounter>(tesseract, hdLayout().height);
  ChangedRegionOCREngine engine(counter);
  for (size_t i = 0; i < frames.size(); ++i) {
    SCOPED_TRACE("frame " + std::to_string(i));
    const auto screen = testing::renderTextScreen(frames[i], hdLayout());
    const std::string changed = testing::joinedLines(engine.recognizeFrame(*screen.image, kDisplay));
    const std::string full = testing::joinedLines(tesseract->recognizeText(*screen.image));
    EXPECT_LE(testing::characterErrorRate(full, changed), 0.01) << changed << "\n---- full reading:\n" << full;
    EXPECT_LE(testing::characterErrorRate(testing::joinedLines(frames[i]), changed), 0.02) << changed;
  }
  EXPECT_EQ(counter->wholeFrames, 1);
}

TEST(ChangedRegionOCREngineIntegrationTest, TypingReadsLikeFullReadings) {
  std::vector<std::vector<std::string>> frames;
  std::vector<std::string> lines;
  for (size_t i = 0; i < 18; ++i) lines.push_back(testing::documentLine(i));
  frames.push_back(lines);
  for (size_t i = 18; i < 21; ++i) {
    // A word at a time into a new line, then the next line.
    lines.push_back("Typed");
    frames.push_back(lines);
    lines.back() += " " + testing::documentLine(i);
    frames.push_back(lines);
  }
  expectSameAsFullReadings(frames);
}

TEST(ChangedRegionOCREngineIntegrationTest, AScrollingPanelUnderStillTextReadsLikeFullReadings) {
  std::vector<std::vector<std::string>> frames;
  for (size_t first = 0; first < 5; ++first) {
    std::vector<std::string> lines;
    for (size_t i = 0; i < 18; ++i) lines.push_back(testing::documentLine(i));
    for (size_t i = 0; i < 8; ++i) lines.push_back("log " + testing::documentLine(100 + first + i));
    frames.push_back(std::move(lines));
  }
  expectSameAsFullReadings(frames);
}

}  // namespace
}  // namespace orlume
