// Where a frame's content changed, at the size of text: the tone of every 4 × 4 pixel cell of a
// frame, and the test whether two frames differ in a stretch of cells wider than one character
// of a line. The perceptual signature alone misses such changes: a light window stays lighter
// than the screen's mean whatever text it shows, so typing, an appended line or a replaced page
// flip too few of its bits. A blinking cursor (one character wide) and a clock's seconds (one or
// two small digits) stay below the width and so still count as unchanged; a typed word of two
// letters does not.
// Values; callable from any thread.
#pragma once

#include <cstdint>
#include <vector>

#include "OrlumeCore/Capture/PixelImage.hpp"

namespace orlume {

struct ContentGrid {
  static constexpr int64_t cellSide = 4;
  // The narrowest change that counts: 6 cells (24 pixels; a change 21 pixels wide always
  // reaches that many, one of 17 never does). Two characters of a 14 pt terminal font, which is
  // what typing one letter changes (the letter, and the cursor moving on). A text cursor alone is
  // one character wide; a clock's seconds are one or two digits of a small font.
  static constexpr int64_t minChangedCells = 6;
  // Changed cells this far apart still form one stretch: the blank between two words.
  static constexpr int64_t bridgedGapCells = 3;
  // A cell changed when its bytes' sum moved by more than this: 24 per pixel, the whole-screen
  // colour shift (over three channels) that the signature's colour test lets pass. One pixel of
  // a glyph turned to paper moves it by far more.
  static constexpr int64_t sumTolerance = 24 * cellSide * cellSide;

  int64_t width = 0;  // pixels of the frame
  int64_t height = 0;
  int64_t columns = 0;  // cells across and down; partial cells at the right and bottom edges count
  int64_t rows = 0;
  // columns × rows sums of the bytes (blue, green, red, alpha) of each cell's pixels, top row
  // first; a partial cell's sum is scaled as if it were whole
  std::vector<uint16_t> cells;

  // The grid of `image`; every pixel is read once.
  static ContentGrid of(const PixelImage& image);

  // The same in steps, for a caller that reads the image row by row anyway: a zero grid of the
  // image's size, then every row of the image once (top row first), then finish().
  static ContentGrid sized(int64_t width, int64_t height);
  void addRow(int64_t y, const uint8_t* row);
  void finish();

  // Whether some row of cells holds a stretch of changed cells at least minChangedCells wide
  // (gaps of up to bridgedGapCells unchanged cells bridged). Frames of different sizes differ
  // everywhere. An empty grid on either side says nothing, so it counts as no change.
  bool hasTextSizedChange(const ContentGrid& earlier) const;
  // Whether any one cell changed, however small the change: a frame still being drawn differs
  // from its finished self by as little as one letter. Frames of different sizes differ; an
  // empty grid on either side says nothing.
  bool hasChangedCell(const ContentGrid& earlier) const;

  bool operator==(const ContentGrid&) const = default;
};

}  // namespace orlume
