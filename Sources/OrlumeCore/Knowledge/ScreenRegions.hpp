// The windows of a screen frame, for the scene classifier: a desktop of several windows (tiled
// side by side, or one floating on a plain desktop) is as many screens of content, and each is
// measured on its own. Measured on the whole frame, their frames, title bars and panels read as
// a grid or as a page of mixed headings and panels, and their text as lines of no common left
// edge or glyph pitch.
//
// The frame is cut along seams, columns (or rows) where the tone steps sharply along almost the
// whole height (or width): where two windows meet, or where a border parts two alike. A seam
// only parts windows when a few of them run that way: the many rules of a grid (a spreadsheet)
// part cells of one window, not windows. Strips too thin for content (borders, title bars,
// bars along the screen's edge) are dropped; a plain piece of some size (a film's letterbox, an
// empty desktop) keeps the cut from being made. A window standing on a plain desktop, its
// frame straight on all four sides, is taken without the desktop around it. Pure; any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "OrlumeCore/Capture/PixelImage.hpp"

namespace orlume {

class ScreenRegions {
 public:
  // A rectangle of the frame in pixels from its top-left corner.
  struct Area {
    int64_t left = 0;
    int64_t top = 0;
    int64_t width = 0;
    int64_t height = 0;
    bool operator==(const Area&) const = default;
  };

  // The windows' areas, left to right and top to bottom as they were cut; the whole frame when
  // it holds one screen of content. Never empty for an image of at least one pixel.
  static std::vector<Area> of(const PixelImage& image);

  // A copy of the area's pixels.
  static std::shared_ptr<const PixelImage> crop(const PixelImage& image, const Area& area);

  ScreenRegions() = delete;
};

}  // namespace orlume
