#include "orlume/AppCore/ZoomHighlights.hpp"

#include <algorithm>

namespace orlume::app {

ZoomHighlights ZoomHighlights::make(const std::vector<NormalizedRect>& highlights, double imageWidth, double imageHeight,
                                    double magnification) {
  const double m = std::max(magnification, minimumMagnification);
  ZoomHighlights out;
  out.lineWidth = 2 / m;
  out.shadowRadius = 6 / m;
  for (const NormalizedRect& r : highlights) {
    const double padX = imageWidth * 0.004;
    const double padY = imageHeight * 0.006;
    const double height = imageHeight * r.absHeight() + 2 * padY;
    // The boxes count from the bottom; the frame's pixels from the top.
    const double bottom = imageHeight * r.minY() - padY;
    out.boxes.push_back({imageWidth * r.minX() - padX, imageHeight - (bottom + height), imageWidth * r.absWidth() + 2 * padX,
                         height, std::min(0.35 * height, 8 / m)});
  }
  return out;
}

}  // namespace orlume::app
