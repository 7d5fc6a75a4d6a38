#include "OrlumeCore/Capture/ChangedRegionOCREngine.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "OrlumeCore/Capture/FrameRedactor.hpp"
#include "OrlumeCore/Capture/OCRJobHandler.hpp"
#include "OrlumeCore/Capture/SensitiveContentDetector.hpp"
#include "Support/DecorationScreens.hpp"

namespace orlume {
namespace {

using namespace std::chrono_literals;

constexpr uint8_t kPaper = 240;
constexpr uint8_t kFrame = 200;  // a window's frame: not paper, yet no ink either
constexpr int64_t kWidth = 200;
constexpr int64_t kHeight = 400;

// A block of ink standing in for a line of text.
struct Block {
  int64_t top, height, left, width;
  uint8_t tone;
  bool hatched = false;  // every other pixel, chequered, is paper: a scroll bar's trough
};

std::shared_ptr<const PixelImage> frameOf(const std::vector<Block>& blocks, int64_t width = kWidth,
                                          int64_t height = kHeight) {
  const size_t stride = static_cast<size_t>(width) * PixelImage::bytesPerPixel;
  std::vector<uint8_t> bytes(stride * static_cast<size_t>(height), kPaper);
  for (const Block& b : blocks) {
    for (int64_t y = b.top; y < b.top + b.height; ++y) {
      for (int64_t x = b.left; x < b.left + b.width; ++x) {
        if (b.hatched && (x + y) % 2 == 1) continue;
        uint8_t* p = bytes.data() + static_cast<size_t>(y) * stride + static_cast<size_t>(x) * PixelImage::bytesPerPixel;
        p[0] = p[1] = p[2] = b.tone;
      }
    }
  }
  return PixelImage::make(width, height, stride, std::move(bytes));
}

// Reads every run of inked rows as one line whose text depends only on the ink in it, so a band
// holding a run reads it exactly as the whole frame does. Records the height of each image and
// counts the lines it reads.
class BlockReader final : public OCREngine {
 public:
  std::vector<OCRLine> recognizeText(const PixelImage& image) override {
    {
      std::lock_guard lock(mu_);
      heights_.push_back(image.height());
      if (failNext_) {
        failNext_ = false;
        throw std::runtime_error("recognition failed");
      }
    }
    std::vector<OCRLine> lines;
    const auto inked = [&](int64_t y) {
      for (int64_t x = 0; x < image.width(); ++x) {
        if (image.pixel(x, y)[0] != kPaper && image.pixel(x, y)[0] != kFrame) return true;
      }
      return false;
    };
    for (int64_t y = 0; y < image.height();) {
      if (!inked(y)) {
        ++y;
        continue;
      }
      const int64_t top = y;
      int64_t left = image.width(), right = 0, ink = 0;
      for (; y < image.height() && inked(y); ++y) {
        for (int64_t x = 0; x < image.width(); ++x) {
          const uint8_t tone = image.pixel(x, y)[0];
          if (tone == kPaper || tone == kFrame) continue;
          ink += 256 - tone;
          left = std::min(left, x);
          right = std::max(right, x + 1);
        }
      }
      const double w = static_cast<double>(image.width()), h = static_cast<double>(image.height());
      lines.emplace_back("ink " + std::to_string(ink) + " over " + std::to_string(right - left), 0.9f,
                         NormalizedRect{left / w, 1.0 - y / h, (right - left) / w, (y - top) / h});
    }
    std::lock_guard lock(mu_);
    linesRead_ += static_cast<int64_t>(lines.size());
    return lines;
  }

  std::vector<int64_t> takeHeights() {
    std::lock_guard lock(mu_);
    return std::exchange(heights_, {});
  }
  int64_t takeLinesRead() {
    std::lock_guard lock(mu_);
    return std::exchange(linesRead_, 0);
  }
  void failNext() {
    std::lock_guard lock(mu_);
    failNext_ = true;
  }

