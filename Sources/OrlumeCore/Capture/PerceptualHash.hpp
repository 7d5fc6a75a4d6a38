// A cheap frame signature that tells whether the screen really changed: an average hash over a
// small grey thumbnail plus the frame's average colour, and beside them the frame's content grid,
// which sees the changes of text that the thumbnail averages away. Pure functions; callable from
// any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "OrlumeCore/Capture/ContentGrid.hpp"
#include "OrlumeCore/Capture/PixelImage.hpp"

namespace orlume {

struct FrameSignature {
  int64_t side = 0;
  std::vector<uint8_t> gray;  // side × side bytes, top row first
  uint8_t avgR = 0;
  uint8_t avgG = 0;
  uint8_t avgB = 0;
  ContentGrid content{};  // empty in a signature made by hand: then only the hash decides

  // Positions at which the two average-hash bit lists differ; the largest int64_t when the two
  // cannot be compared (other side, or a grey list that is empty or of another length).
  int64_t structuralDistance(const FrameSignature& other) const;
  // Sum of the absolute differences of the three average channels, 0 to 765.
  int64_t colorDelta(const FrameSignature& other) const;
  // Structural distance at most the threshold (by default dedupThreshold(side, 0.015)) and colour
  // delta at most `colorThreshold`.
  bool isNearlyIdentical(const FrameSignature& other, std::optional<int64_t> structuralThreshold,
                         int64_t colorThreshold) const;
  // Whether this frame repeats `earlier`: nearly identical as above, and no change of text size
  // between the two content grids (ContentGrid::hasTextSizedChange). A cursor blink or a clock
  // tick is a duplicate; a typed word, an appended line or a replaced page is not.
  bool isDuplicateOf(const FrameSignature& earlier, std::optional<int64_t> structuralThreshold,
                     int64_t colorThreshold) const;

  // Whether this frame shows what `earlier` showed: the same grey thumbnail and average colour,
  // and no cell of the content grid changed. Stricter than isDuplicateOf: the test of whether a
  // window has finished drawing, not of whether it is worth keeping again.
  bool isStillFrom(const FrameSignature& earlier) const;

  bool operator==(const FrameSignature&) const = default;
};

namespace PerceptualHash {

inline constexpr int64_t defaultSide = 32;
inline constexpr double defaultDedupFraction = 0.015;
inline constexpr int64_t defaultColorThreshold = 24;

// The signature of `image` at thumbnail side `side`: an area-averaged side × side grey thumbnail
// (the aspect ratio is not kept), the average colour of the whole image and its content grid.
// Nothing for a side
// below 1 or above 4096 (callers pass 32), or when the thumbnail cannot be allocated.
std::optional<FrameSignature> compute(const PixelImage& image, int64_t side = defaultSide);

// Bit i is whether byte i is strictly above the integer mean of all bytes.
std::vector<bool> aHashBits(const std::vector<uint8_t>& grayscale);

// side × side × fraction, rounded half away from zero, at least 1. Side 32 at 0.015 gives 15.
int64_t dedupThreshold(int64_t side, double fraction);

}  // namespace PerceptualHash

}  // namespace orlume
