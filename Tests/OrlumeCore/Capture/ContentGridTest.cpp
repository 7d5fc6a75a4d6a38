#include "OrlumeCore/Capture/ContentGrid.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "OrlumeCore/Capture/PerceptualHash.hpp"
#include "Support/SyntheticScreen.hpp"
#include "Support/TextScreenRenderer.hpp"

namespace orlume {
namespace {

using testing::InkBox;

// A light 640 × 360 page (or another size) with dark boxes on it.
std::shared_ptr<const PixelImage> pageWith(const std::vector<InkBox>& boxes, int64_t width = 640, int64_t height = 360) {
  return testing::inkedPage(width, height, boxes);
}

bool changed(const std::shared_ptr<const PixelImage>& before, const std::shared_ptr<const PixelImage>& after) {
  return ContentGrid::of(*after).hasTextSizedChange(ContentGrid::of(*before));
}

TEST(ContentGrid, CellsCoverTheFrameAndFollowEveryPixel) {
  const auto image = pageWith({}, 21, 9);
  const ContentGrid grid = ContentGrid::of(*image);
  EXPECT_EQ(grid.columns, 6);
  EXPECT_EQ(grid.rows, 3);
  EXPECT_EQ(grid.cells.size(), 18u);
  EXPECT_EQ(grid, ContentGrid::of(*pageWith({}, 21, 9))) << "the same pixels give the same grid";

  // One pixel changed in the partial cell at the bottom right changes that cell alone, and by as
  // much as a pixel in a whole cell would.
  const ContentGrid dotted = ContentGrid::of(*pageWith({{20, 8, 1, 1}}, 21, 9));
  for (size_t i = 0; i < grid.cells.size(); ++i) EXPECT_EQ(dotted.cells[i] != grid.cells[i], i == 17) << i;
  EXPECT_EQ(grid.cells[17] - dotted.cells[17], 16 * 3 * (250 - 30));
}

TEST(ContentGrid, OnlyAStretchWiderThanOneCharacterInOneRowOfCellsIsAChange) {
  const struct {
    const char* name;
    std::vector<InkBox> boxes;
    bool change;
  } cases[] = {
      {"nothing", {}, false},
      {"a letter and the cursor moved on", {{80, 100, 22, 12}}, true},
      {"21 pixels", {{80, 100, 21, 12}}, true},
      {"17 pixels across a cell's edge", {{83, 100, 17, 12}}, false},
      {"two short words 12 pixels apart", {{80, 100, 12, 12}, {104, 100, 12, 12}}, true},
      {"two marks 16 pixels apart", {{80, 100, 12, 12}, {108, 100, 12, 12}}, false},
      {"a tall narrow cursor", {{80, 40, 16, 64}}, false},
      {"a diagonal of small marks", {{80, 100, 8, 4}, {88, 104, 8, 4}, {96, 108, 8, 4}, {104, 112, 8, 4}}, false},
      {"a one-pixel rule across", {{0, 200, 640, 1}}, true},
  };
  const auto blank = pageWith({});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(changed(blank, pageWith(c.boxes)), c.change);
  }
}

TEST(ContentGrid, TheSignatureCarriesTheSameGridAsTheImageGives) {
  for (const auto& [width, height] : {std::pair<int64_t, int64_t>{640, 360}, {21, 9}, {37, 35}}) {
    const auto image = pageWith({{3, 2, 9, 5}}, width, height);
    EXPECT_EQ(PerceptualHash::compute(*image)->content, ContentGrid::of(*image)) << width << "x" << height;
  }
}

TEST(ContentGrid, FramesOfOtherSizesDifferAndAnEmptyGridSaysNothing) {
  EXPECT_TRUE(ContentGrid::of(*pageWith({}, 640, 360)).hasTextSizedChange(ContentGrid::of(*pageWith({}, 640, 368))));
  const ContentGrid grid = ContentGrid::of(*pageWith({}));
  EXPECT_FALSE(grid.hasTextSizedChange(ContentGrid{}));
  EXPECT_FALSE(ContentGrid{}.hasTextSizedChange(grid));
}

// The faults the signature alone let through, on real text: a light window stays lighter than
// the screen's mean whatever it shows, so the thumbnail hardly changes.
TEST(FrameSignatureDuplicates, TextChangesInALightWindowAreNotDuplicatesButCursorAndSecondsAre) {
  testing::TextScreenLayout layout;
  layout.fontPixels = 18;
  std::vector<std::string> lines = testing::documentLines(0, 12);
  const auto base = testing::renderTextScreen(lines, layout).image;

  std::vector<std::string> typed = lines;
  typed[5] += " invoices";
  std::vector<std::string> shortWord = lines;
  shortWord[11] += " wren";
  std::vector<std::string> appended = lines;
  appended.push_back("Marmot55 ledger quarterly");
  std::vector<std::string> replaced = testing::documentLines(40, 12);

  // A block cursor one character wide after the last line, a clock's two seconds digits and its
  // four digits of hours and minutes in a panel.
  std::vector<uint8_t> cursorBytes(base->bytes().begin(), base->bytes().end());
  std::vector<uint8_t> clockBytes = cursorBytes;
  std::vector<uint8_t> secondsBytes = cursorBytes;
  const auto paint = [&](std::vector<uint8_t>& bytes, InkBox box) {
    for (int64_t y = box.y; y < box.y + box.height; ++y) {
      for (int64_t x = box.x; x < box.x + box.width; ++x) {
        uint8_t* p = &bytes[static_cast<size_t>(y) * base->bytesPerRow() + static_cast<size_t>(x) * 4];
        p[0] = p[1] = p[2] = 20;
      }
    }
  };
  paint(cursorBytes, {40, 330, 11, 22});
  for (int digit = 0; digit < 4; ++digit) paint(clockBytes, {1800 + digit * 9 + (digit >= 2 ? 4 : 0), 4, 6, 10});
  for (int digit = 0; digit < 2; ++digit) paint(secondsBytes, {1800 + digit * 9, 4, 6, 10});
  const auto cursor = PixelImage::make(base->width(), base->height(), base->bytesPerRow(), cursorBytes);
  const auto clock = PixelImage::make(base->width(), base->height(), base->bytesPerRow(), clockBytes);
  const auto seconds = PixelImage::make(base->width(), base->height(), base->bytesPerRow(), secondsBytes);

  const struct {
    const char* name;
    std::shared_ptr<const PixelImage> frame;
    bool duplicate;
  } cases[] = {
      {"the same screen", testing::renderTextScreen(lines, layout).image, true},
      {"a typed word", testing::renderTextScreen(typed, layout).image, false},
      {"an appended line", testing::renderTextScreen(appended, layout).image, false},
      {"a replaced page", testing::renderTextScreen(replaced, layout).image, false},
      {"a short word typed", testing::renderTextScreen(shortWord, layout).image, false},
      {"a blinking cursor", cursor, true},
      {"a clock's seconds", seconds, true},
      {"a clock's hours and minutes", clock, false},
  };
  const FrameSignature earlier = *PerceptualHash::compute(*base);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FrameSignature later = *PerceptualHash::compute(*c.frame);
    // The signature alone takes every one of them for the same screen.
    EXPECT_TRUE(later.isNearlyIdentical(earlier, std::nullopt, PerceptualHash::defaultColorThreshold));
    EXPECT_EQ(later.isDuplicateOf(earlier, std::nullopt, PerceptualHash::defaultColorThreshold), c.duplicate);
  }
}

}  // namespace
}  // namespace orlume
