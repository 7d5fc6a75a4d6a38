// The highlighter with the real recogniser: a word drawn on a screen is boxed where it was
// drawn, whatever its case, and once per occurrence.
#include <gtest/gtest.h>

#include "Support/TextScreenRenderer.hpp"
#include "orlume/AppCore/FrameHighlighter.hpp"

namespace orlume::app {
namespace {

TEST(FrameHighlighterIntegrationTest, SearchedWordsAreBoxedWhereTheyStand) {
  testing::TextScreenLayout layout;
  layout.width = 800;
  layout.height = 200;
  layout.fontPixels = 20;
  layout.firstBaseline = 60;
  layout.lineSpacing = 60;
  const testing::RenderedScreen screen =
      testing::renderTextScreen({"Quarterly BUDGET review for the team", "the budget is due on Friday"}, layout);
  const std::shared_ptr<FrameTextRecognizer> recognizer = makeTesseractFrameTextRecognizer();
  const std::vector<NormalizedRect> boxes = FrameHighlighter::boxes(*screen.image, {"budget"}, *recognizer);
  ASSERT_EQ(boxes.size(), 2u);
  for (size_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const NormalizedRect& line = screen.lineBoxes[i];
    // Inside its line vertically, and much narrower than the line: only the word.
    EXPECT_GE(boxes[i].minY(), line.minY() - 0.03);
    EXPECT_LE(boxes[i].maxY(), line.maxY() + 0.03);
    EXPECT_GT(boxes[i].minX(), line.minX());
    EXPECT_LT(boxes[i].width, line.width / 3);
    EXPECT_GT(boxes[i].width, 0.05);
  }
  EXPECT_LT(boxes[1].minX(), boxes[0].minX());  // "the budget" starts further left than "Quarterly BUDGET"
}

}  // namespace
}  // namespace orlume::app
