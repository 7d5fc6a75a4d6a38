// Highlight terms from search texts, and their boxes over scripted recognised lines: every
// occurrence, never overlapping, case-insensitive, in line, term, position order, and no
// recognition at all when no usable term is left.
#include "orlume/AppCore/FrameHighlighter.hpp"

#include <gtest/gtest.h>

namespace orlume::app {
namespace {

// Lines whose characters are boxed side by side, 0.01 wide each, on row `y`.
class ScriptedRecognizer final : public FrameTextRecognizer {
 public:
  std::vector<GlyphLine> recognize(const PixelImage&) override {
    ++calls;
    if (failing) throw std::runtime_error("model missing");
    std::vector<GlyphLine> out;
    double y = 0.9;
    for (const std::string& text : lines) {
      GlyphLine line{text, {}};
      for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != ' ') line.glyphs.push_back({i, 1, NormalizedRect{i * 0.01, y, 0.01, 0.02}});
      }
      out.push_back(std::move(line));
      y -= 0.1;
    }
    return out;
  }
  std::vector<std::string> lines;
  int calls = 0;
  bool failing = false;
};

TEST(FrameHighlighterTest, TermsAreTheDistinctLowerCasedWordsOfTwoOrMoreCharacters) {
  const std::pair<std::string, std::vector<std::string>> cases[] = {
      {"Budget review Q3", {"budget", "review", "q3"}},
      {"re-org, re-org!", {"re", "org"}},
      {"a I x", {}},
      {"", {}},
      {"Café e\u0301t\u00C9", {"café", "e\u0301té"}},  // a combining accent is part of its letter
      {"one two three four five six seven eight nine ten eleven twelve thirteen fourteen",
       {"one", "two", "three", "four", "five", "six", "seven", "eight", "nine", "ten", "eleven", "twelve"}},
  };
  for (const auto& [text, terms] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(FrameHighlighter::terms(text), terms);
  }
}

TEST(FrameHighlighterTest, EveryOccurrenceIsBoxedInLineTermPositionOrder) {
  ScriptedRecognizer recognizer;
  recognizer.lines = {"aaaa", "PLANNING the plan"};
  const auto image = PixelImage::filled(10, 10, 0, 0, 0);
  const std::vector<NormalizedRect> boxes = FrameHighlighter::boxes(*image, {"aa", "plan", "Planning"}, recognizer);
  const auto box = [](double line, size_t from, size_t count) {
    return NormalizedRect{from * 0.01, 0.9 - line * 0.1, count * 0.01, 0.02};
  };
  const NormalizedRect expected[] = {
      box(0, 0, 2), box(0, 2, 2),    // aaaa holds aa twice, not three times
      box(1, 0, 4), box(1, 13, 4),   // "plan" inside PLANNING, then the word plan
      box(1, 0, 8),                  // the longer term boxes the same word again
  };
  ASSERT_EQ(boxes.size(), std::size(expected));
  for (size_t i = 0; i < boxes.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_NEAR(boxes[i].x, expected[i].x, 1e-9);
    EXPECT_NEAR(boxes[i].y, expected[i].y, 1e-9);
    EXPECT_NEAR(boxes[i].width, expected[i].width, 1e-9);
    EXPECT_NEAR(boxes[i].height, expected[i].height, 1e-9);
  }
}

TEST(FrameHighlighterTest, NoUsableTermMeansNoRecognitionAndAFailureMeansNoBoxes) {
  ScriptedRecognizer recognizer;
  recognizer.lines = {"a b c"};
  const auto image = PixelImage::filled(10, 10, 0, 0, 0);
  EXPECT_TRUE(FrameHighlighter::boxes(*image, {}, recognizer).empty());
  EXPECT_TRUE(FrameHighlighter::boxes(*image, {"a", ""}, recognizer).empty());
  EXPECT_EQ(recognizer.calls, 0);
  recognizer.failing = true;
  EXPECT_TRUE(FrameHighlighter::boxes(*image, {"budget"}, recognizer).empty());
  EXPECT_EQ(recognizer.calls, 1);
}

}  // namespace
}  // namespace orlume::app
