#include "OrlumeCore/Capture/OCREngine.hpp"

#include <iomanip>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <string>

namespace orlume {
namespace {

std::string cutOffWords(RecognitionCutOff::Cause cause, int64_t width, int64_t height, std::chrono::nanoseconds ranFor) {
  const std::string region = "reading of a " + std::to_string(width) + "×" + std::to_string(height) + " region";
  std::ostringstream seconds;
  seconds.imbue(std::locale::classic());
  seconds << std::fixed << std::setprecision(1) << std::chrono::duration<double>(ranFor).count();
  return region + " cut off after " + seconds.str() + " s of work" +
         (cause == RecognitionCutOff::Cause::stopped ? " by a stop" : " by its bound");
}

}  // namespace

RecognitionCutOff::RecognitionCutOff(Cause cause, int64_t width, int64_t height, std::chrono::nanoseconds ranFor)
    : std::runtime_error(cutOffWords(cause, width, height, ranFor)),
      cause_(cause),
      width_(width),
      height_(height),
      ranFor_(ranFor) {}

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
