#include "OrlumeCore/Capture/MaskingFrameGrabber.hpp"

#include <algorithm>
#include <cstring>
#include <stdexcept>

namespace orlume {

MaskingFrameGrabber::MaskingFrameGrabber(std::shared_ptr<FrameGrabber> inner, std::shared_ptr<OwnWindowLocator> locator)
    : inner_(std::move(inner)), locator_(std::move(locator)) {
  if (!inner_ || !locator_) throw std::invalid_argument("a masking frame grabber needs a grabber and a window locator");
}

FramePixels MaskingFrameGrabber::grab(uint32_t cgDisplayID) {
  std::vector<ScreenRect> rects = locator_->ownWindowsOn(cgDisplayID);
  FramePixels frame = inner_->grab(cgDisplayID);
  const std::vector<ScreenRect> after = locator_->ownWindowsOn(cgDisplayID);
  for (const ScreenRect& rect : after) {
    if (std::find(rects.begin(), rects.end(), rect) == rects.end()) rects.push_back(rect);
  }
  return masked(frame, rects);
}

FramePixels MaskingFrameGrabber::masked(const FramePixels& frame, const std::vector<ScreenRect>& rects) {
  if (!frame.image) return frame;
  const PixelImage& image = *frame.image;
  struct Span {
    int64_t left, top, right, bottom;
  };
  std::vector<Span> inside;
  for (const ScreenRect& rect : rects) {
    const int64_t left = std::max<int64_t>(0, rect.x);
    const int64_t top = std::max<int64_t>(0, rect.y);
    const int64_t right = std::min<int64_t>(image.width(), rect.x + std::max<int64_t>(0, rect.width));
    const int64_t bottom = std::min<int64_t>(image.height(), rect.y + std::max<int64_t>(0, rect.height));
    if (left < right && top < bottom) inside.push_back({left, top, right, bottom});
  }
  if (inside.empty()) return frame;

  std::vector<uint8_t> bytes(image.bytes().begin(), image.bytes().end());
  for (const Span& span : inside) {
    for (int64_t y = span.top; y < span.bottom; ++y) {
      uint8_t* pixel = bytes.data() + static_cast<size_t>(y) * image.bytesPerRow() +
                       static_cast<size_t>(span.left) * PixelImage::bytesPerPixel;
      for (int64_t x = span.left; x < span.right; ++x, pixel += PixelImage::bytesPerPixel) {
        pixel[0] = pixel[1] = pixel[2] = maskTone;
        pixel[3] = 0xFF;
      }
    }
  }
  return FramePixels{PixelImage::make(image.width(), image.height(), image.bytesPerRow(), std::move(bytes))};
}

}  // namespace orlume
