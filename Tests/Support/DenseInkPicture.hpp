// A picture that is all fine ink: a one-dimensional cellular automaton (rule 137) grown row by
// row from a random first row, one black or white pixel a cell. Its texture of dots and small
// triangles looks like text to a recogniser everywhere and like words nowhere: a recogniser
// finds thousands of word candidates in it and, unbounded, reads it for minutes.
#pragma once

#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "OrlumeCore/Capture/PixelImage.hpp"

namespace orlume::testing {

inline std::shared_ptr<const PixelImage> denseInkPicture(int64_t width, int64_t height, uint32_t seed = 11) {
  constexpr unsigned rule = 137;
  std::mt19937 random(seed);
  std::vector<uint8_t> cells(static_cast<size_t>(width));
  for (uint8_t& cell : cells) cell = static_cast<uint8_t>(random() & 1u);
  std::vector<uint8_t> bytes(static_cast<size_t>(width * height) * PixelImage::bytesPerPixel);
  std::vector<uint8_t> next(cells.size());
  for (int64_t y = 0; y < height; ++y) {
    for (int64_t x = 0; x < width; ++x) {
      uint8_t* pixel = bytes.data() + static_cast<size_t>(y * width + x) * PixelImage::bytesPerPixel;
      const uint8_t tone = cells[static_cast<size_t>(x)] ? 0 : 255;
      pixel[0] = pixel[1] = pixel[2] = tone;
      pixel[3] = 255;
    }
    for (int64_t x = 0; x < width; ++x) {
      const unsigned left = x > 0 ? cells[static_cast<size_t>(x - 1)] : 0;
      const unsigned right = x + 1 < width ? cells[static_cast<size_t>(x + 1)] : 0;
      next[static_cast<size_t>(x)] = static_cast<uint8_t>((rule >> (left * 4 + cells[static_cast<size_t>(x)] * 2u + right)) & 1u);
    }
    cells.swap(next);
  }
  return PixelImage::make(width, height, width * PixelImage::bytesPerPixel, std::move(bytes));
}

}  // namespace orlume::testing
