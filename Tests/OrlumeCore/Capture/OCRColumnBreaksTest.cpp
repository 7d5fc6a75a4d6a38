#include "OrlumeCore/Capture/OCRColumnBreaks.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OrlumeCore/Common/CutWordMark.hpp"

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

// One line of words, each inked from its box's first column to its last (stems 2 px wide, the
// last one ending on the box's edge), over `fills`; the ink drawn first, so a window filled over
// it hides what it covers.
struct Inked {
  const char* text;
  int64_t left, right;
};

std::string separatedOver(const std::vector<Inked>& words, std::vector<Fill> over, std::vector<Fill> after = {}) {
  std::vector<Fill> fills;
  OCRLine line;
  for (const Inked& word : words) {
    for (int64_t x = word.left; x + 2 < word.right; x += 7) fills.push_back({x, x + 2, kLineTop, kLineTop + kLineHeight, 30});
    fills.push_back({word.right - 2, word.right, kLineTop, kLineTop + kLineHeight, 30});
    if (!line.text.empty()) line.text += ' ';
    const size_t start = line.text.size();
    line.text += word.text;
    line.words.push_back({start, line.text.size(), boxOf(word.left, word.right), 0.9f});
  }
  line.boundingBox = boxOf(words.front().left, words.back().right);
  fills.insert(fills.end(), over.begin(), over.end());
  // What lies beside the line after the windows are drawn (a cursor).
  fills.insert(fills.end(), after.begin(), after.end());
  return OCRColumnBreaks::separated(line, *frameOf(fills));
}

TEST(OCRColumnBreaksTest, AWordWhoseInkRunsIntoAnEdgeIsMarkedCutOnThatSide) {
  const std::string cut(kCutWordMarkUtf8);
  const struct {
    const char* name;
    std::vector<Inked> words;
    std::vector<Fill> over, after;
    std::string expected;
  } cases[] = {
      // The right end of a word under a window laid over it.
      {"a dark window over the word's end", {{"Wexcomb", 40, 120}, {"Qu", 150, 170}}, {{118, kWidth, 0, kHeight, 20}}, {},
       "Wexcomb" + cut + "\tQu"},
      {"a light window with a border over it", {{"Wexcomb", 40, 112}}, {{112, 113, 0, kHeight, 120}, {113, kWidth, 0, kHeight, 250}},
       {}, "Wexcomb" + cut},
      {"the recogniser left the cut glyph's sliver out of the box", {{"Wexcomb", 40, 116}},
       {{40, 120, kLineTop, kLineTop + kLineHeight, 240}, {116, 119, kLineTop + 2, kLineTop + 9, 30}, {119, kWidth, 0, kHeight, 20}},
       {}, "Wexcomb" + cut},
      {"the title bars of two windows, the edge below them only", {{"Wexcomb", 40, 120}},
       {{118, kWidth, kLineTop - 4, kHeight, 20}}, {}, "Wexcomb" + cut},
      // The start of a word in a window whose left part another window covers.
      {"a window over the word's start", {{"Brannag", 10, 60}, {"Gillivray", 100, 180}}, {{62, 101, 0, kHeight, 200}}, {},
       "Brannag\t" + cut + "Gillivray"},
      // The screen's own edges.
      {"the screen's right edge", {{"Tobiah", 300, 330}, {"Merriw", 338, kWidth}}, {}, {}, "Tobiah Merriw" + cut},
      {"the screen's left edge", {{"ndlecott", 0, 50}, {"said", 58, 80}}, {}, {}, cut + "ndlecott said"},
      // Paper between the ink and the edge: the word ends before the edge, whole.
      {"a margin of 2 px before a window's edge", {{"Wexcomb", 40, 120}, {"Qu", 150, 170}}, {{122, kWidth, 0, kHeight, 20}}, {},
       "Wexcomb\tQu"},
      {"a margin before a border", {{"Wexcomb", 40, 120}}, {{121, 122, 0, kHeight, 120}}, {}, "Wexcomb"},
      {"a window's soft shadow over the margin", {{"Wexcomb", 40, 112}},
       {{113, 114, 0, kHeight, 230}, {114, 115, 0, kHeight, 215}, {115, 116, 0, kHeight, 200}, {116, 117, 0, kHeight, 185},
        {117, 118, 0, kHeight, 170}, {118, kWidth, 0, kHeight, 20}},
       {}, "Wexcomb"},
      {"a margin after a window's edge", {{"Gillivray", 104, 180}}, {{0, 101, 0, kHeight, 200}}, {}, "Gillivray"},
      {"a margin at the screen's edges", {{"ndlecott", 1, 50}, {"Tobiah", 300, 330}, {"Merriw", 338, kWidth - 1}}, {}, {}, "ndlecott\tTobiah Merriw"},
      // Ink against something no taller than the line, or a rule only as tall: no edge.
      {"a cursor right after the word", {{"Wexcomb", 40, 120}}, {}, {{120, 122, kLineTop - 2, kLineTop + kLineHeight + 2, 30}},
       "Wexcomb"},
      {"a selection's highlight as tall as the line", {{"Wexcomb", 40, 120}},
       {{120, 160, kLineTop - 3, kLineTop + kLineHeight + 3, 150}}, {}, "Wexcomb"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(separatedOver(c.words, c.over, c.after), c.expected);
  }
}

}  // namespace
}  // namespace orlume
