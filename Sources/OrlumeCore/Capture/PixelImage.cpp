#include "OrlumeCore/Capture/PixelImage.hpp"

#include <limits>
#include <string>

namespace orlume {

std::vector<uint8_t> PixelImage::reclaim(std::shared_ptr<const PixelImage>&& image) noexcept {
  std::shared_ptr<const PixelImage> held = std::move(image);
  if (!held || held.use_count() != 1) return {};
  // Every image is made non-const by make(), and nobody else can reach this one any more.
  return std::move(const_cast<PixelImage&>(*held).bytes_);
}

std::shared_ptr<const PixelImage> PixelImage::make(int64_t width, int64_t height, size_t bytesPerRow,
                                                   std::vector<uint8_t> bytes) {
  if (width <= 0 || height <= 0) {
    throw std::invalid_argument("image sides must be positive (got " + std::to_string(width) + " × " +
                                std::to_string(height) + ")");
  }
  const auto w = static_cast<uint64_t>(width);
  const auto h = static_cast<uint64_t>(height);
  constexpr uint64_t maxSize = std::numeric_limits<size_t>::max();
  if (w > maxSize / bytesPerPixel || bytesPerRow < w * bytesPerPixel) {
    throw std::invalid_argument("image row stride " + std::to_string(bytesPerRow) + " is too small for width " +
                                std::to_string(width));
  }
  if (h > maxSize / bytesPerRow || bytes.size() < h * bytesPerRow) {
    throw std::invalid_argument("image holds " + std::to_string(bytes.size()) + " bytes, too few for " +
                                std::to_string(height) + " rows of " + std::to_string(bytesPerRow));
  }
  bytes.resize(static_cast<size_t>(h * bytesPerRow));
  return std::shared_ptr<const PixelImage>(new PixelImage(width, height, bytesPerRow, std::move(bytes)));
}

std::shared_ptr<const PixelImage> PixelImage::filled(int64_t width, int64_t height, uint8_t blue, uint8_t green,
                                                     uint8_t red, uint8_t alpha) {
  if (width <= 0 || height <= 0) return make(width, height, 0, {});  // throws the usual error
  const size_t stride = static_cast<size_t>(width) * bytesPerPixel;
  std::vector<uint8_t> bytes(stride * static_cast<size_t>(height));
  for (size_t i = 0; i < bytes.size(); i += bytesPerPixel) {
    bytes[i] = blue;
    bytes[i + 1] = green;
    bytes[i + 2] = red;
    bytes[i + 3] = alpha;
  }
  return make(width, height, stride, std::move(bytes));
}

}  // namespace orlume
