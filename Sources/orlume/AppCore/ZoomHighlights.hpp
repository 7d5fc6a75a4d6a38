// The glowing boxes drawn over a zoomable frame where search terms were recognised: normalised
// boxes (lower-left origin) become rounded rectangles in the frame's pixels (top-left origin),
// padded a little, with stroke, glow and corners sized so they look the same on screen at the
// magnification in force. Pure; any thread.
#pragma once

#include <vector>

#include "OrlumeCore/Capture/NormalizedRect.hpp"

namespace orlume::app {

struct ZoomHighlights {
  static constexpr double minimumMagnification = 0.05;
  static constexpr double maximumMagnification = 8.0;

  struct Box {
    double x = 0;  // image pixels from the left
    double y = 0;  // image pixels from the top
    double width = 0;
    double height = 0;
    double cornerRadius = 0;
  };
  std::vector<Box> boxes;
  double lineWidth = 0;     // 2 screen points
  double shadowRadius = 0;  // 6 screen points

  // For an image `imageWidth` × `imageHeight` pixels shown at `magnification` (raised to the
  // smallest allowed).
  static ZoomHighlights make(const std::vector<NormalizedRect>& highlights, double imageWidth, double imageHeight,
                             double magnification);
};

}  // namespace orlume::app
