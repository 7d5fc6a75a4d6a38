// What a screen frame looks like in numbers, for the scene classifier: background and
// uniformity, colour variety and photographic texture, the text lines (how many, how aligned,
// how regular their glyph pitch, how coloured their ink), thin ruled lines (grids, chart axes)
// and letterbox bars. Computed from the pixels alone; a pure function, any thread.
#pragma once

#include <cstdint>

#include "OrlumeCore/Capture/PixelImage.hpp"

namespace orlume {

struct ScreenFeatures {
  // Background and overall texture.
  double uniformShare = 0;     // pixels within ±1 level (of 64) of the most common brightness
  double backgroundLuma = 0;   // that brightness, 0 (black) to 255 (white)
  double colourVariety = 0;    // occupied colours of 4096 (4 bits per channel) / 1024, at most 1
  double photoShare = 0;       // 16×16 tiles of photographic texture (many levels, none dominant)
  double panelShare = 0;       // flat tiles set off from the background (bars, bubbles, panels)
  double markShare = 0;        // strongly coloured pixels outside photographic tiles
  double letterboxShare = 0;   // black bars above and below (or beside) the picture, of its height

  // Text lines.
  double lineCount = 0;           // blobs shaped like lines of text
  double textCoverage = 0;        // their boxes' share of the frame
  double leftAlignedShare = 0;    // lines starting at the most common left edge
  double rightAlignedShare = 0;   // other lines ending at a common right edge (chat bubbles)
  double indentLevels = 0;        // left edges shared by at least two lines
  double widthVariation = 0;      // coefficient of variation of the line widths
  double meanWidthShare = 0;      // mean line width / frame width
  double heightVariation = 0;     // coefficient of variation of the line heights (headings)
  double monospaceRegularity = 0; // 0 to 1: how well glyph starts sit on one fixed pitch
  double inkColourShare = 0;      // coloured ink pixels / ink pixels
  double inkHueCount = 0;         // hue sextants holding at least 3 % of the ink

  // Ruled lines.
  double horizontalRules = 0;  // thin lines across at least 15 % of the width
  double verticalRules = 0;    // thin lines down at least 15 % of the height
  double axesLike = 0;         // 1 when a vertical and a horizontal rule meet in an L at the lower left
  // Rules that cross a rule of the other way inside both their lengths, as a grid's lines do.
  // Windows laid over each other have edges that stop where the window over them starts (an L
  // or a T, never a cross): rules of their frames and title bars are not counted here.
  double crossedHorizontalRules = 0;
  double crossedVerticalRules = 0;

  static ScreenFeatures measure(const PixelImage& image);
};

}  // namespace orlume
