#include "OrlumeCore/Capture/OCREngine.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <locale>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace orlume {
namespace {

// Answers with one line naming the first byte and the height of the image it was given.
class EchoEngine final : public OCREngine {
 public:
  std::vector<OCRLine> recognizeText(const PixelImage& image) override {
    return {OCRLine(std::to_string(image.row(0)[0]) + " " + std::to_string(image.height()), 1.0f, std::nullopt)};
  }
};

// Row y of the image has the tone y in every byte.
std::shared_ptr<const PixelImage> rowNumbered(int64_t width, int64_t height) {
  const size_t stride = static_cast<size_t>(width) * PixelImage::bytesPerPixel;
  std::vector<uint8_t> bytes(stride * static_cast<size_t>(height));
  for (int64_t y = 0; y < height; ++y) std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(stride * y), stride, y);
  return PixelImage::make(width, height, stride, std::move(bytes));
}

TEST(OCREngineTest, RowsAreReadAsTheirCropByDefault) {
  EchoEngine engine;
  const auto image = rowNumbered(3, 10);
  EXPECT_EQ(engine.recognizeRows(*image, 4, 7).at(0).text, "4 3");
  EXPECT_EQ(engine.recognizeRows(*image, 0, 10).at(0).text, "0 10");
  for (const auto& [top, bottom] : std::vector<std::pair<int64_t, int64_t>>{{-1, 3}, {8, 11}, {5, 5}, {6, 2}}) {
    EXPECT_THROW(engine.recognizeRows(*image, top, bottom), std::invalid_argument) << top << ".." << bottom;
  }
}

// A decimal comma and grouped thousands, as a German desktop's numbers are written.
class CommaNumbers final : public std::numpunct<char> {
 protected:
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  std::string do_grouping() const override { return "\3"; }
};

// What a reading cut off says, by its cause, reads alike whatever locale the process was given:
// the log's seconds keep their point.
TEST(OCREngineTest, AReadingCutOffSaysWhatEndedItInTheSameWordsInAnyLocale) {
  using namespace std::chrono_literals;
  const struct {
    RecognitionCutOff::Cause cause;
    std::chrono::nanoseconds ranFor;
    const char* words;
  } cases[] = {
      {RecognitionCutOff::Cause::overBound, 6049ms,
       "reading of a 1920\u00d71080 region cut off after 6.0 s of work by its bound"},
      {RecognitionCutOff::Cause::stopped, 1240ms, "reading of a 1920\u00d71080 region cut off after 1.2 s of work by a stop"},
      {RecognitionCutOff::Cause::stopped, 12345678ms,
       "reading of a 1920\u00d71080 region cut off after 12345.7 s of work by a stop"},
  };
  const std::locale before = std::locale::global(std::locale(std::locale::classic(), new CommaNumbers));
  for (const auto& c : cases) {
    const RecognitionCutOff cutOff(c.cause, 1920, 1080, c.ranFor);
    EXPECT_EQ(std::string(cutOff.what()), c.words);
    EXPECT_EQ(cutOff.cause(), c.cause);
  }
  std::locale::global(before);
}

}  // namespace
}  // namespace orlume
