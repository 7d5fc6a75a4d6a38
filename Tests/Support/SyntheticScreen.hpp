// Screens drawn from nothing for the video tests: a light desktop with windows and rows of
// glyph-like strokes (the shapes text gives an encoder), varied by a seed; and the pixel error
// between two images. Pure functions.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "OrlumeCore/Capture/PixelImage.hpp"

namespace orlume::testing {

// A desktop of `width` × `height` with text-like rows; `seed` changes the words, `variant`
// changes only the line at the bottom (a clock, a cursor), as consecutive screens differ.
std::shared_ptr<const PixelImage> syntheticScreen(int64_t width, int64_t height, uint32_t seed, uint32_t variant = 0);

// A light page (every channel 250) with dark boxes (30) where words would stand.
struct InkBox {
  int64_t x, y, width, height;
};
std::shared_ptr<const PixelImage> inkedPage(int64_t width, int64_t height, const std::vector<InkBox>& boxes);

// Peak signal-to-noise ratio in dB over the red, green and blue bytes of two images of the same
// size; +infinity when they are equal, 0 when the sizes differ.
double psnr(const PixelImage& a, const PixelImage& b);

}  // namespace orlume::testing