 private:
  std::mutex mu_;
  std::vector<int64_t> heights_;  // guarded by mu_
  int64_t linesRead_ = 0;         // guarded by mu_
  bool failNext_ = false;         // guarded by mu_
};

void expectSameLines(const std::vector<OCRLine>& found, const std::vector<OCRLine>& full) {
  ASSERT_EQ(found.size(), full.size());
  for (size_t i = 0; i < found.size(); ++i) {
    EXPECT_EQ(found[i].text, full[i].text) << "line " << i;
    ASSERT_TRUE(found[i].boundingBox && full[i].boundingBox);
    const NormalizedRect& a = *found[i].boundingBox;
    const NormalizedRect& b = *full[i].boundingBox;
    EXPECT_NEAR(a.x, b.x, 1e-9);
    EXPECT_NEAR(a.y, b.y, 1e-9);
    EXPECT_NEAR(a.width, b.width, 1e-9);
    EXPECT_NEAR(a.height, b.height, 1e-9);
  }
}

// Ten lines of text, 12 rows tall on a 30-row pitch.
std::vector<Block> page(size_t count = 10) {
  std::vector<Block> blocks;
  for (size_t i = 0; i < count; ++i) {
    blocks.push_back({10 + 30 * static_cast<int64_t>(i), 12, 10, 60 + 10 * static_cast<int64_t>(i % 5), 40});
  }
  return blocks;
}

TEST(ChangedRegionOCREngineTest, EditsReadOnlyTheirBandsAndGiveWhatAFullReadingGives) {
  std::vector<Block> halfLine = page();
  // Only the lower rows of line 4 change: its whole line must still be read again.
  halfLine.push_back({136, 4, 20, 30, 90});
  std::vector<Block> typed = page();
  typed.push_back({310, 12, 10, 90, 40});
  std::vector<Block> widened = page();
  widened[2].width += 40;
  std::vector<Block> removed = page();
  removed.erase(removed.begin() + 5);
  std::vector<Block> speck = page();
  speck.push_back({10 + 30 * 4 + 6, 1, 150, 1, kFrame});  // in line 4's rows, right of its ink
  std::vector<Block> twoPlaces = page();
  twoPlaces[1].tone = 70;
  twoPlaces[8].tone = 70;
  const struct {
    const char* name;
    std::vector<Block> next;
    size_t bands;
  } cases[] = {
      {"a new line typed below the others", typed, 1},
      {"a line made longer", widened, 1},
      {"the lower part of a line changed", halfLine, 1},
      {"a line removed", removed, 1},
      {"a speck changed beside a line", speck, 1},
      {"lines changed in two places", twoPlaces, 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reader = std::make_shared<BlockReader>();
    ChangedRegionOCREngine engine(reader);
    engine.recognizeFrame(*frameOf(page()), 1);
    EXPECT_EQ(reader->takeHeights(), std::vector<int64_t>{kHeight});

    const auto next = frameOf(c.next);
    const auto found = engine.recognizeFrame(*next, 1);
    const auto heights = reader->takeHeights();
    EXPECT_EQ(heights.size(), c.bands);
    for (const int64_t h : heights) EXPECT_LT(h, kHeight / 4);
    expectSameLines(found, reader->recognizeText(*next));
  }
}

// Rows that cross a window's frame or a neighbouring window are never blank across the whole
// screen, nor is a hatched scroll bar a few pixels left of the text; a band still ends at the
// blank rows around the line that changed.
TEST(ChangedRegionOCREngineTest, ABandEndsAtRowsBlankWhereTheScreenChanged) {
  std::vector<Block> beside = page();
  beside.push_back({0, kHeight, 150, 2, kFrame});
  beside.push_back({0, kHeight, 160, 40, kFrame});  // a panel beside the window
  std::vector<Block> besideAfter = beside;
  besideAfter[1].width += 20;  // still left of the frame
  std::vector<Block> scrollBar = page();
  scrollBar.push_back({0, kHeight, 0, 8, kFrame, true});
  std::vector<Block> scrollBarAfter = scrollBar;
  scrollBarAfter[4].tone = 70;  // the whole line, from its first column two pixels off the bar
  const struct {
    const char* name;
    std::vector<Block> before, after;
  } cases[] = {
      {"a window's frame and a panel right of the line", beside, besideAfter},
      {"a hatched scroll bar left of the line", scrollBar, scrollBarAfter},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reader = std::make_shared<BlockReader>();
    ChangedRegionOCREngine engine(reader);
    engine.recognizeFrame(*frameOf(c.before), 1);
    reader->takeHeights();
    const auto next = frameOf(c.after);
    const auto found = engine.recognizeFrame(*next, 1);
    const auto heights = reader->takeHeights();
    ASSERT_EQ(heights.size(), 1u);
    EXPECT_LE(heights[0], 12 + 2 * 3) << "the line and its padding, not its neighbours";
    EXPECT_EQ(found, reader->recognizeText(*next));
  }
}

// A change confined to a few columns is read in those columns: the lines beside it on the same
// rows are not read again, while a line that changes, or that a character typed after it
// continues, still is.
TEST(ChangedRegionOCREngineTest, AChangeBesideLinesOnTheirRowsLeavesThemUnread) {
  // An editor's scroll bar two pixels left of its text: a hatched thumb on a plain trough,
  // moving down by two rows, grows through its hatching over the rows of several lines.
  const auto withThumb = [](int64_t thumbTop) {
    std::vector<Block> blocks = page();
    blocks.push_back({thumbTop, 150, 0, 8, kFrame, true});
    return blocks;
  };
  std::vector<Block> cursor = withThumb(60);
  cursor.push_back({10 + 30 * 4, 12, 150, 2, kFrame});  // a cursor blinking far right of line 4
  std::vector<Block> lineChanged = withThumb(62);
  lineChanged[4].tone = 70;
  std::vector<Block> typedAfter = withThumb(62);
  typedAfter.push_back({typedAfter[3].top + 4, 8, typedAfter[3].left + typedAfter[3].width + 4, 6, 40});
  const struct {
    const char* name;
    std::vector<Block> next;
    int64_t linesRead;
  } cases[] = {
      {"the thumb moved", withThumb(62), 0},
      {"a cursor blinked along a line's rows", cursor, 0},
      {"the thumb moved and a line beside it changed", lineChanged, 1},
      {"the thumb moved and a letter was typed after a line beside it", typedAfter, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reader = std::make_shared<BlockReader>();
    ChangedRegionOCREngine engine(reader);
    engine.recognizeFrame(*frameOf(withThumb(60)), 1);
    reader->takeHeights();
    reader->takeLinesRead();
    const auto next = frameOf(c.next);
    const auto found = engine.recognizeFrame(*next, 1);
    EXPECT_EQ(reader->takeLinesRead(), c.linesRead);
    for (const int64_t h : reader->takeHeights()) EXPECT_LT(h, kHeight / 2);
    expectSameLines(found, reader->recognizeText(*next));
  }
}

// A stretch of ink: rows [top, bottom) of a run of inked rows, columns [left, right) that fewer
// than a given number of blank columns part, and how much ink it holds.
struct InkStretch {
  int64_t top = 0, bottom = 0, left = 0, right = 0, amount = 0;
};

// The stretches of ink of each run of inked rows, top to bottom, each run's left to right.
std::vector<std::vector<InkStretch>> inkStretches(const PixelImage& image, int64_t blankColumns) {
  const auto ink = [&](int64_t x, int64_t y) {
    const uint8_t tone = image.pixel(x, y)[0];
    return tone != kPaper && tone != kFrame;
  };
  std::vector<std::vector<InkStretch>> runs;
  for (int64_t y = 0; y < image.height();) {
    const auto inked = [&](int64_t row) {
      for (int64_t x = 0; x < image.width(); ++x) {
        if (ink(x, row)) return true;
      }
      return false;
    };
    if (!inked(y)) {
      ++y;
      continue;
    }
    const int64_t top = y;
    while (y < image.height() && inked(y)) ++y;
    const auto column = [&](int64_t c) {
      for (int64_t row = top; row < y; ++row) {
        if (ink(c, row)) return true;
      }
      return false;
    };
    std::vector<InkStretch>& run = runs.emplace_back();
    for (int64_t x = 0; x < image.width();) {
      if (!column(x)) {
        ++x;
        continue;
      }
      InkStretch stretch{top, y, x, x + 1, 0};
      for (; x < image.width() && x - stretch.right < blankColumns; ++x) {
        if (column(x)) stretch.right = x + 1;
      }
      for (int64_t row = top; row < y; ++row) {
        for (int64_t c = stretch.left; c < stretch.right; ++c) {
          stretch.amount += ink(c, row) ? 256 - image.pixel(c, row)[0] : 0;
        }
      }
      run.push_back(stretch);
    }
  }
  return runs;
}

NormalizedRect boxOf(const InkStretch& stretch, const PixelImage& image) {
  const double w = static_cast<double>(image.width()), h = static_cast<double>(image.height());
  return NormalizedRect{stretch.left / w, 1.0 - stretch.bottom / h, (stretch.right - stretch.left) / w,
                        (stretch.bottom - stretch.top) / h};
}

// Reads each block of ink as a line of its own: a run of inked rows is cut where 20 blank
// columns (or as many as given) part its ink, as a recogniser parts two columns of text. Counts
// the lines it reads.
class ColumnReader final : public OCREngine {
 public:
  explicit ColumnReader(int64_t blankColumns = 20) : blankColumns_(blankColumns) {}
  std::vector<OCRLine> recognizeText(const PixelImage& image) override {
    std::vector<OCRLine> lines;
    for (const auto& run : inkStretches(image, blankColumns_)) {
      for (const InkStretch& stretch : run) {
        const std::string width = std::to_string(stretch.right - stretch.left);
        lines.emplace_back("ink " + std::to_string(stretch.amount) + " over " + width, 0.9f, boxOf(stretch, image));
      }
    }
    linesRead += static_cast<int64_t>(lines.size());
    return lines;
  }
  int64_t linesRead = 0;

 private:
  int64_t blankColumns_;
};

// A thumb no taller than two lines, just left of where the lines start, moves beside them: no
// line is read again, however close (only a change after a line's end continues it).
TEST(ChangedRegionOCREngineTest, AShortChangeJustBeforeALinesStartLeavesItUnread) {
  const auto withThumb = [](int64_t thumbTop) {
    std::vector<Block> blocks = page();
    blocks.push_back({thumbTop, 20, 0, 8, kFrame, true});
    return blocks;
  };
  auto reader = std::make_shared<BlockReader>();
  ChangedRegionOCREngine engine(reader);
  engine.recognizeFrame(*frameOf(withThumb(100)), 1);
  reader->takeLinesRead();
  const auto next = frameOf(withThumb(102));
  const auto found = engine.recognizeFrame(*next, 1);
  EXPECT_EQ(reader->takeLinesRead(), 0);
  expectSameLines(found, reader->recognizeText(*next));
}

// A letter drawn just before a line's first (a window that drew a word's first letter late; a
// letter typed at a line's start) is read with the line, and with the line before it that it
// continues on the same rows, so the word is read whole, as a reading of the whole frame reads it.
TEST(ChangedRegionOCREngineTest, ALetterDrawnJustBeforeALinesStartIsReadWithTheLine) {
  std::vector<Block> halfDrawn = page(3);
  halfDrawn.push_back({100, 12, 30, 40, 40});  // "$ echo"
  halfDrawn.push_back({100, 12, 84, 80, 40});  // "ESTREL marsh", apart from it by a gap
  std::vector<Block> finished = halfDrawn;
  finished.push_back({100, 12, 78, 5, 40});  // the "K", one pixel before the rest of its word
  auto reader = std::make_shared<ColumnReader>(10);
  ChangedRegionOCREngine engine(reader);
  ASSERT_EQ(engine.recognizeFrame(*frameOf(halfDrawn), 1).size(), 5u) << "the two parts are two lines";
  const auto next = frameOf(finished);
  expectSameLines(engine.recognizeFrame(*next, 1), reader->recognizeText(*next));
}

// Text that scrolled is found again where it moved to: its lines keep what was read of them, and
// only what came into view, or changed as it moved, is read.
TEST(ChangedRegionOCREngineTest, TextThatScrolledIsMovedNotReadAgain) {
  // A document of dense lines of distinct widths, twenty in view on a 16-row pitch from `first`;
  // hatched, as glyphs are never one tone across a line.
  const auto view = [](int64_t first, std::optional<int64_t> changed = std::nullopt) {
    std::vector<Block> blocks;
    for (int64_t k = 0; k < 20; ++k) {
      const int64_t line = first + k;
      const auto tone = static_cast<uint8_t>(line == changed ? 70 : 40);
      blocks.push_back({10 + 16 * k, 12, 10, 40 + 7 * (line % 17), tone, true});
    }
    return blocks;
  };
  const struct {
    const char* name;
    int64_t from;
    std::vector<Block> next;
    int64_t rowsRead;  // at most
  } cases[] = {
      {"two lines down", 0, view(2), 2 * 16 + 6},
      {"half a page down", 0, view(10), 10 * 16 + 6},
      {"three lines back up", 5, view(2), 3 * 16 + 6},
      {"two lines down while a line that moved changed", 0, view(2, 6), 3 * 16 + 2 * 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reader = std::make_shared<BlockReader>();
    ChangedRegionOCREngine engine(reader);
    engine.recognizeFrame(*frameOf(view(c.from)), 1);
    reader->takeHeights();
    const auto next = frameOf(c.next);
    const auto found = engine.recognizeFrame(*next, 1);
    int64_t rows = 0;
    for (const int64_t h : reader->takeHeights()) rows += h;
    EXPECT_LE(rows, c.rowsRead);
    expectSameLines(found, reader->recognizeText(*next));
  }
}

// A label just left of the text, read as a line of its own, changes while the text scrolls: the
// rows it shares with lines that moved are not left unread, so it is not lost.
TEST(ChangedRegionOCREngineTest, ALabelBesideScrolledTextThatChangedIsReadAgain) {
  const auto view = [](int64_t first, uint8_t labelTone) {
    std::vector<Block> blocks;
    // Each line of its own tone, so that a row of text that moved differs from its first column.
    for (int64_t k = 0; k < 20; ++k) {
      const int64_t line = first + k;
      blocks.push_back({10 + 16 * k, 12, 40, 40 + 7 * (line % 17), static_cast<uint8_t>(20 + 5 * (line % 7)), true});
    }
    blocks.push_back({10 + 16 * 6, 12, 2, 28, labelTone, true});
    return blocks;
  };
  auto reader = std::make_shared<ColumnReader>(6);
  ChangedRegionOCREngine engine(reader);
  engine.recognizeFrame(*frameOf(view(0, 40)), 1);
  const auto next = frameOf(view(2, 70));
  // Bands side by side come one after the other, so the lines are compared in the frame's order.
  const auto inFrameOrder = [](std::vector<OCRLine> lines) {
    std::sort(lines.begin(), lines.end(), [](const OCRLine& a, const OCRLine& b) {
      return std::pair(-a.boundingBox->maxY(), a.boundingBox->minX()) < std::pair(-b.boundingBox->maxY(), b.boundingBox->minX());
    });
    return lines;
  };
  expectSameLines(inFrameOrder(engine.recognizeFrame(*next, 1)), inFrameOrder(reader->recognizeText(*next)));
}

// Two columns of text: a line changed in one is read in its columns, placed where a reading of
// the whole frame finds it, and the line beside it is not read again.
TEST(ChangedRegionOCREngineTest, ALineBesideAnotherOnItsRowsIsReadInItsOwnColumns) {
  std::vector<Block> columns = page();
  for (int64_t i = 2; i < 6; ++i) columns.push_back({10 + 30 * i, 12, 150, 30 + 4 * i, 40});
  std::vector<Block> changed = columns;
  changed.back().tone = 70;  // the right column's last line
  std::vector<Block> longer = columns;
  longer[11].width += 6;  // the right column's second line, a letter typed after it
  for (const auto& next : {changed, longer}) {
    auto reader = std::make_shared<ColumnReader>();
    ChangedRegionOCREngine engine(reader);
    engine.recognizeFrame(*frameOf(columns), 1);
    reader->linesRead = 0;
    const auto frame = frameOf(next);
    const auto found = engine.recognizeFrame(*frame, 1);
    EXPECT_EQ(reader->linesRead, 1);
    expectSameLines(found, reader->recognizeText(*frame));
  }
}

// Boxes reaching two rows beyond the ink, as a recogniser's do with ascenders and descenders,
// so that the boxes of dense lines overlap their neighbours' by a row.
class TallBoxReader final : public OCREngine {
 public:
  explicit TallBoxReader(std::shared_ptr<BlockReader> inner) : inner_(std::move(inner)) {}
  std::vector<OCRLine> recognizeText(const PixelImage& image) override {
    auto lines = inner_->recognizeText(image);
    const double row = 1.0 / static_cast<double>(image.height());
    for (OCRLine& line : lines) {
      const NormalizedRect& box = *line.boundingBox;
      const double bottom = std::max(0.0, box.minY() - 2 * row), top = std::min(1.0, box.maxY() + 2 * row);
      line.boundingBox = NormalizedRect{box.minX(), bottom, box.absWidth(), top - bottom};
    }
    return lines;
  }

 private:
  std::shared_ptr<BlockReader> inner_;
};

TEST(ChangedRegionOCREngineTest, ACharacterTypedIntoDenseTextHasOnlyItsLineRead) {
  std::vector<Block> dense;
  for (int64_t i = 0; i < 20; ++i) dense.push_back({10 + 15 * i, 12, 10, 60 + 10 * (i % 5), 40});
  std::vector<Block> typed = dense;
  // A letter without ascender at the end of line 8: only the lower rows of the line change.
  typed.push_back({dense[8].top + 4, 8, dense[8].left + dense[8].width + 4, 6, 40});

  auto blocks = std::make_shared<BlockReader>();
  auto reader = std::make_shared<TallBoxReader>(blocks);
  ChangedRegionOCREngine engine(reader);
  engine.recognizeFrame(*frameOf(dense), 1);
  blocks->takeHeights();
  const auto next = frameOf(typed);
  const auto found = engine.recognizeFrame(*next, 1);
  const auto heights = blocks->takeHeights();
  ASSERT_EQ(heights.size(), 1u);
  EXPECT_LE(heights[0], 12 + 2 * 3) << "the line and its padding, not its neighbours and theirs";
  expectSameLines(found, reader->recognizeText(*next));
}

TEST(ChangedRegionOCREngineTest, ATypingSequenceStaysEqualToFullReadingsFrameByFrame) {
  auto reader = std::make_shared<BlockReader>();
  ChangedRegionOCREngine engine(reader);
  std::vector<Block> blocks;
  for (int64_t line = 0; line < 12; ++line) {
    // Each frame types into the last line, and every third frame starts a new one.
    if (line % 3 == 0 || blocks.empty()) blocks.push_back({10 + 30 * (line / 3 + 1), 12, 10, 10, 40});
    blocks.back().width += 12;
    const auto frame = frameOf(blocks);
    const auto found = engine.recognizeFrame(*frame, 1);
    const auto heights = reader->takeHeights();
    if (line > 0) {
      ASSERT_EQ(heights.size(), 1u);
      EXPECT_LT(heights[0], kHeight / 4);
    }
    expectSameLines(found, reader->recognizeText(*frame));
    reader->takeHeights();
  }
}

// Reads each run of inked rows as a line of words, a word being ink that fewer than 4 blank
// columns part; a word's text depends only on its ink, so a line read from one of its words on
// and continued reads as the whole line does. Records the size of every image it reads.
// A line inked in `cardTone` reads as a card number, a group of digits a word, and is read unsure
// as a whole (under the stored text's cut) though sure of every word.
class WordReader final : public OCREngine {
 public:
  static constexpr uint8_t cardTone = 30;

  std::vector<OCRLine> recognizeText(const PixelImage& image) override {
    widths.push_back(image.width());
    heights.push_back(image.height());
    std::vector<OCRLine> lines;
    for (const auto& run : inkStretches(image, 4)) {
      OCRLine& line = lines.emplace_back();
      const bool card = toneOf(run.front(), image) == cardTone;
      line.confidence = card ? 0.2f : 0.9f;
      for (const InkStretch& stretch : run) {
        if (!line.text.empty()) line.text += ' ';
        const size_t start = line.text.size();
        line.text += card ? (start == 0 ? "4111" : "1111") : "w" + std::to_string(stretch.amount);
        const NormalizedRect box = boxOf(stretch, image);
        line.words.push_back({start, line.text.size(), box, 0.9f});
        line.boundingBox = line.boundingBox ? line.boundingBox->unionWith(box) : box;
      }
    }
    return lines;
  }
  std::vector<int64_t> widths;
  std::vector<int64_t> heights;

 private:
  static uint8_t toneOf(const InkStretch& stretch, const PixelImage& image) {
    for (int64_t y = stretch.top; y < stretch.bottom; ++y) {
      for (int64_t x = stretch.left; x < stretch.right; ++x) {
        const uint8_t tone = image.pixel(x, y)[0];
        if (tone != kPaper && tone != kFrame) return tone;
      }
    }
    return kPaper;
  }
};

// Every line's words stand where a reading of the whole frame finds them, with the same text.
void expectSameWords(const std::vector<OCRLine>& found, const std::vector<OCRLine>& full) {
  ASSERT_EQ(found.size(), full.size());
  for (size_t i = 0; i < found.size(); ++i) {
    ASSERT_EQ(found[i].words.size(), full[i].words.size()) << "line " << i;
    for (size_t k = 0; k < found[i].words.size(); ++k) {
      const OCRWord& a = found[i].words[k];
      const OCRWord& b = full[i].words[k];
      EXPECT_EQ(found[i].text.substr(a.byteStart, a.byteEnd - a.byteStart),
                full[i].text.substr(b.byteStart, b.byteEnd - b.byteStart))
          << "line " << i << ", word " << k;
      EXPECT_NEAR(a.box.x, b.box.x, 1e-9) << "line " << i << ", word " << k;
      EXPECT_NEAR(a.box.y, b.box.y, 1e-9) << "line " << i << ", word " << k;
      EXPECT_NEAR(a.box.width, b.box.width, 1e-9) << "line " << i << ", word " << k;
      EXPECT_NEAR(a.box.height, b.box.height, 1e-9) << "line " << i << ", word " << k;
    }
  }
}

// A document of twenty lines in view from line `first`, each of three to four hatched words of
// widths of its own, on a 16-row pitch; line `card` is a card number, line `changed` another tone.
std::vector<Block> wordedView(int64_t first, std::optional<int64_t> card = std::nullopt,
                              std::optional<int64_t> changed = std::nullopt) {
  std::vector<Block> blocks;
  for (int64_t k = 0; k < 20; ++k) {
    const int64_t line = first + k;
    const auto tone = static_cast<uint8_t>(line == card ? WordReader::cardTone : line == changed ? 70 : 40);
    int64_t left = 10;
    for (int64_t w = 0; w < 3 + line % 2; ++w) {
      const int64_t width = 8 + (5 * line + 7 * w) % 13;
      blocks.push_back({10 + 16 * k, 12, left, width, tone, true});
      left += width + 6;
    }
  }
  return blocks;
}

// Lines that scrolled keep their words, each at its new place: a word's box is where a reading
// of the whole frame finds it (a card number among them is pixelated by those boxes).
TEST(ChangedRegionOCREngineTest, LinesThatScrolledKeepTheirWordsWhereTheyNowStand) {
  const struct {
    const char* name;
    int64_t from;
    std::vector<Block> next;
    int64_t rowsRead;  // at most
  } cases[] = {
      {"two lines down", 0, wordedView(2), 2 * 16 + 6},
      {"half a page down", 0, wordedView(10), 10 * 16 + 6},
      {"three lines back up", 5, wordedView(2), 3 * 16 + 6},
      {"two lines down while a line that moved changed", 0, wordedView(2, std::nullopt, 6), 3 * 16 + 2 * 6},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reader = std::make_shared<WordReader>();
    ChangedRegionOCREngine engine(reader);
    engine.recognizeFrame(*frameOf(wordedView(c.from)), 1);
    reader->heights.clear();
    const auto next = frameOf(c.next);
    const auto found = engine.recognizeFrame(*next, 1);
    int64_t rows = 0;
    for (const int64_t h : reader->heights) rows += h;
    EXPECT_LE(rows, c.rowsRead) << "the lines that moved were read again";
    const auto full = reader->recognizeText(*next);
    expectSameLines(found, full);
    expectSameWords(found, full);
  }
}

// A card number that scrolled is pixelated where it now stands in the frame kept in video, as the
// OCR job keeps it: the card's line is under the stored text's cut, so only its sure words are
// kept, and its place comes from theirs.
TEST(ChangedRegionOCREngineTest, ACardNumberThatScrolledIsPixelatedWhereItNowStands) {
  constexpr int64_t kCardLine = 9;  // four words: sixteen digits
  auto reader = std::make_shared<WordReader>();
  ChangedRegionOCREngine engine(reader);
  engine.recognizeFrame(*frameOf(wordedView(0, kCardLine)), 1);
  reader->heights.clear();
  const auto next = frameOf(wordedView(2, kCardLine));
  const SensitiveDetection detection =
      SensitiveContentDetector::scan(OCRJobHandler::keptLines(engine.recognizeFrame(*next, 1), 0.3f));
  int64_t rows = 0;
  for (const int64_t h : reader->heights) rows += h;
  ASSERT_LE(rows, 2 * 16 + 6) << "the card's line was read again, not moved";
  ASSERT_EQ(detection.panCount, 1);
  const auto kept = FrameRedactor::redact(next, detection.flaggedRegions);
  ASSERT_TRUE(kept);

  // Changed pixels in the card's columns, over rows [top, top + 12).
  const auto changedIn = [&](int64_t top) {
    int64_t changed = 0;
    for (int64_t y = top; y < top + 12; ++y) {
      for (int64_t x = 10; x < 80; ++x) changed += kept->pixel(x, y)[0] != next->pixel(x, y)[0] ? 1 : 0;
    }
    return changed;
  };
  EXPECT_GT(changedIn(10 + 16 * (kCardLine - 2)), 12 * 20) << "the card number is readable where it stands";
  EXPECT_EQ(changedIn(10 + 16 * kCardLine + 4), 0) << "pixelated where the card stood before it scrolled";
}

// Typing at the end of a line reads the word being typed and what follows it, not the whole
// line; the line is the one a reading of the whole frame gives, whatever happened to its end.
TEST(ChangedRegionOCREngineTest, ALineChangedAtItsEndIsReadFromTheWordItChangesOn) {
  // Line 3 holds six words of 20 columns, 8 apart; the other lines are single words.
  std::vector<Block> words = page(8);
  words[3].width = 20;
  for (int64_t k = 1; k < 6; ++k) words.push_back({words[3].top, 12, 10 + 28 * k, 20, 40});
  std::vector<Block> typedAfter = words;
  typedAfter.push_back({words[3].top, 12, 10 + 28 * 6, 10, 40});
  std::vector<Block> lastLonger = words;
  lastLonger.back().width += 6;
  std::vector<Block> lastDeleted = words;
  lastDeleted.pop_back();
  std::vector<Block> lastChanged = words;
  lastChanged.back().tone = 70;
  std::vector<Block> firstChanged = words;
  firstChanged[3].tone = 70;
  std::vector<Block> firstAndLast = lastChanged;
  firstAndLast[3].tone = 70;
  const struct {
    const char* name;
    std::vector<Block> next;
    int64_t widestRead;  // at most; a short last word is read with the word before it
  } cases[] = {
      {"a word typed after the last", typedAfter, 38 + 2 * 6},
      {"the last word made longer", lastLonger, 54 + 2 * 6},
      {"the last word deleted", lastDeleted, 48 + 2 * 6},
      {"the last word retyped", lastChanged, 48 + 2 * 6},
      {"the first word changed", firstChanged, kWidth},
      {"the first and the last word changed", firstAndLast, kWidth},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reader = std::make_shared<WordReader>();
    ChangedRegionOCREngine engine(reader);
    engine.recognizeFrame(*frameOf(words), 1);
    reader->widths.clear();
    const auto next = frameOf(c.next);
    const auto found = engine.recognizeFrame(*next, 1);
    ASSERT_FALSE(reader->widths.empty());
    EXPECT_LE(*std::max_element(reader->widths.begin(), reader->widths.end()), c.widestRead);
    const auto full = reader->recognizeText(*next);
    expectSameLines(found, full);
    expectSameWords(found, full);
  }
}

// An editor's lines edited one frame after another (deleted, inserted, moved up and down, typed
// into), with or without a gutter of line numbers that stays while the text moves beside it, and
// read by recognisers that put a line's number in its line or in a line of its own: each frame
// gives the lines a reading of the whole frame gives, in its order.
TEST(ChangedRegionOCREngineTest, EditedLinesStandInTheOrderOfTheScreen) {
  // Each line's content has its own width and tone, so a line that moved is one that scrolled.
  const auto view = [](const std::vector<int64_t>& lines, std::optional<int64_t> textLeft) {
    std::vector<Block> blocks;
    for (size_t k = 0; k < lines.size(); ++k) {
      const int64_t top = 10 + 16 * static_cast<int64_t>(k);
      if (textLeft) blocks.push_back({top, 12, 4, 6 + 3 * static_cast<int64_t>((k + 1) % 3), static_cast<uint8_t>(30 + 4 * (k % 5)), true});
      const int64_t id = lines[k];
      blocks.push_back({top, 12, textLeft.value_or(10), 30 + 7 * (id % 17), static_cast<uint8_t>(20 + 5 * (id % 7)), true});
    }
    return blocks;
  };
  using Edit = std::function<void(std::vector<int64_t>&)>;
  int64_t next = 100;
  const std::vector<std::pair<const char*, Edit>> edits = {
      {"line 2 deleted", [](auto& l) { l.erase(l.begin() + 1); }},
      {"a line inserted after line 1", [&next](auto& l) { l.insert(l.begin() + 1, next++); }},
      {"line 4 moved up", [](auto& l) { std::swap(l[2], l[3]); }},
      {"line 2 moved down two", [](auto& l) { std::rotate(l.begin() + 1, l.begin() + 2, l.begin() + 4); }},
      {"lines 3 and 4 deleted", [](auto& l) { l.erase(l.begin() + 2, l.begin() + 4); }},
      {"line 5 typed into", [&next](auto& l) { l[4] = next++; }},
      {"the first line deleted", [](auto& l) { l.erase(l.begin()); }},
      {"two lines inserted at the top", [&next](auto& l) { l.insert(l.begin(), {next++, next++}); }},
      {"the last line deleted", [](auto& l) { l.pop_back(); }},
  };
  // Gives the lines of the gutter before those of the text, as a recogniser that finds two
  // blocks of text reads one block after the other.
  class GutterFirstReader final : public OCREngine {
   public:
    std::vector<OCRLine> recognizeText(const PixelImage& image) override {
      std::vector<OCRLine> lines = columns_.recognizeText(image);
      std::stable_sort(lines.begin(), lines.end(), [](const OCRLine& a, const OCRLine& b) {
        return a.boundingBox->minX() < 0.1 && b.boundingBox->minX() >= 0.1;
      });
      return lines;
    }

   private:
    ColumnReader columns_{20};
  };
  const struct {
    const char* name;
    std::optional<int64_t> textLeft;  // none: no gutter
    bool gutterFirst;                 // the recogniser reads the gutter's lines before the text's
  } layouts[] = {
      {"plain lines", std::nullopt, false},
      {"a gutter read as lines of its own", 40, false},
      {"a gutter read as a block of its own", 40, true},
      {"a gutter read with its line", 24, false},
  };
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.name);
    std::vector<int64_t> lines;
    for (int64_t i = 0; i < 20; ++i) lines.push_back(i);
    std::shared_ptr<OCREngine> reader = layout.gutterFirst ? std::shared_ptr<OCREngine>(std::make_shared<GutterFirstReader>())
                                                           : std::make_shared<ColumnReader>(20);
    ChangedRegionOCREngine engine(reader);
    engine.recognizeFrame(*frameOf(view(lines, layout.textLeft)), 1);
    for (const auto& [what, edit] : edits) {
      SCOPED_TRACE(what);
      edit(lines);
      const auto frame = frameOf(view(lines, layout.textLeft));
      expectSameLines(engine.recognizeFrame(*frame, 1), reader->recognizeText(*frame));
    }
  }
}

// A line typed in large type where a terminal's cursor stood: its words stand farther apart than
// changed pixels join, so each is a band of its own, and only the one over the cursor's old block
// holds that block's line and is read across the width. The others, beside that line, read their
// own words again; each stretch of the screen must still come out once, as one line.
TEST(ChangedRegionOCREngineTest, ALineTypedInWordsFarApartIsReadOnce) {
  struct Word {
    int64_t left, top, height;  // capitals stand higher than small letters, descenders lower
  };
  const struct {
    const char* name;
    std::optional<Block> prompt;
    std::vector<Word> words;
    bool cursor = true;  // where the line is typed
  } cases[] = {
      {"at the line's start", std::nullopt, {{10, 130, 12}, {60, 130, 12}, {118, 130, 12}}},
      {"after a prompt", Block{130, 12, 10, 14, 40, true}, {{44, 130, 12}, {92, 130, 12}, {150, 130, 12}}},
      {"one word, then two", std::nullopt, {{10, 130, 12}, {70, 130, 12}}},
      {"capitals, small letters with descenders, and both",
       std::nullopt,
       {{10, 128, 12}, {60, 132, 12}, {118, 128, 16}}},
      {"capitals, then small letters with descenders, no cursor", std::nullopt, {{10, 128, 12}, {60, 132, 12}}, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<Block> before = page(4);
    if (c.prompt) before.push_back(*c.prompt);
    const int64_t cursorLeft = c.prompt ? c.words.front().left : 10;
    std::vector<Block> after = before;
    if (c.cursor) before.push_back({130, 12, cursorLeft, 8, 30});
    for (const Word& word : c.words) after.push_back({word.top, word.height, word.left, 30, 40, true});
    after.push_back({160, 12, 10, 8, 30});  // the cursor on the next line
    auto reader = std::make_shared<ColumnReader>(30);
    ChangedRegionOCREngine engine(reader);
    engine.recognizeFrame(*frameOf(before), 1);
    const auto frame = frameOf(after);
    expectSameLines(engine.recognizeFrame(*frame, 1), reader->recognizeText(*frame));
  }
}

// Two lines appear at once in different columns, a few rows apart with only paper between them:
// each is read across the width, and as those readings overlap they are read as one. Both
// lines must be stored, whichever stands higher and whether or not they share rows, not only
// the one the joined reading began with.
TEST(ChangedRegionOCREngineTest, NewLinesInTwoColumnsReadTogetherAreAllKept) {
  const struct {
    const char* name;
    std::vector<Block> added;
  } cases[] = {
      {"the right one four rows lower", {{200, 12, 10, 50, 40}, {216, 12, 130, 50, 40}}},
      {"the right one four rows higher", {{216, 12, 10, 50, 40}, {200, 12, 130, 50, 40}}},
      {"the right one half a line lower", {{200, 12, 10, 50, 40}, {206, 12, 130, 50, 40}}},
      {"three lines down the columns", {{200, 12, 10, 50, 40}, {216, 12, 130, 50, 40}, {232, 12, 70, 40, 40}}},
  };
  const auto inFrameOrder = [](std::vector<OCRLine> lines) {
    std::sort(lines.begin(), lines.end(), [](const OCRLine& a, const OCRLine& b) {
      return std::pair(-a.boundingBox->maxY(), a.boundingBox->minX()) < std::pair(-b.boundingBox->maxY(), b.boundingBox->minX());
    });
    return lines;
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<Block> before = page(4);
    std::vector<Block> after = before;
    after.insert(after.end(), c.added.begin(), c.added.end());
    auto reader = std::make_shared<ColumnReader>();
    ChangedRegionOCREngine engine(reader);
    engine.recognizeFrame(*frameOf(before), 1);
    reader->linesRead = 0;
    const auto frame = frameOf(after);
    const auto found = engine.recognizeFrame(*frame, 1);
    EXPECT_EQ(reader->linesRead, static_cast<int64_t>(c.added.size())) << "only the new lines are read";
    const auto full = reader->recognizeText(*frame);
    expectSameLines(inFrameOrder(found), inFrameOrder(full));
    // Nor is a line lost from the stored text in the frames that follow, before a full reading.
    expectSameLines(inFrameOrder(engine.recognizeFrame(*frame, 1)), inFrameOrder(full));
  }
}

// Marks a reading of the whole frame passes over as noise (an editor's small line numbers) can be
// read as a word in a strip a few lines tall. A band read across the width beside them, their
// pixels unchanged, must not store them as a line the whole frame does not show.
TEST(ChangedRegionOCREngineTest, UnchangedMarksBesideABandAreNotReadAsANewLine) {
  // Reads as ColumnReader does, but in a whole frame leaves out stretches narrower than 10 px.
  class NoiseSkippingReader final : public OCREngine {
   public:
    std::vector<OCRLine> recognizeText(const PixelImage& image) override {
      std::vector<OCRLine> lines = columns_.recognizeText(image);
      if (image.height() == kHeight) {
        std::erase_if(lines, [](const OCRLine& line) { return line.boundingBox->width * kWidth < 10; });
      }
      return lines;
    }

   private:
    ColumnReader columns_{20};
  };
  const auto view = [](const std::vector<int64_t>& order, int64_t markLeft) {
    std::vector<Block> blocks;
    for (size_t k = 0; k < order.size(); ++k) {
      const int64_t top = 10 + 16 * static_cast<int64_t>(k);
      blocks.push_back({top, 12, markLeft, 6, 40, true});
      blocks.push_back({top, 12, 40, 30 + 9 * order[k], 30, true});
    }
    return blocks;
  };
  for (const int64_t markLeft : {12, 160}) {  // numbers before the text, marks after it
    SCOPED_TRACE(markLeft);
    auto reader = std::make_shared<NoiseSkippingReader>();
    ChangedRegionOCREngine engine(reader);
    engine.recognizeFrame(*frameOf(view({0, 1, 2, 3, 4, 5}, markLeft)), 1);
    const auto frame = frameOf(view({0, 1, 3, 2, 4, 5}, markLeft));
    expectSameLines(engine.recognizeFrame(*frame, 1), reader->recognizeText(*frame));
  }
}

TEST(ChangedRegionOCREngineTest, TheWholeFrameIsReadWhereBandsWouldNotDo) {
  ChangedRegionOCREngine::Options options;
  options.maxChangedShare = 0.3;
  std::vector<Block> mostlyNew = page();
  for (size_t i = 0; i < 8; ++i) mostlyNew[i].tone = 60;
  std::vector<Block> oneLine = page();
  oneLine[0].tone = 60;
  const struct {
    const char* name;
    std::optional<int64_t> display;
    std::shared_ptr<const PixelImage> next;
    bool readsAll;
  } cases[] = {
      {"one changed line", 1, frameOf(oneLine), false},
      {"another size", 1, frameOf(oneLine, kWidth, kHeight + 2), true},
      {"eight of ten lines changed, above the share", 1, frameOf(mostlyNew), true},
      {"another display", 2, frameOf(oneLine), true},
      {"no display", std::nullopt, frameOf(oneLine), true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reader = std::make_shared<BlockReader>();
    ChangedRegionOCREngine engine(reader, options);
    engine.recognizeFrame(*frameOf(page()), 1);
    reader->takeHeights();
    engine.recognizeFrame(*c.next, c.display);
    const auto heights = reader->takeHeights();
    ASSERT_FALSE(heights.empty());
    EXPECT_EQ(heights[0] == c.next->height(), c.readsAll);
  }
}

TEST(ChangedRegionOCREngineTest, EveryNthFrameIsReadInFullAndAnUnchangedFrameNotAtAll) {
  ChangedRegionOCREngine::Options options;
  options.fullEvery = 3;
  auto reader = std::make_shared<BlockReader>();
  ChangedRegionOCREngine engine(reader, options);
  std::vector<bool> full;
  std::vector<Block> blocks = page();
  for (int frame = 0; frame < 7; ++frame) {
    blocks[0].width = 20 + frame;
    engine.recognizeFrame(*frameOf(blocks), 1);
    full.push_back(reader->takeHeights().at(0) == kHeight);
  }
  EXPECT_EQ(full, (std::vector<bool>{true, false, false, true, false, false, true}));

  const auto before = engine.recognizeFrame(*frameOf(blocks), 1);
  EXPECT_TRUE(reader->takeHeights().empty());
  EXPECT_EQ(before.size(), 10u);
}

TEST(ChangedRegionOCREngineTest, PreviousLinesWithoutBoxesAreReplacedByAFullReading) {
  auto lines = std::make_shared<BlockReader>();
  class BoxlessReader final : public OCREngine {
   public:
    explicit BoxlessReader(std::shared_ptr<BlockReader> inner) : inner_(std::move(inner)) {}
    std::vector<OCRLine> recognizeText(const PixelImage& image) override {
      auto found = inner_->recognizeText(image);
      if (!found.empty() && image.height() == kHeight) found[0].boundingBox.reset();
      return found;
    }

   private:
    std::shared_ptr<BlockReader> inner_;
  };
  ChangedRegionOCREngine engine(std::make_shared<BoxlessReader>(lines));
  std::vector<Block> blocks = page();
  engine.recognizeFrame(*frameOf(blocks), 1);
  blocks[9].tone = 60;
  engine.recognizeFrame(*frameOf(blocks), 1);
  EXPECT_EQ(lines->takeHeights(), (std::vector<int64_t>{kHeight, kHeight}));
}

TEST(ChangedRegionOCREngineTest, AFailedReadingForgetsTheDisplay) {
  auto reader = std::make_shared<BlockReader>();
  ChangedRegionOCREngine engine(reader);
  std::vector<Block> blocks = page();
  engine.recognizeFrame(*frameOf(blocks), 1);
  blocks[3].tone = 60;
  reader->failNext();
  EXPECT_THROW(engine.recognizeFrame(*frameOf(blocks), 1), std::runtime_error);
  EXPECT_EQ(engine.rememberedDisplays(), 0u);
  reader->takeHeights();
  const auto frame = frameOf(blocks);
  expectSameLines(engine.recognizeFrame(*frame, 1), reader->recognizeText(*frame));
  EXPECT_EQ(reader->takeHeights().at(0), kHeight);
}

TEST(ChangedRegionOCREngineTest, DisplaysNotSeenForAWhileAreForgotten) {
  ChangedRegionOCREngine::Options options;
  options.forgetAfterFrames = 3;
  auto reader = std::make_shared<BlockReader>();
  ChangedRegionOCREngine engine(reader, options);
  const auto frame = frameOf(page());
  engine.recognizeFrame(*frame, 1);
  engine.recognizeFrame(*frame, 2);
  engine.recognizeFrame(*frame, 2);
  EXPECT_EQ(engine.rememberedDisplays(), 2u);
  engine.recognizeFrame(*frame, 3);
  engine.recognizeFrame(*frame, 3);
  EXPECT_EQ(engine.rememberedDisplays(), 2u) << "display 1 was last seen four frames ago";
  reader->takeHeights();
  engine.recognizeFrame(*frame, 1);
  EXPECT_EQ(reader->takeHeights(), std::vector<int64_t>{kHeight});
}

// Reads as BlockReader does, except that it cannot see ink whose tone lies in [blindFrom, blindTo]:
// in the usual reading while `blindUsually`, in the other reading while `blindOtherwise`. Counts
// the readings of each kind.
class MissingReader final : public OCREngine {
 public:
  std::vector<OCRLine> recognizeText(const PixelImage& image) override {
    ++usual;
    if (cutOffUsually) cutOffAt(image, 0, image.height());
    return reader_.recognizeText(*seen(image, blindUsually));
  }
  std::vector<OCRLine> recognizeRowsOtherwise(const PixelImage& image, int64_t top, int64_t bottom) override {
    ++otherwise;
    requireRowsInside(image, top, bottom);
    cutOffAt(image, top, bottom);
    const auto visible = seen(image, blindOtherwise);
    const size_t row = image.bytesPerRow();
    std::vector<uint8_t> bytes(visible->bytes().begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(top) * row),
                               visible->bytes().begin() + static_cast<std::ptrdiff_t>(static_cast<size_t>(bottom) * row));
    return reader_.recognizeText(*PixelImage::make(image.width(), bottom - top, row, std::move(bytes)));
  }

  bool blindUsually = false;
  bool blindOtherwise = false;
  uint8_t blindFrom = 60;
  uint8_t blindTo = 60;
  int usual = 0;
  int otherwise = 0;
  // Ink of this tone is never read another way, nor the usual way when `cutOffUsually`: its
  // reading runs out of its bound, or is stopped.
  std::optional<uint8_t> cutOffTone;
  bool cutOffUsually = false;
  RecognitionCutOff::Cause cutOffCause = RecognitionCutOff::Cause::overBound;
  int cutOffs = 0;      // readings cut off so far

 private:
  void cutOffAt(const PixelImage& image, int64_t top, int64_t bottom) {
    if (!cutOffTone) return;
    for (int64_t y = top; y < bottom; ++y) {
      for (int64_t x = 0; x < image.width(); ++x) {
        if (image.pixel(x, y)[0] != *cutOffTone) continue;
        ++cutOffs;
        throw RecognitionCutOff(cutOffCause, image.width(), bottom - top, 15s);
      }
    }
  }

  std::shared_ptr<const PixelImage> seen(const PixelImage& image, bool blind) const {
    std::vector<uint8_t> bytes(image.bytes().begin(), image.bytes().end());
    if (blind) {
      for (size_t i = 0; i + 3 < bytes.size(); i += PixelImage::bytesPerPixel) {
        if (bytes[i] >= blindFrom && bytes[i] <= blindTo) bytes[i] = bytes[i + 1] = bytes[i + 2] = kPaper;
      }
    }
    return PixelImage::make(image.width(), image.height(), image.bytesPerRow(), std::move(bytes));
  }

  BlockReader reader_;
};

// Whether some line was read from the rows [top, top + height) of the frame.
bool readOnRows(const std::vector<OCRLine>& lines, int64_t top, int64_t height) {
  return std::any_of(lines.begin(), lines.end(), [&](const OCRLine& line) {
    if (!line.boundingBox) return false;
    const double lineTop = (1.0 - line.boundingBox->maxY()) * kHeight;
    const double lineBottom = (1.0 - line.boundingBox->minY()) * kHeight;
    return lineTop < static_cast<double>(top + height) && lineBottom > static_cast<double>(top);
  });
}

// A line of text as the edges of glyphs make it: ink and paper alternating, in the blind tone.
Block missedLine(int64_t top, int64_t left = 20, int64_t width = 120) { return {top, 12, left, width, 60, true}; }

// Ink that gives no line is not remembered as read: it is read another way at once, and, while
// that gives nothing either, again with the next frame, even when nothing changed; once its text
// is read it is kept like any other line. A plain or graded area, or ink narrower than a short word
// (a cursor), is no text missed.
TEST(ChangedRegionOCREngineTest, InkThatGaveNoLineIsReadAgainUntilItsTextIsRead) {
  const struct {
    const char* name;
    bool otherWayReads;  // the other reading sees the text the usual one misses
    bool onFirstFrame;    // the text stands on the first frame, else it appears on the second
  } cases[] = {
      {"the other way reads it at once, on a first frame", true, true},
      {"the other way reads it at once, in a band", true, false},
      {"nothing reads it until the next frame, on a first frame", false, true},
      {"nothing reads it until the next frame, in a band", false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reader = std::make_shared<MissingReader>();
    ChangedRegionOCREngine engine(reader);
    std::vector<Block> blocks = page(6);
    if (!c.onFirstFrame) engine.recognizeFrame(*frameOf(blocks), 1);
    blocks.push_back(missedLine(250));
    const auto frame = frameOf(blocks);
    reader->blindUsually = true;
    reader->blindOtherwise = !c.otherWayReads;
    const auto first = engine.recognizeFrame(*frame, 1);
    EXPECT_GT(reader->otherwise, 0) << "the missed text was not read another way";
    EXPECT_EQ(readOnRows(first, 250, 12), c.otherWayReads);
    EXPECT_EQ(first.size(), c.otherWayReads ? 7u : 6u);

    // The same frame again, and the text can be read now: nothing changed, yet the text not
    // read is read again.
    reader->usual = reader->otherwise = 0;
    reader->blindUsually = reader->blindOtherwise = false;
    const auto second = engine.recognizeFrame(*frame, 1);
    EXPECT_EQ(reader->usual + reader->otherwise > 0, !c.otherWayReads);
    EXPECT_TRUE(readOnRows(second, 250, 12));
    EXPECT_EQ(second.size(), 7u);

    // Read now: it is kept, and an unchanged frame reads nothing.
    reader->usual = reader->otherwise = 0;
    EXPECT_EQ(engine.recognizeFrame(*frame, 1).size(), 7u);
    EXPECT_EQ(reader->usual + reader->otherwise, 0);
  }
}

TEST(ChangedRegionOCREngineTest, APlainAreaAGradientOrANarrowMarkWithoutALineIsNotReadAgain) {
  const auto gradient = [] {
    auto frame = frameOf(page(6));
    std::vector<uint8_t> bytes(frame->bytes().begin(), frame->bytes().end());
    for (int64_t y = 240; y < 300; ++y) {
      for (int64_t x = 0; x < kWidth; ++x) {
        uint8_t* p = bytes.data() + static_cast<size_t>(y) * frame->bytesPerRow() + static_cast<size_t>(x) * 4;
        p[0] = p[1] = p[2] = static_cast<uint8_t>(60 + x / 2);
      }
    }
    return PixelImage::make(kWidth, kHeight, frame->bytesPerRow(), std::move(bytes));
  };
  std::vector<Block> plain = page(6);
  plain.push_back({240, 60, 0, kWidth, 60});
  std::vector<Block> cursor = page(6);
  cursor.push_back(missedLine(250, 20, 14));
  const struct {
    const char* name;
    std::shared_ptr<const PixelImage> frame;
    uint8_t blindTo;
  } cases[] = {
      {"a plain area", frameOf(plain), 60},
      {"a gradient", gradient(), 160},
      {"a mark narrower than a word", frameOf(cursor), 60},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reader = std::make_shared<MissingReader>();
    reader->blindUsually = reader->blindOtherwise = true;
    reader->blindTo = c.blindTo;
    ChangedRegionOCREngine engine(reader);
    EXPECT_EQ(engine.recognizeFrame(*c.frame, 1).size(), 6u);
    EXPECT_EQ(reader->otherwise, 0);
    reader->usual = 0;
    engine.recognizeFrame(*c.frame, 1);
    EXPECT_EQ(reader->usual + reader->otherwise, 0);
  }
}

// What the second look takes for text a reading missed, at each edge of its rule: ink is found in
// cells of 8 px, and a stretch of cells with ink (gaps of up to two cells bridged) at least 32 px
// wide is a word; an edge of at least 64 tones is ink; ink within 4 px of a read line's box is that
// line's. Each row is a word the usual reading cannot see, beside lines it reads.
TEST(ChangedRegionOCREngineTest, TheSecondLookTakesInkForAWordJustInsideEachLimitAndNotJustOutside) {
  const auto line = [](int64_t left, int64_t width, uint8_t tone = 60) { return Block{250, 12, left, width, tone, true}; };
  const struct {
    const char* name;
    std::vector<Block> ink;
    bool readAgain;
  } cases[] = {
      {"a word of 40 px, a short word of a small font", {line(24, 40)}, true},
      {"a word of 56 px", {line(24, 56)}, true},
      {"a mark whose edges reach four cells, 32 px", {line(24, 24)}, true},
      {"a mark whose edges reach three cells, 24 px", {line(24, 23)}, false},
      {"two short pieces 24 px apart, one word", {line(24, 16), line(64, 16)}, true},
      {"two short pieces 32 px apart, two marks", {line(24, 16), line(72, 16)}, false},
      {"edges of 64 tones on the paper", {line(24, 40, kPaper - 64)}, true},
      {"edges of 63 tones on the paper", {line(24, 40, kPaper - 63)}, false},
      // A line read at rows [250, 262), and a row of sharp ink below it.
      {"a fringe 3 rows below a read line's box", {{250, 12, 10, 60, 40}, {265, 1, 10, 60, 60, true}}, false},
      {"a rule 4 rows below a read line's box", {{250, 12, 10, 60, 40}, {266, 1, 10, 60, 60, true}}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto reader = std::make_shared<MissingReader>();
    reader->blindUsually = true;
    // The word is drawn in the tone the usual reading cannot see; a line in another tone it reads.
    reader->blindFrom = reader->blindTo = c.ink.back().tone;
    ChangedRegionOCREngine engine(reader);
    std::vector<Block> blocks = page(6);
    blocks.insert(blocks.end(), c.ink.begin(), c.ink.end());
    const auto lines = engine.recognizeFrame(*frameOf(blocks), 1);
    EXPECT_EQ(reader->otherwise > 0, c.readAgain);
    // What the other way reads joins the lines; ink not taken for a word stays as the usual
    // reading left it.
    const size_t readLines = 6 + static_cast<size_t>(std::count_if(c.ink.begin(), c.ink.end(), [&](const Block& b) {
                               return b.tone != reader->blindFrom;
                             }));
    EXPECT_EQ(lines.size(), readLines + (c.readAgain ? 1 : 0));
  }
}

// A second column the usual reading missed, on the rows of a line it read: the other way reads
// it, and it is kept beside that line, not taken for the line read again. On a first frame and
// where it appears beside an unchanged line.
TEST(ChangedRegionOCREngineTest, ASecondColumnBesideAReadLineIsKeptWhenReadAnotherWay) {
  for (const bool onFirstFrame : {true, false}) {
    SCOPED_TRACE(onFirstFrame ? "on a first frame" : "beside an unchanged line");
    auto reader = std::make_shared<MissingReader>();
    ChangedRegionOCREngine engine(reader);
    std::vector<Block> blocks = page(6);  // line 2 stands on rows [70, 82), columns [10, 90)
    if (!onFirstFrame) engine.recognizeFrame(*frameOf(blocks), 1);
    blocks.push_back(missedLine(70, 110, 80));
    reader->blindUsually = true;
    const auto lines = engine.recognizeFrame(*frameOf(blocks), 1);
    ASSERT_EQ(lines.size(), 7u);
    const auto at = [&](double left) {
      return std::count_if(lines.begin(), lines.end(), [&](const OCRLine& l) {
        return l.boundingBox && std::abs(l.boundingBox->minX() * kWidth - left) < 0.5 &&
               std::abs((1.0 - l.boundingBox->maxY()) * kHeight - 70) < 0.5;
      });
    };
    EXPECT_EQ(at(10), 1) << "the line read the usual way";
    EXPECT_EQ(at(110), 1) << "the second column";
  }
}

// The log tells of ink that may be text when it stays unread through three frames of a display,
// once while it stays so, and of each such thing apart; ink that reads at the next frame or the one
// after (a window still drawing), however often, is not told. Each row is a display's frames: at
// each, which of two patches of text ink the reading cannot see, and how many lines the log holds.
TEST(ChangedRegionOCREngineTest, TheLogTellsOnceOfEachThingThatStaysUnreadThroughSeveralFrames) {
  struct Frame {
    bool firstBlind, secondBlind;  // the patch at rows 250 (at 300) stands and cannot be read
    bool secondShown;
    size_t told;
    int64_t firstWidth = 120;
  };
  const struct {
    const char* name;
    std::vector<Frame> frames;
  } cases[] = {
      {"every word found", {{false, false, true, 0}, {false, false, true, 0}, {false, false, true, 0}, {false, false, true, 0}}},
      {"unread in two frames, then read, again and again",
       {{true, false, false, 0}, {true, false, false, 0}, {false, false, false, 0}, {true, false, false, 0},
        {true, false, false, 0}, {false, false, false, 0}, {true, false, false, 0}, {true, false, false, 0}}},
      {"unread for good: told at the third frame, then no more",
       {{true, false, false, 0}, {true, false, false, 0}, {true, false, false, 1}, {true, false, false, 1},
        {true, false, false, 1}, {true, false, false, 1}}},
      {"another thing coming into view while the first stays unread is told too",
       {{true, false, false, 0}, {true, false, false, 0}, {true, false, false, 1}, {true, true, true, 1},
        {true, true, true, 1}, {true, true, true, 2}, {true, true, true, 2}}},
      {"a thing redrawn while it stays unread is one thing",
       {{true, false, false, 0}, {true, false, false, 0, 112}, {true, false, false, 1, 128}, {true, false, false, 1, 104},
        {true, false, false, 1}}},
      {"a thing told that read, unread for three frames again, is told again",
       {{true, false, false, 0}, {true, false, false, 0}, {true, false, false, 1}, {false, false, false, 1},
        {true, false, false, 1}, {true, false, false, 1}, {true, false, false, 2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> said;
    auto reader = std::make_shared<MissingReader>();
    reader->blindFrom = 60;
    reader->blindTo = 61;
    ChangedRegionOCREngine engine(reader, {}, [&](std::string_view line) { said.emplace_back(line); });
    for (size_t f = 0; f < c.frames.size(); ++f) {
      const Frame& frame = c.frames[f];
      std::vector<Block> blocks = page(6);
      // A blind patch is drawn in the tone the reader cannot see; a readable one a tone off it.
      blocks.push_back({250, 12, 20, frame.firstWidth, static_cast<uint8_t>(frame.firstBlind ? 60 : 62), true});
      if (frame.secondShown) blocks.push_back({300, 12, 40, 100, static_cast<uint8_t>(frame.secondBlind ? 61 : 62), true});
      reader->blindUsually = reader->blindOtherwise = true;
      engine.recognizeFrame(*frameOf(blocks), 4);
      EXPECT_EQ(said.size(), frame.told) << "after frame " << f + 1;
    }
    for (const std::string& line : said) {
      EXPECT_NE(line.find("display 4 shows ink that may be text but gave none in 1 place ("), std::string::npos) << line;
      EXPECT_NE(line.find("read two ways in 3 frames in a row"), std::string::npos) << line;
      EXPECT_NE(line.find("read again with each frame of the display"), std::string::npos) << line;
    }
  }
}

// The line says where the ink stands and how big it is, and it promises no text; ink narrower
// than a word (an icon), or not shaped like a line of text (a photo's texture), is not told.
TEST(ChangedRegionOCREngineTest, TheLogSaysWhereUnreadInkStandsAndPromisesNoText) {
  const struct {
    const char* name;
    Block ink;
    const char* said;  // nullptr: nothing is told
  } cases[] = {
      {"a patch of text", missedLine(248, 24, 120), "1 place (128×16 px at 24,248)"},
      {"a photo", {200, 120, 40, 120, 60, true}, nullptr},
      {"an icon", {248, 16, 24, 16, 60, true}, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> said;
    auto reader = std::make_shared<MissingReader>();
    reader->blindUsually = reader->blindOtherwise = true;
    ChangedRegionOCREngine engine(reader, {}, [&](std::string_view line) { said.emplace_back(line); });
    std::vector<Block> blocks = page(6);
    blocks.push_back(c.ink);
    for (int k = 0; k < 4; ++k) engine.recognizeFrame(*frameOf(blocks), 2);
    if (!c.said) {
      EXPECT_TRUE(said.empty());
      continue;
    }
    ASSERT_EQ(said.size(), 1u);
    EXPECT_NE(said[0].find(c.said), std::string::npos) << said[0];
    EXPECT_EQ(said[0].find("its text"), std::string::npos) << said[0];
  }

}

// Reads as BlockReader does, every run of inked rows a line of confidence 0.9, with a word per
// stretch of ink along it: a word whose ink is of `madeUpTone` is one the recogniser made up
// for marks it could not read, given no confidence at all; others have 0.9.
class MadeUpWordsReader final : public OCREngine {
 public:
  std::vector<OCRLine> recognizeText(const PixelImage& image) override {
    ++readings;
    std::vector<OCRLine> lines;
    const auto ink = [&](int64_t x, int64_t y) { return image.pixel(x, y)[0] != kPaper && image.pixel(x, y)[0] != kFrame; };
    const double w = static_cast<double>(image.width()), h = static_cast<double>(image.height());
    for (int64_t y = 0; y < image.height();) {
      int64_t bottom = y;
      while (bottom < image.height() && [&] {
        for (int64_t x = 0; x < image.width(); ++x) {
          if (ink(x, bottom)) return true;
        }
        return false;
      }()) {
        ++bottom;
      }
      if (bottom == y) {
        ++y;
        continue;
      }
      OCRLine line("", 0.9f);
      int64_t lineLeft = image.width(), lineRight = 0;
      for (int64_t x = 0; x < image.width();) {
        bool madeUp = false, inked = false;
        int64_t end = x;
        for (; end < image.width(); ++end) {
          bool column = false;
          for (int64_t r = y; r < bottom; ++r) {
            if (!ink(end, r)) continue;
            column = true;
            madeUp = madeUp || image.pixel(end, r)[0] == madeUpTone;
          }
          if (!column && inked) break;
          inked = inked || column;
          if (!inked) x = end + 1;
        }
        if (!inked) break;
        if (!line.text.empty()) line.text += ' ';
        const size_t start = line.text.size();
        line.text += "w" + std::to_string(x);
        line.words.push_back({start, line.text.size(), NormalizedRect{x / w, 1.0 - bottom / h, (end - x) / w, (bottom - y) / h},
                              madeUp ? 0.0f : 0.9f});
        lineLeft = std::min(lineLeft, x), lineRight = std::max(lineRight, end);
        x = end;
      }
      line.boundingBox = NormalizedRect{lineLeft / w, 1.0 - bottom / h, (lineRight - lineLeft) / w, (bottom - y) / h};
      lines.push_back(std::move(line));
      y = bottom;
    }
    return lines;
  }

  uint8_t madeUpTone = 70;
  int readings = 0;
};

// Letters the recogniser made up for marks it could not read (print too small for it) are no
// reading of that ink: it is read again, with the next frames too, and told at the third frame
// where it stands, while the words read well beside it on the same line are read. A line with
// no made-up word reads all its ink.
TEST(ChangedRegionOCREngineTest, InkReadOnlyIntoMadeUpWordsStaysUnreadAndIsTold) {
  const struct {
    const char* name;
    uint8_t tone;  // of the second stretch of the line at row 250
    const char* said;
  } cases[] = {
      {"a made-up word after a word read well", 70, "1 place (64×16 px at 88,248)"},
      {"both words read well", 71, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> said;
    auto reader = std::make_shared<MadeUpWordsReader>();
    ChangedRegionOCREngine engine(reader, {}, [&](std::string_view line) { said.emplace_back(line); });
    std::vector<Block> blocks = page(6);
    blocks.push_back({250, 12, 20, 50, 40});
    blocks.push_back({250, 12, 90, 56, c.tone, true});
    std::vector<int> readings;
    for (int f = 1; f <= 4; ++f) {
      const int before = reader->readings;
      const std::vector<OCRLine> lines = engine.recognizeFrame(*frameOf(blocks), 5);
      readings.push_back(reader->readings - before);
      EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const OCRLine& l) { return l.text.starts_with("w20"); }));
      EXPECT_EQ(said.size(), c.said && f >= 3 ? 1u : 0u) << "after frame " << f;
    }
    if (!c.said) {
      EXPECT_EQ(readings, (std::vector<int>{1, 0, 0, 0})) << "an unchanged frame read well is not read again";
      continue;
    }
    EXPECT_GE(readings[1], 1) << "the made-up word's ink is read again with the next frame";
    EXPECT_NE(said[0].find("display 5 shows ink that may be text but gave none in " + std::string(c.said)), std::string::npos)
        << said[0];
  }
}

// Reads nothing, and counts how often it is asked to read ink another way.
class NothingReader final : public OCREngine {
 public:
  std::vector<OCRLine> recognizeText(const PixelImage&) override { return {}; }
  std::vector<OCRLine> recognizeRowsOtherwise(const PixelImage&, int64_t, int64_t) override {
    ++otherwise;
    return {};
  }
  int otherwise = 0;
};

// A window as desktops draw it, with nothing read on it: its frame, title-bar buttons, the grips
// of its handle, a check box and a scroll bar are read again with every frame like any unread
// ink, yet never told; a word beside them that stays unread is told once, at the third frame,
// where it stands, whatever its font or script.
TEST(ChangedRegionOCREngineTest, TheLogTellsOfUnreadInkShapedLikeTextNotOfAWindowsDecorations) {
  using namespace orlume::testing;
  const auto window = [](cairo_t* cr) {
    box(cr, 10, 10, 620, 300);                             // the frame
    stroke(cr, 10, 34.5, 630, 34.5);                       // the title bar's lower edge
    titleButtons(560, 16, 8, 16)(cr);                      // minimise, maximise, close
    frameHandle(10, 302, 620, 8, 30)(cr);                  // the handle, grips at both ends
    box(cr, 40, 60, 14, 14);                               // a ticked check box
    stroke(cr, 43, 67, 46, 71, 2);
    stroke(cr, 46, 71, 52, 62, 2);
    box(cr, 610, 36, 14, 264);                             // a scroll bar, arrows at both ends
    cairo_move_to(cr, 617, 40);
    cairo_line_to(cr, 613, 46);
    cairo_line_to(cr, 621, 46);
    cairo_fill(cr);
    fill(cr, 612, 120, 10, 60);
    cairo_move_to(cr, 617, 296);
    cairo_line_to(cr, 613, 290);
    cairo_line_to(cr, 621, 290);
    cairo_fill(cr);
  };
  const struct {
    const char* name;
    Drawing word;  // none: the window alone
    const char* place;
  } cases[] = {
      {"the window alone", {}, nullptr},
      {"a short word", words("make", 200, 150, 14), "at 200,136"},
      {"a command in a small monospaced font", words("ls -la", 200, 150, 10, "DejaVu Sans Mono"), "at 200,136"},
      {"two letters of a large font", words("OK", 200, 150, 30), "at 200,128"},
      {"a script the recogniser does not read",
       words("\u10D2\u10D0\u10DB\u10D0\u10E0\u10EF\u10DD\u10D1\u10D0", 200, 150, 13), "at 200,136"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto screen = drawnScreen(640, 320, [&](cairo_t* cr) {
      window(cr);
      if (c.word) c.word(cr);
    });
    std::vector<std::string> said;
    auto reader = std::make_shared<NothingReader>();
    ChangedRegionOCREngine engine(reader, {}, [&](std::string_view line) { said.emplace_back(line); });
    int readAgain = 0;
    for (int f = 1; f <= 5; ++f) {
      const int before = reader->otherwise;
      engine.recognizeFrame(*screen, 3);
      if (f == 1) readAgain = reader->otherwise - before;
      EXPECT_EQ(reader->otherwise - before, readAgain) << "the same ink is read again at frame " << f;
      EXPECT_EQ(said.size(), c.place && f >= 3 ? 1u : 0u) << "after frame " << f;
    }
    EXPECT_GE(readAgain, c.place ? 3 : 2) << "the decorations (and the word) are read again";
    if (!said.empty()) {
      EXPECT_NE(said[0].find("display 3 shows ink that may be text but gave none in 1 place ("), std::string::npos) << said[0];
      EXPECT_NE(said[0].find(c.place), std::string::npos) << said[0];
    }
  }
}

// A frame of no display is read once: unread ink is told at once as given up, and the same ink on
// the next such frame is not told again; other ink is.
TEST(ChangedRegionOCREngineTest, UnreadInkOnAFrameOfNoDisplayIsToldAtOnceAsGivenUp) {
  std::vector<std::string> said;
  auto reader = std::make_shared<MissingReader>();
  reader->blindUsually = reader->blindOtherwise = true;
  ChangedRegionOCREngine engine(reader, {}, [&](std::string_view line) { said.emplace_back(line); });
  std::vector<Block> blocks = page(6);
  blocks.push_back(missedLine(250));
  EXPECT_EQ(engine.recognizeFrame(*frameOf(blocks), std::nullopt).size(), 6u);
  ASSERT_EQ(said.size(), 1u);
  EXPECT_NE(said[0].find("a frame of no display shows ink that may be text but gave none in 1 place"), std::string::npos)
      << said[0];
  EXPECT_NE(said[0].find("given up"), std::string::npos) << said[0];
  engine.recognizeFrame(*frameOf(blocks), std::nullopt);
  EXPECT_EQ(said.size(), 1u) << "the same ink again";
  blocks.push_back(missedLine(300));
  engine.recognizeFrame(*frameOf(blocks), std::nullopt);
  EXPECT_EQ(said.size(), 2u) << "other ink beside it";
  EXPECT_EQ(engine.rememberedDisplays(), 0u);
}

TEST(ChangedRegionOCREngineTest, RejectsMeaninglessOptions) {
  const auto reader = std::make_shared<BlockReader>();
  EXPECT_THROW(ChangedRegionOCREngine(nullptr), std::invalid_argument);
  for (const double share : {0.0, -0.1, 1.5}) {
    ChangedRegionOCREngine::Options options;
    options.maxChangedShare = share;
    EXPECT_THROW(ChangedRegionOCREngine(reader, options), std::invalid_argument) << share;
  }
  ChangedRegionOCREngine::Options never;
  never.fullEvery = 0;
  EXPECT_THROW(ChangedRegionOCREngine(reader, never), std::invalid_argument);
}

// Ink whose reading again runs out of its bound (a picture of fine ink) gave nothing: it stays
// unread, the other unread ink of its frame with it, and the log tells it once while it stays so.
// The other ink is read with the next frame; the picture is read again only once it changed, and
// then after the other unread ink.
TEST(ChangedRegionOCREngineTest, InkWhoseReadingIsCutOffStaysUnreadAndIsToldOnceWhileItStaysSo) {
  struct Frame {
    bool pictureUnreadable;  // the patch at rows 250 is drawn in the tone whose reading is cut off
    size_t lines;            // read in the frame
    int otherwise;           // readings another way in the frame
    size_t told;             // cut-off lines in the log so far
    int64_t pictureWidth = 120;
  };
  const std::vector<Frame> frames = {
      // The picture comes first and is cut off; the word below it waits for the next frame.
      {true, 6, 1, 1},
      // The word is read; the unchanged picture is not read again.
      {true, 7, 1, 1},
      {true, 7, 0, 1},
      // The picture turns readable: no cut-off; then unreadable again: told again.
      {false, 8, 0, 1},
      {true, 7, 1, 2},
      // Redrawn, it is read again, cut off again, not told again.
      {true, 7, 1, 2, 112},
      {true, 7, 0, 2, 112},
  };
  std::vector<std::string> said;
  std::vector<std::string> toldUnread;
  auto reader = std::make_shared<MissingReader>();
  reader->blindUsually = true;
  reader->blindFrom = reader->blindTo = 60;
  reader->cutOffTone = 60;
  ChangedRegionOCREngine engine(reader, {}, [&](std::string_view line) {
    if (line.find("cut off") != std::string_view::npos) said.emplace_back(line);
    if (line.find("may be text") != std::string_view::npos) toldUnread.emplace_back(line);
  });
  for (size_t f = 0; f < frames.size(); ++f) {
    SCOPED_TRACE("frame " + std::to_string(f + 1));
    std::vector<Block> blocks = page(6);
    blocks.push_back(
        {250, 12, 20, frames[f].pictureWidth, static_cast<uint8_t>(frames[f].pictureUnreadable ? 60 : 62), true});
    // A word the usual reading misses and the other way reads.
    blocks.push_back({300, 12, 40, 100, 61, true});
    reader->blindTo = 61;
    reader->otherwise = 0;
    const auto lines = engine.recognizeFrame(*frameOf(blocks), 4);
    EXPECT_EQ(lines.size(), frames[f].lines);
    EXPECT_EQ(reader->otherwise, frames[f].otherwise);
    EXPECT_EQ(said.size(), frames[f].told);
  }
  EXPECT_EQ(toldUnread, std::vector<std::string>{}) << "the picture is told as cut off, not as ink that may be text";
  // The region read: the place (120 by 12 pixels) with its paper around it.
  for (const std::string& line : said) {
    EXPECT_EQ(line, "ocr: reading of a 144\u00d732 region cut off after 15.0 s of work by its bound \u2014 more work "
                    "than any text needs: a picture, left unread until it changes; the text around it is read");
  }
}

// A picture whose reading was cut off gives the same reading while its pixels stay the same: it is
// not read again with the display's next full reading, only once it changes.
TEST(ChangedRegionOCREngineTest, APictureCutOffBeforeIsReadAgainOnlyOnceItChanges) {
  auto reader = std::make_shared<MissingReader>();
  reader->blindUsually = true;
  reader->cutOffTone = 60;
  ChangedRegionOCREngine::Options options;
  options.fullEvery = 3;
  ChangedRegionOCREngine engine(reader, options);
  std::vector<Block> blocks = page(6);
  blocks.push_back({250, 12, 20, 120, 60, true});
  std::vector<int> otherwise;
  for (int f = 0; f < 6; ++f) {
    reader->otherwise = 0;
    // Redrawn one pixel narrower with the fifth frame.
    if (f == 4) blocks.back().width = 119;
    EXPECT_EQ(engine.recognizeFrame(*frameOf(blocks), 4).size(), 6u);
    otherwise.push_back(reader->otherwise);
  }
  EXPECT_EQ(otherwise, (std::vector<int>{1, 0, 0, 0, 1, 0}))
      << "read with the first frame and once redrawn; not with the fourth, read in full but unchanged";
}

// A frame of no display: the same, told once over the frames that follow.
TEST(ChangedRegionOCREngineTest, ACutOffReadingOnFramesOfNoDisplayIsToldOnce) {
  std::vector<std::string> said;
  auto reader = std::make_shared<MissingReader>();
  reader->blindUsually = true;
  reader->cutOffTone = 60;
  ChangedRegionOCREngine engine(reader, {}, [&](std::string_view line) {
    if (line.find("cut off") != std::string_view::npos) said.emplace_back(line);
  });
  std::vector<Block> blocks = page(6);
  blocks.push_back({250, 12, 20, 120, 60, true});
  for (int f = 0; f < 3; ++f) EXPECT_EQ(engine.recognizeFrame(*frameOf(blocks), std::nullopt).size(), 6u);
  EXPECT_EQ(said.size(), 1u);
  blocks.back().tone = 62;
  EXPECT_EQ(engine.recognizeFrame(*frameOf(blocks), std::nullopt).size(), 7u);
  blocks.back().tone = 60;
  engine.recognizeFrame(*frameOf(blocks), std::nullopt);
  EXPECT_EQ(said.size(), 2u);
}

// A usual reading cut off by its bound (a picture of fine ink on the screen) is read again in the
// pieces that blank rows or columns part the screen into: the text above or beside the picture
// is read, the picture stays unread and is not read again in that frame, and the log tells it
// once. Where nothing parts the picture from the text, nothing of them is read. On frames of a
// display and of none.
TEST(ChangedRegionOCREngineTest, AUsualReadingCutOffIsReadAgainInThePiecesBlankPaperPartsItInto) {
  const struct {
    const char* name;
    Block picture;
    size_t lines;
    const char* region;  // of the piece whose reading was cut off
    std::vector<Block> more = {};
  } cases[] = {
      {"below the text, 78 blank rows apart", {250, 80, 20, 150, 60, true}, 6, "200\u00d788"},
      {"below the text, 8 blank rows apart", {180, 80, 20, 150, 60, true}, 6, "200\u00d788"},
      // The last line is one piece with the picture.
      {"below the text, 7 blank rows apart", {179, 80, 20, 150, 60, true}, 5, "200\u00d7107"},
      {"beside the text, 10 blank columns apart", {10, 160, 120, 60, 60, true}, 6, "68\u00d7400"},
      {"beside the text, 8 blank columns apart", {10, 160, 118, 60, 60, true}, 6, "68\u00d7400"},
      {"beside the text, 7 blank columns apart: one piece", {10, 160, 117, 60, 60, true}, 0, "200\u00d7400"},
      {"touching the text", {10, 160, 110, 60, 60, true}, 0, "200\u00d7400"},
      // Ink on the area's first row (a window's edge at the top of the screen) is in the first
      // piece, however few rows apart the ink after it starts.
      {"below the text, a rule on the first row and a line 6 rows under it",
       {250, 80, 20, 150, 60, true},
       8,
       "200\u00d788",
       {{0, 1, 10, 150, 40}, {7, 2, 10, 100, 40}}},
  };
  for (const auto& c : cases) {
    for (const std::optional<int64_t> display : {std::optional<int64_t>(4), std::optional<int64_t>()}) {
      SCOPED_TRACE(std::string(c.name) + (display ? ", on a display" : ", on no display"));
      std::vector<std::string> said;
      auto reader = std::make_shared<MissingReader>();
      reader->cutOffTone = 60;
      reader->cutOffUsually = true;
      ChangedRegionOCREngine engine(reader, {}, [&](std::string_view line) {
        if (line.find("cut off") != std::string_view::npos) said.emplace_back(line);
      });
      std::vector<Block> blocks = page(6);
      blocks.push_back(c.picture);
      blocks.insert(blocks.end(), c.more.begin(), c.more.end());
      EXPECT_EQ(engine.recognizeFrame(*frameOf(blocks), display).size(), c.lines);
      EXPECT_EQ(reader->otherwise, 0) << "what was cut off is not read again in the same frame";
      ASSERT_EQ(said.size(), 1u);
      EXPECT_NE(said[0].find(" region cut off after 15.0 s of work by its bound \u2014 more work than any text needs"),
                std::string::npos)
          << said[0];
      EXPECT_NE(said[0].find(std::string("reading of a ") + c.region + " region"), std::string::npos)
          << "the piece cut off, with half the blank paper around it as margin: " << said[0];
    }
  }
}

// A picture whose reading was cut off is not read again while its pixels stay the same, read in
// full or not: the text around it is read in the pieces blank paper parts the screen into, leaving
// the picture out. Redrawn, it is read again, once. So a picture left on the screen costs one
// reading cut off, not one with every full reading. On frames of a display and of none.
TEST(ChangedRegionOCREngineTest, APictureIsNotReadAgainWhileItsPixelsStayTheSame) {
  struct Frame {
    bool wordAdded;          // a line of text below the others
    int64_t pictureWidth;    // changed: redrawn
    int cutOffs;             // readings cut off in the frame
    size_t lines;
  };
  const struct {
    const char* name;
    std::optional<int64_t> display;
    std::vector<Frame> frames;
  } cases[] = {
      {"a display read in full every third frame",
       4,
       {
           {false, 150, 2, 6},  // read in full: the screen's reading and the picture's piece cut off
           {false, 150, 0, 6},
           {true, 150, 0, 7},   // the new line is read
           {true, 150, 0, 7},   // read in full: the text, not the picture
           {true, 140, 1, 7},   // the picture redrawn: read again, alone
           {true, 140, 0, 7},   // nothing changed
           {true, 140, 0, 7},   // read in full: the text, not the picture
       }},
      {"no display, read whole every frame",
       std::nullopt,
       {
           {false, 150, 2, 6},
           {false, 150, 0, 6},
           {true, 140, 2, 7},  // the picture redrawn: the whole read again, then in pieces
           {true, 140, 0, 7},
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> said;
    auto reader = std::make_shared<MissingReader>();
    reader->cutOffTone = 60;
    reader->cutOffUsually = true;
    ChangedRegionOCREngine::Options options;
    options.fullEvery = 3;
    ChangedRegionOCREngine engine(reader, options, [&](std::string_view line) {
      if (line.find("cut off") != std::string_view::npos) said.emplace_back(line);
    });
    for (size_t f = 0; f < c.frames.size(); ++f) {
      const Frame& frame = c.frames[f];
      SCOPED_TRACE("frame " + std::to_string(f + 1));
      std::vector<Block> blocks = page(6);
      if (frame.wordAdded) blocks.push_back({190, 12, 10, 90, 40});
      blocks.push_back({250, 80, 20, frame.pictureWidth, 60, true});
      const int before = reader->cutOffs;
      EXPECT_EQ(engine.recognizeFrame(*frameOf(blocks), c.display).size(), frame.lines);
      EXPECT_EQ(reader->cutOffs - before, frame.cutOffs);
    }
    EXPECT_EQ(said.size(), 1u) << "told once while the picture stays unread";
  }
}

// Two pictures side by side, on the same rows and parted by blank paper, are each cut off once
// and each remembered: neither is read again while they stay the same, on a display or on none.
TEST(ChangedRegionOCREngineTest, PicturesSideBySideAreEachRememberedAsCutOff) {
  for (const std::optional<int64_t> display : {std::optional<int64_t>(4), std::optional<int64_t>()}) {
    SCOPED_TRACE(display ? "on a display" : "on no display");
    auto reader = std::make_shared<MissingReader>();
    reader->cutOffTone = 60;
    reader->cutOffUsually = true;
    ChangedRegionOCREngine engine(reader);
    std::vector<Block> blocks = page(6);
    blocks.push_back({250, 80, 20, 70, 60, true});
    blocks.push_back({250, 80, 110, 70, 60, true});
    EXPECT_EQ(engine.recognizeFrame(*frameOf(blocks), display).size(), 6u);
    const int first = reader->cutOffs;
    EXPECT_EQ(first, 4) << "the screen, the pictures' rows, and each picture";
    EXPECT_EQ(engine.recognizeFrame(*frameOf(blocks), display).size(), 6u);
    blocks.push_back({190, 12, 10, 90, 40});
    EXPECT_EQ(engine.recognizeFrame(*frameOf(blocks), display).size(), 7u);
    EXPECT_EQ(reader->cutOffs, first) << "neither picture read again";
  }
}

// A reading ended by a stop is no reading of the frame at all: it passes on, and nothing is told.
TEST(ChangedRegionOCREngineTest, AReadingEndedByAStopPassesOn) {
  std::vector<std::string> said;
  auto reader = std::make_shared<MissingReader>();
  reader->blindUsually = true;
  reader->cutOffTone = 60;
  reader->cutOffCause = RecognitionCutOff::Cause::stopped;
  ChangedRegionOCREngine engine(reader, {}, [&](std::string_view line) { said.emplace_back(line); });
  std::vector<Block> blocks = page(6);
  blocks.push_back({250, 12, 20, 120, 60, true});
  for (const std::optional<int64_t> display : {std::optional<int64_t>(4), std::optional<int64_t>()}) {
    try {
      engine.recognizeFrame(*frameOf(blocks), display);
      ADD_FAILURE() << "a stopped reading gave lines";
    } catch (const RecognitionCutOff& error) {
      EXPECT_EQ(error.cause(), RecognitionCutOff::Cause::stopped);
    }
  }
  EXPECT_TRUE(said.empty());
}

// The stop reaches the engine that reads.
TEST(ChangedRegionOCREngineTest, StopStopsTheWrappedEngine) {
  struct Stoppable final : OCREngine {
    std::vector<OCRLine> recognizeText(const PixelImage&) override { return {}; }
    void stop() override { stopped = true; }
    bool stopped = false;
  };
  auto inner = std::make_shared<Stoppable>();
  ChangedRegionOCREngine engine(inner);
  engine.stop();
  EXPECT_TRUE(inner->stopped);
}

}  // namespace
}  // namespace orlume
