#include "OrlumeCore/Capture/OCREngine.hpp"

#include <stdexcept>

namespace orlume {

void OCREngine::requireRowsInside(const PixelImage& image, int64_t top, int64_t bottom) {
  if (top < 0 || bottom > image.height() || top >= bottom) {
    throw std::invalid_argument("the rows to read lie outside the image");
  }
}

std::vector<OCRLine> OCREngine::recognizeRows(const PixelImage& image, int64_t top, int64_t bottom) {
  requireRowsInside(image, top, bottom);
  const auto bytes = image.bytes();
  const auto begin = bytes.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(top) * image.bytesPerRow());
  const auto end = bytes.begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(bottom) * image.bytesPerRow());
  return recognizeText(*PixelImage::make(image.width(), bottom - top, image.bytesPerRow(), std::vector<uint8_t>(begin, end)));
}

}  // namespace orlume
