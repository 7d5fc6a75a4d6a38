#include "OrlumeCore/Capture/FrameDifference.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace orlume::FrameDifference {

namespace {

constexpr int64_t cellSide = 4;

bool pixelChanged(const uint8_t* a, const uint8_t* b) {
  return std::abs(int{a[0]} - int{b[0]}) + std::abs(int{a[1]} - int{b[1]}) + std::abs(int{a[2]} - int{b[2]}) >
         pixelTolerance;
}

struct Box {
  int64_t left, top, right, bottom;  // inclusive, pixels
};

// Changed pixels inside the box (inclusive bounds).
int64_t changedIn(const PixelImage& a, const PixelImage& b, Box box) {
  int64_t count = 0;
  for (int64_t y = box.top; y <= box.bottom; ++y) {
    for (int64_t x = box.left; x <= box.right; ++x) count += pixelChanged(a.pixel(x, y), b.pixel(x, y)) ? 1 : 0;
  }
  return count;
}

bool atLeastShare(int64_t count, int64_t of, double share) {
  return static_cast<double>(count) >= share * static_cast<double>(of);
}

// Whether the changed pixels inside `cells` (a box of whole cells, clipped to the image, holding
// at least one changed pixel) form a filled rectangle or the outline of one.
bool cursorShaped(const PixelImage& a, const PixelImage& b, Box cells) {
  Box tight{cells.right, cells.bottom, cells.left, cells.top};
  for (int64_t y = cells.top; y <= cells.bottom; ++y) {
    for (int64_t x = cells.left; x <= cells.right; ++x) {
      if (!pixelChanged(a.pixel(x, y), b.pixel(x, y))) continue;
      tight.left = std::min(tight.left, x);
      tight.right = std::max(tight.right, x);
      tight.top = std::min(tight.top, y);
      tight.bottom = std::max(tight.bottom, y);
    }
  }
  const int64_t width = tight.right - tight.left + 1;
  const int64_t height = tight.bottom - tight.top + 1;
  // A cursor is one character: taller than wide, or a line at most three pixels thick. Wider,
  // it is a letter typed with the cursor moved on beside it, however much of the box they fill.
  if (width >= height && height > 3) return false;
  if (atLeastShare(changedIn(a, b, tight), width * height, cursorFilledShare)) return true;
  // A hollow box: each of the four edges changed along most of its length, the inside kept
  // (the letter under an unfocused terminal's cursor stays as it was).
  if (width < 3 || height < 3) return false;
  const auto edge = [&](Box line, int64_t length) { return atLeastShare(changedIn(a, b, line), length, cursorFilledShare); };
  if (!edge({tight.left, tight.top, tight.right, tight.top}, width) ||
      !edge({tight.left, tight.bottom, tight.right, tight.bottom}, width) ||
      !edge({tight.left, tight.top, tight.left, tight.bottom}, height) ||
      !edge({tight.right, tight.top, tight.right, tight.bottom}, height)) {
    return false;
  }
  // Edges of up to two pixels; what lies inside them is the letter the box surrounds.
  const Box inside{tight.left + 2, tight.top + 2, tight.right - 2, tight.bottom - 2};
  if (inside.left > inside.right || inside.top > inside.bottom) return true;
  const int64_t insideArea = (inside.right - inside.left + 1) * (inside.bottom - inside.top + 1);
  return static_cast<double>(changedIn(a, b, inside)) <= (1.0 - cursorFilledShare) * static_cast<double>(insideArea);
}

}  // namespace

bool beyondTextCursors(const PixelImage& earlier, const PixelImage& later) {
  if (earlier.width() != later.width() || earlier.height() != later.height()) return true;
  const int64_t width = earlier.width();
  const int64_t height = earlier.height();
  const int64_t columns = (width + cellSide - 1) / cellSide;
  const int64_t rows = (height + cellSide - 1) / cellSide;
  std::vector<uint8_t> changed(static_cast<size_t>(columns * rows), 0);
  bool any = false;
  const size_t rowBytes = static_cast<size_t>(width) * PixelImage::bytesPerPixel;
  for (int64_t y = 0; y < height; ++y) {
    if (std::memcmp(earlier.row(y), later.row(y), rowBytes) == 0) continue;
    uint8_t* cells = changed.data() + static_cast<size_t>((y / cellSide) * columns);
    for (int64_t x = 0; x < width; ++x) {
      if (pixelChanged(earlier.pixel(x, y), later.pixel(x, y))) {
        cells[x / cellSide] = 1;
        any = true;
      }
    }
  }
  if (!any) return false;

  // Each stretch of touching changed cells on its own: two carets (or a caret and a letter far
  // from it) are judged apart, a letter with the caret beside it together.
  std::vector<int64_t> stack;
  for (int64_t start = 0; start < columns * rows; ++start) {
    if (changed[static_cast<size_t>(start)] != 1) continue;
    changed[static_cast<size_t>(start)] = 2;
    stack.assign(1, start);
    int64_t left = columns, right = -1, top = rows, bottom = -1;
    while (!stack.empty()) {
      const int64_t cell = stack.back();
      stack.pop_back();
      const int64_t r = cell / columns, c = cell % columns;
      left = std::min(left, c), right = std::max(right, c), top = std::min(top, r), bottom = std::max(bottom, r);
      for (int64_t dr = -1; dr <= 1; ++dr) {
        for (int64_t dc = -1; dc <= 1; ++dc) {
          const int64_t nr = r + dr, nc = c + dc;
          if (nr < 0 || nr >= rows || nc < 0 || nc >= columns) continue;
          uint8_t& mark = changed[static_cast<size_t>(nr * columns + nc)];
          if (mark != 1) continue;
          mark = 2;
          stack.push_back(nr * columns + nc);
        }
      }
    }
    const Box cells{left * cellSide, top * cellSide, std::min(width, (right + 1) * cellSide) - 1,
                    std::min(height, (bottom + 1) * cellSide) - 1};
    if (!cursorShaped(earlier, later, cells)) return true;
  }
  return false;
}

}  // namespace orlume::FrameDifference
