#include "OrlumeCore/Observability/TextFrameRenderer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "OrlumeCore/Observability/PNGFile.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume {
namespace {

struct Ink {
  int64_t dark = 0;   // pixels darker than mid-grey
  int64_t other = 0;  // neither white nor grey (a coloured pixel would be a fault)
  int64_t top = -1;   // first and last rows holding ink
  int64_t bottom = -1;
};

Ink inkOf(const PixelImage& image) {
  Ink ink;
  for (int64_t y = 0; y < image.height(); ++y) {
    for (int64_t x = 0; x < image.width(); ++x) {
      const uint8_t* p = image.pixel(x, y);
      if (p[0] != p[1] || p[1] != p[2] || p[3] != 255) ++ink.other;
      if (p[0] < 128) {
        ++ink.dark;
        if (ink.top < 0) ink.top = y;
        ink.bottom = y;
      }
    }
  }
  return ink;
}

TEST(TextFrameRenderer, OneWordGivesAFrameOfTheMinimumHeightWithBlackInkInsideThePadding) {
  const auto image = TextFrameRenderer::renderImage("Invoice", 900, 30, 32);
  EXPECT_EQ(image->width(), 900);
  EXPECT_GE(image->height(), 94);
  EXPECT_LT(image->height(), 140);
  const Ink ink = inkOf(*image);
  EXPECT_GT(ink.dark, 100);
  EXPECT_EQ(ink.other, 0);
  EXPECT_GE(ink.top, 32);
  EXPECT_LT(ink.bottom, image->height() - 20);
  EXPECT_EQ(image->pixel(0, 0)[0], 255);  // white paper
}

TEST(TextFrameRenderer, LongerTextsWrapIntoTallerFrames) {
  const std::string line = "The quick brown fox jumps over the lazy dog";
  const int64_t one = TextFrameRenderer::renderImage(line, 900, 30, 32)->height();
  const int64_t three = TextFrameRenderer::renderImage(line + " " + line + " " + line, 900, 30, 32)->height();
  const int64_t six =
      TextFrameRenderer::renderImage(line + " " + line + " " + line + " " + line + " " + line + " " + line, 900, 30, 32)
          ->height();
  EXPECT_GT(three, one + 30);
  EXPECT_GT(six, three + 60);
}

TEST(TextFrameRenderer, RejectsSizesThatLeaveNoFrame) {
  struct Case {
    std::string text;
    int width;
    double fontSize;
    double padding;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Case cases[] = {
      {"x", 64, 30, 32}, {"x", 0, 30, 0},    {"x", 900, 0, 32},          {"x", 900, nan, 32},
      {"x", 900, 30, -1}, {"x", 900, 30, INFINITY}, {"x", 40000, 30, 32}, {"\xff\xfe", 900, 30, 32},
      {std::string(2000, 'W'), 100, 300, 10},  // one glyph a line: far taller than any image
  };
  for (const Case& c : cases) {
    EXPECT_THROW(TextFrameRenderer::renderImage(c.text, c.width, c.fontSize, c.padding), std::invalid_argument)
        << c.width << " " << c.fontSize << " " << c.padding;
  }
}

TEST(TextFrameRenderer, ThePNGHoldsTheRenderedFrameAndReplacesAnEarlierFile) {
  testing::TemporaryDirectory folder;
  const auto file = folder / "pangram.png";
  TextFrameRenderer::renderPNG("an earlier, much longer text that wraps onto a second line of the frame", file, 900, 30, 32);
  TextFrameRenderer::renderPNG("pangram", file, 900, 30, 32);
  const auto expected = TextFrameRenderer::renderImage("pangram", 900, 30, 32);
  const auto read = PNGFile::read(file);
  ASSERT_EQ(read->width(), expected->width());
  ASSERT_EQ(read->height(), expected->height());
  for (int64_t y = 0; y < read->height(); ++y) {
    ASSERT_EQ(0, std::memcmp(read->row(y), expected->row(y), 900 * 4)) << "row " << y;
  }
}

}  // namespace
}  // namespace orlume
