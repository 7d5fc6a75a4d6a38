// One captured frame, exactly as the grabber produced it. Copying shares the immutable image,
// so frames cross threads freely.
#pragma once

#include <cstdint>
#include <memory>

#include "OrlumeCore/Capture/PixelImage.hpp"

namespace orlume {

struct FramePixels {
  std::shared_ptr<const PixelImage> image;  // never null in a frame a grabber returns
  // Taken again because its window was still drawing when the frame kept before it was taken:
  // however little it differs from that one (a letter drawn late), it is what the window
  // finally showed, and the video keeps it unless it is the very same picture.
  bool redrawn = false;

  int64_t width() const noexcept { return image ? image->width() : 0; }
  int64_t height() const noexcept { return image ? image->height() : 0; }
  // Memory the frame keeps alive (the frame buffer bounds itself by it).
  size_t byteSize() const noexcept { return image ? image->byteSize() : 0; }
};

}  // namespace orlume
