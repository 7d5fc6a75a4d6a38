#include "Support/SyntheticScreen.hpp"

#include <algorithm>

#include <cmath>
#include <limits>
#include <vector>

namespace orlume::testing {

namespace {

struct Canvas {
  int64_t width;
  int64_t height;
  std::vector<uint8_t> bytes;

  void fill(int64_t x0, int64_t y0, int64_t w, int64_t h, uint8_t r, uint8_t g, uint8_t b) {
    for (int64_t y = std::max<int64_t>(y0, 0); y < std::min(y0 + h, height); ++y) {
      for (int64_t x = std::max<int64_t>(x0, 0); x < std::min(x0 + w, width); ++x) {
        uint8_t* p = &bytes[static_cast<size_t>((y * width + x) * 4)];
        p[0] = b;
        p[1] = g;
        p[2] = r;
        p[3] = 255;
      }
    }
  }
};

uint32_t nextRandom(uint32_t& state) {
  state = state * 1664525u + 1013904223u;
  return state >> 8;
}

// One glyph: a few strokes in a cell of `size` pixels, picked by `code`.
void glyph(Canvas& canvas, int64_t x, int64_t y, int64_t size, uint32_t code, uint8_t ink) {
  const int64_t stroke = std::max<int64_t>(1, size / 6);
  if (code & 1) canvas.fill(x, y, stroke, size, ink, ink, ink);                          // left stem
  if (code & 2) canvas.fill(x + size / 2, y, stroke, size, ink, ink, ink);               // right stem
  if (code & 4) canvas.fill(x, y, size / 2 + stroke, stroke, ink, ink, ink);             // top bar
  if (code & 8) canvas.fill(x, y + size / 2, size / 2 + stroke, stroke, ink, ink, ink);  // middle bar
  if (code & 16) canvas.fill(x, y + size - stroke, size / 2 + stroke, stroke, ink, ink, ink);
  if ((code & 31) == 0) canvas.fill(x + size / 4, y + size / 3, stroke, stroke, ink, ink, ink);  // a dot
}

void textRow(Canvas& canvas, int64_t x0, int64_t y, int64_t x1, int64_t size, uint32_t& random, uint8_t ink) {
  int64_t x = x0;
  while (x + size < x1) {
    const int64_t wordLength = 2 + nextRandom(random) % 8;
    for (int64_t i = 0; i < wordLength && x + size < x1; ++i, x += size * 2 / 3 + 1) {
      glyph(canvas, x, y, size, nextRandom(random), ink);
    }
    x += size;
  }
}

}  // namespace

std::shared_ptr<const PixelImage> syntheticScreen(int64_t width, int64_t height, uint32_t seed, uint32_t variant) {
  Canvas canvas{width, height, std::vector<uint8_t>(static_cast<size_t>(width * height * 4))};
  uint32_t random = seed * 2654435761u + 17;
  canvas.fill(0, 0, width, height, 58, 110, 165);  // desktop
  const int64_t glyphSize = std::max<int64_t>(6, height / 90);
  // Two windows: a title bar, then rows of text on white.
  for (int window = 0; window < 2; ++window) {
    const int64_t wx = window == 0 ? width / 20 : width / 2;
    const int64_t wy = window == 0 ? height / 12 : height / 5;
    const int64_t ww = width * 9 / 20;
    const int64_t wh = height * 2 / 3;
    canvas.fill(wx, wy, ww, wh, 250, 250, 250);
    canvas.fill(wx, wy, ww, glyphSize * 2, 225, 225, 230);
    textRow(canvas, wx + glyphSize, wy + glyphSize / 2, wx + ww / 2, glyphSize, random, 60);
    for (int64_t y = wy + glyphSize * 3; y + glyphSize < wy + wh; y += glyphSize * 2) {
      textRow(canvas, wx + glyphSize, y, wx + ww - glyphSize, glyphSize, random, 20);
    }
  }
  // The bar at the bottom, with the part that changes between consecutive screens.
  canvas.fill(0, height - glyphSize * 2, width, glyphSize * 2, 32, 32, 36);
  uint32_t clock = variant * 7919u + 1;
  textRow(canvas, width - glyphSize * 12, height - glyphSize * 2 + glyphSize / 2, width, glyphSize, clock, 235);
  return PixelImage::make(width, height, static_cast<size_t>(width * 4), std::move(canvas.bytes));
}

double psnr(const PixelImage& a, const PixelImage& b) {
  if (a.width() != b.width() || a.height() != b.height()) return 0;
  double squared = 0;
  for (int64_t y = 0; y < a.height(); ++y) {
    for (int64_t x = 0; x < a.width(); ++x) {
      const uint8_t* p = a.pixel(x, y);
      const uint8_t* q = b.pixel(x, y);
      for (int c = 0; c < 3; ++c) {
        const double d = static_cast<double>(p[c]) - q[c];
        squared += d * d;
      }
    }
  }
  if (squared == 0) return std::numeric_limits<double>::infinity();
  const double mse = squared / static_cast<double>(a.width() * a.height() * 3);
  return 10.0 * std::log10(255.0 * 255.0 / mse);
}

std::shared_ptr<const PixelImage> inkedPage(int64_t width, int64_t height, const std::vector<InkBox>& boxes) {
  std::vector<uint8_t> bytes(static_cast<size_t>(width * height * 4), 250);
  for (size_t i = 3; i < bytes.size(); i += 4) bytes[i] = 255;
  for (const InkBox& box : boxes) {
    for (int64_t y = box.y; y < box.y + box.height; ++y) {
      for (int64_t x = box.x; x < box.x + box.width; ++x) {
        std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>((y * width + x) * 4), 3, uint8_t{30});
      }
    }
  }
  return PixelImage::make(width, height, static_cast<size_t>(width * 4), std::move(bytes));
}

}  // namespace orlume::testing
