// A white full-HD screen with pictures laid on it at their places (a window of text, a picture of
// fine ink beside it), for tests and benchmarks that read a whole screen. Each picture must fit.
#pragma once

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "OrlumeCore/Capture/PixelImage.hpp"

namespace orlume::testing {

struct Placed {
  const PixelImage* image;
  int64_t left, top;
};

inline std::shared_ptr<const PixelImage> composedScreen(const std::vector<Placed>& pictures) {
  constexpr int64_t width = 1920, height = 1080;
  std::vector<uint8_t> bytes(static_cast<size_t>(width * height) * PixelImage::bytesPerPixel, 255);
  for (const Placed& p : pictures) {
    for (int64_t y = 0; y < p.image->height(); ++y) {
      std::memcpy(bytes.data() + static_cast<size_t>((p.top + y) * width + p.left) * PixelImage::bytesPerPixel,
                  p.image->pixel(0, y), static_cast<size_t>(p.image->width()) * PixelImage::bytesPerPixel);
    }
  }
  return PixelImage::make(width, height, width * PixelImage::bytesPerPixel, std::move(bytes));
}

}  // namespace orlume::testing
