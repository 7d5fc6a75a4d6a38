#include "OrlumeCore/Capture/OCRColumnBreaks.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace orlume {
namespace {

constexpr int64_t kWidth = 400;
constexpr int64_t kHeight = 300;
constexpr int64_t kLineTop = 140;  // the line's rows: [140, 152)
constexpr int64_t kLineHeight = 12;

// A filled rectangle of one tone: columns [left, right), rows [top, bottom).
struct Fill {
  int64_t left, right, top, bottom;
  uint8_t tone;
};

std::shared_ptr<const PixelImage> frameOf(const std::vector<Fill>& fills) {
  const size_t stride = static_cast<size_t>(kWidth) * PixelImage::bytesPerPixel;
  std::vector<uint8_t> bytes(stride * kHeight, 240);
  for (const Fill& f : fills) {
    for (int64_t y = f.top; y < f.bottom; ++y) {
      for (int64_t x = f.left; x < f.right; ++x) {
        uint8_t* p = &bytes[static_cast<size_t>(y) * stride + static_cast<size_t>(x) * PixelImage::bytesPerPixel];
        p[0] = p[1] = p[2] = f.tone;
      }
    }
  }
  return PixelImage::make(kWidth, kHeight, stride, std::move(bytes));
}

NormalizedRect boxOf(int64_t left, int64_t right, int64_t top = kLineTop, int64_t bottom = kLineTop + kLineHeight) {
  const double w = kWidth, h = kHeight;
  return {left / w, 1.0 - bottom / h, (right - left) / w, (bottom - top) / h};
}

// "Tamsin Achterberg Qu": the third word is read from columns [x, x + 20); its glyphs drawn as
// ink on whatever stands there.
struct Layout {
  int64_t thirdLeft;
  std::vector<Fill> fills;
};

OCRLine lineOver(int64_t thirdLeft) {
  OCRLine line("Tamsin Achterberg Qu", 0.9f, boxOf(40, thirdLeft + 20));
  line.words = {{0, 6, boxOf(40, 100), 0.9f}, {7, 17, boxOf(108, 190), 0.9f}, {18, 20, boxOf(thirdLeft, thirdLeft + 20), 0.9f}};
  return line;
}

std::vector<Fill> inked(std::vector<Fill> fills, int64_t thirdLeft) {
  // The words' ink: a few stems per word, no taller than the line.
  for (const auto& [left, right] : {std::pair<int64_t, int64_t>{40, 100}, {108, 190}, {thirdLeft, thirdLeft + 20}}) {
    for (int64_t x = left; x < right; x += 7) fills.push_back({x, x + 2, kLineTop, kLineTop + kLineHeight, 30});
  }
  return fills;
}

TEST(OCRColumnBreaksTest, AWindowsEdgeOrAColumnGapBetweenTwoWordsBecomesATab) {
  const struct {
    const char* name;
    int64_t thirdLeft;
    std::vector<Fill> fills;
    std::string expected;
  } cases[] = {
      {"a word space in one window", 196, {}, "Tamsin Achterberg Qu"},
      {"a border between two windows of one tone", 200, {{195, 196, 0, kHeight, 120}}, "Tamsin Achterberg\tQu"},
      {"a light window beside a dark one", 200, {{194, kWidth, 0, kHeight, 20}}, "Tamsin Achterberg\tQu"},
      {"title bars side by side, the border below them only", 200, {{195, 197, kLineTop - 4, kHeight, 90}},
       "Tamsin Achterberg\tQu"},
      {"the edge ends on the word it cut", 196, {{190, 191, 0, kHeight, 120}}, "Tamsin Achterberg\tQu"},
      {"a gap of several line heights", 240, {}, "Tamsin Achterberg\tQu"},
      {"a text cursor between the words", 198, {{193, 194, kLineTop - 2, kLineTop + kLineHeight + 2, 20}},
       "Tamsin Achterberg Qu"},
      {"a selected word, its highlight an edge as tall as the line", 196,
       {{194, 218, kLineTop - 3, kLineTop + kLineHeight + 3, 150}}, "Tamsin Achterberg Qu"},
      {"an edge that stops short of the line's rows", 200, {{195, 196, 0, kLineTop - 1, 120}}, "Tamsin Achterberg Qu"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto frame = frameOf(inked(c.fills, c.thirdLeft));
    const OCRLine line = lineOver(c.thirdLeft);
    const std::string text = OCRColumnBreaks::separated(line, *frame);
    EXPECT_EQ(text, c.expected);
    // Byte for byte where it is not a break: the words' ranges still hold.
    for (const OCRWord& word : line.words) {
      EXPECT_EQ(text.substr(word.byteStart, word.byteEnd - word.byteStart),
                line.text.substr(word.byteStart, word.byteEnd - word.byteStart));
    }
  }
}

TEST(OCRColumnBreaksTest, ALineWhoseWordsCannotBePlacedIsLeftAsItIs) {
  const auto frame = frameOf({{194, kWidth, 0, kHeight, 20}});
  OCRLine noWords("Tamsin Achterberg Qu", 0.9f, boxOf(40, 220));
  OCRLine outOfRange = lineOver(200);
  outOfRange.words.back().byteEnd = 40;
  OCRLine twoSpaces = lineOver(200);
  twoSpaces.text = "Tamsin Achterberg  Qu";
  twoSpaces.words.back() = {19, 21, boxOf(200, 220), 0.9f};
  for (const OCRLine& line : {noWords, outOfRange, twoSpaces}) {
    EXPECT_EQ(OCRColumnBreaks::separated(line, *frame), line.text);
  }
}

}  // namespace
}  // namespace orlume
