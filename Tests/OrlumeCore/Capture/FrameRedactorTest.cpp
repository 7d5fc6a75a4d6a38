#include "OrlumeCore/Capture/FrameRedactor.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace orlume {
namespace {

// Every pixel different from its neighbours, so that any flat block shows.
std::shared_ptr<const PixelImage> gradient(int64_t width, int64_t height) {
  std::vector<uint8_t> bytes(static_cast<size_t>(width * height * 4));
  for (int64_t y = 0; y < height; ++y) {
    for (int64_t x = 0; x < width; ++x) {
      uint8_t* p = &bytes[static_cast<size_t>((y * width + x) * 4)];
      p[0] = static_cast<uint8_t>(x * 7), p[1] = static_cast<uint8_t>(y * 5), p[2] = static_cast<uint8_t>(x + y);
      p[3] = 255;
    }
  }
  return PixelImage::make(width, height, static_cast<size_t>(width * 4), std::move(bytes));
}

bool samePixel(const PixelImage& a, int64_t ax, int64_t ay, const PixelImage& b, int64_t bx, int64_t by) {
  return std::memcmp(a.pixel(ax, ay), b.pixel(bx, by), 4) == 0;
}

// Checks that the rectangle (top-left origin) is made of `columns` × 4 flat blocks of the given
// sizes, each different from its right neighbour, and that every pixel outside it is unchanged.
void expectBlocks(const PixelImage& in, const PixelImage& out, int64_t left, int64_t top, int64_t w, int64_t h,
                  int64_t blockW, int64_t blockH) {
  ASSERT_EQ(out.width(), in.width());
  ASSERT_EQ(out.height(), in.height());
  for (int64_t y = 0; y < in.height(); ++y) {
    for (int64_t x = 0; x < in.width(); ++x) {
      const bool inside = x >= left && x < left + w && y >= top && y < top + h;
      if (!inside) {
        ASSERT_TRUE(samePixel(in, x, y, out, x, y)) << "outside pixel changed at " << x << "," << y;
        continue;
      }
      const int64_t bx = left + (x - left) / blockW * blockW;
      const int64_t by = top + (y - top) / blockH * blockH;
      ASSERT_TRUE(samePixel(out, x, y, out, bx, by)) << "block not flat at " << x << "," << y;
    }
  }
  if (w > blockW) {
    EXPECT_FALSE(samePixel(out, left, top, out, left + blockW, top));
  }
}

TEST(FrameRedactor, NoRegionsReturnsTheSameImage) {
  const auto image = gradient(10, 10);
  EXPECT_EQ(FrameRedactor::redact(image, {}), image);
}

TEST(FrameRedactor, PixelatesRegionsIntoFourRowsOfBlocks) {
  struct Case {
    const char* name;
    int64_t width, height;
    NormalizedRect region;
    int64_t left, top, w, h, blockW, blockH;
  };
  const std::vector<Case> cases = {
      {"whole frame", 40, 20, NormalizedRect::unit(), 0, 0, 40, 20, 5, 5},
      {"0.1 × 0.02 of 1000 × 1000", 1000, 1000, {0.2, 0.3, 0.1, 0.02}, 200, 680, 100, 20, 5, 5},
      {"clipped at the corner", 100, 100, {0.6, 0.8, 0.9, 0.9}, 60, 0, 40, 20, 5, 5},
      {"tall and narrow", 100, 100, {0.5, 0.0, 0.01, 1.0}, 50, 0, 1, 100, 1, 25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto image = gradient(c.width, c.height);
    const auto redacted = FrameRedactor::redact(image, {c.region});
    ASSERT_NE(redacted, nullptr);
    expectBlocks(*image, *redacted, c.left, c.top, c.w, c.h, c.blockW, c.blockH);
  }
}

TEST(FrameRedactor, ABlockIsTheAverageOfThePixelsItCovers) {
  // 4 wide, 8 high, blue 0, 40, 80, 120 across: pixelated whole, 2 columns of 2 × 2 blocks.
  std::vector<uint8_t> bytes(4 * 8 * 4);
  for (size_t i = 0; i < 32; ++i) {
    bytes[i * 4] = static_cast<uint8_t>(i % 4 * 40);
    bytes[i * 4 + 3] = 255;
  }
  const auto image = PixelImage::make(4, 8, 16, bytes);
  const auto redacted = FrameRedactor::redact(image, {NormalizedRect::unit()});
  ASSERT_NE(redacted, nullptr);
  for (int64_t y = 0; y < 8; ++y) {
    EXPECT_EQ(redacted->pixel(0, y)[0], 20);
    EXPECT_EQ(redacted->pixel(1, y)[0], 20);
    EXPECT_EQ(redacted->pixel(2, y)[0], 100);
    EXPECT_EQ(redacted->pixel(3, y)[0], 100);
    EXPECT_EQ(redacted->pixel(3, y)[3], 255);
  }
}

TEST(FrameRedactor, SkipsRegionsOutsideOrEmptyAndLeavesTheInputAlone) {
  const auto image = gradient(50, 30);
  const std::vector<uint8_t> before(image->bytes().begin(), image->bytes().end());
  const auto redacted =
      FrameRedactor::redact(image, {{1.5, 1.5, 0.2, 0.2}, {1.0, 0.2, 0.1, 0.1}, {0.2, 0.2, 0.3, 0}, NormalizedRect::null()});
  ASSERT_NE(redacted, nullptr);
  EXPECT_NE(redacted, image);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), redacted->bytes().begin()));
  EXPECT_TRUE(std::equal(before.begin(), before.end(), image->bytes().begin()));
}

TEST(FrameRedactor, FailsClosedOnARegionItCannotPlace) {
  const auto image = gradient(20, 20);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(FrameRedactor::redact(image, {{0.1, 0.1, 0.2, 0.2}, {nan, 0.1, 0.2, 0.2}}), nullptr);
  EXPECT_EQ(FrameRedactor::redact(image, {{0.1, 0.1, 0.2, nan}}), nullptr);
}

}  // namespace
}  // namespace orlume
