// Markdown shown as native text: one block per line, the fonts each row kind derives from the
// base size, item markers, and markup from the model shown as text, never interpreted.
#include "orlume/UI/MarkdownText.hpp"

#include <gtest/gtest.h>

#include <QTextBlock>
#include <QTextDocument>

#include "orlume/UI/QtTestApplication.hpp"

namespace orlume::app {
namespace {

TEST(MarkdownTextTest, RowsBecomeBlocksWithTheirFonts) {
  testing::qtTestApplication();
  MarkdownText text(13);
  text.setMarkdown("# Review\n## Next **steps**\n- call Ana\n10.   ship\n\n<b>not bold</b>");
  QTextDocument* document = text.document();
  ASSERT_EQ(document->blockCount(), 6);
  const auto block = [&](int i) { return document->findBlockByNumber(i); };
  EXPECT_EQ(block(0).text(), "Review");
  EXPECT_EQ(block(0).begin().fragment().charFormat().fontPointSize(), 16);
  EXPECT_EQ(block(0).begin().fragment().charFormat().fontWeight(), QFont::Bold);
  EXPECT_EQ(block(1).text(), "Next steps");
  EXPECT_EQ(block(1).begin().fragment().charFormat().fontPointSize(), 14.5);
  EXPECT_EQ(block(2).text(), "\u2022 call Ana");
  EXPECT_EQ(block(3).text(), "10. ship");
  EXPECT_EQ(block(4).text(), "");
  EXPECT_EQ(block(5).text(), "<b>not bold</b>");
  EXPECT_EQ(block(5).begin().fragment().charFormat().fontWeight(), QFont::Normal);
  // The strong run of the heading is bold on top of the heading's semibold.
  QTextBlock::iterator fragment = block(1).begin();
  ++fragment;
  EXPECT_EQ(fragment.fragment().text(), "steps");
  EXPECT_EQ(fragment.fragment().charFormat().fontWeight(), QFont::Bold);
}

}  // namespace
}  // namespace orlume::app
