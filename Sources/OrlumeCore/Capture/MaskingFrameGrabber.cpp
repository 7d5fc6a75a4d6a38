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
  if (locator_->unchangedSinceLastAnswer()) return masked(std::move(frame), rects);
  const std::vector<ScreenRect> after = locator_->ownWindowsOn(cgDisplayID);
  for (const ScreenRect& rect : after) {
    if (std::find(rects.begin(), rects.end(), rect) == rects.end()) rects.push_back(rect);
  }
  return masked(std::move(frame), rects);
}

namespace {

// The rectangles clipped to a frame of this size; those that miss it are left out.
std::vector<ScreenRect> clipped(const PixelImage& image, const std::vector<ScreenRect>& rects) {
  std::vector<ScreenRect> inside;
  for (const ScreenRect& rect : rects) {
    const int64_t left = std::max<int64_t>(0, rect.x);
    const int64_t top = std::max<int64_t>(0, rect.y);
    const int64_t right = std::min<int64_t>(image.width(), rect.x + std::max<int64_t>(0, rect.width));
    const int64_t bottom = std::min<int64_t>(image.height(), rect.y + std::max<int64_t>(0, rect.height));
    if (left < right && top < bottom) inside.push_back({left, top, right - left, bottom - top});
  }
  return inside;
}

void paint(std::vector<uint8_t>& bytes, size_t bytesPerRow, const std::vector<ScreenRect>& inside) {
  for (const ScreenRect& span : inside) {
    for (int64_t y = span.y; y < span.y + span.height; ++y) {
      uint8_t* pixel = bytes.data() + static_cast<size_t>(y) * bytesPerRow +
                       static_cast<size_t>(span.x) * PixelImage::bytesPerPixel;
      for (int64_t x = 0; x < span.width; ++x, pixel += PixelImage::bytesPerPixel) {
        pixel[0] = pixel[1] = pixel[2] = MaskingFrameGrabber::maskTone;
        pixel[3] = 0xFF;
      }
    }
  }
}

}  // namespace

FramePixels MaskingFrameGrabber::masked(const FramePixels& frame, const std::vector<ScreenRect>& rects) {
  if (!frame.image) return frame;
  const PixelImage& image = *frame.image;
  const std::vector<ScreenRect> inside = clipped(image, rects);
  if (inside.empty()) return frame;
  std::vector<uint8_t> bytes(image.bytes().begin(), image.bytes().end());
  paint(bytes, image.bytesPerRow(), inside);
  return FramePixels{PixelImage::make(image.width(), image.height(), image.bytesPerRow(), std::move(bytes))};
}

FramePixels MaskingFrameGrabber::masked(FramePixels&& frame, const std::vector<ScreenRect>& rects) {
  if (!frame.image || frame.image.use_count() != 1) return masked(static_cast<const FramePixels&>(frame), rects);
  const std::vector<ScreenRect> inside = clipped(*frame.image, rects);
  if (inside.empty()) return std::move(frame);
  const int64_t width = frame.image->width();
  const int64_t height = frame.image->height();
  const size_t bytesPerRow = frame.image->bytesPerRow();
  std::vector<uint8_t> bytes = PixelImage::reclaim(std::move(frame.image));
  paint(bytes, bytesPerRow, inside);
  return FramePixels{PixelImage::make(width, height, bytesPerRow, std::move(bytes))};
}

}  // namespace orlume
