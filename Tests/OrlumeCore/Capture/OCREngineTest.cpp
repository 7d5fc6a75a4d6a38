#include "OrlumeCore/Capture/OCREngine.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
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

}  // namespace
}  // namespace orlume
