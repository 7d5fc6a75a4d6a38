#include "OrlumeCore/Capture/OCRColumnBreaks.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <vector>

#include "OrlumeCore/Common/CutWordMark.hpp"

namespace orlume::OCRColumnBreaks {

namespace {

// A tone step this large from one pixel to the next is an edge.
constexpr int kStep = 24;
// An edge that parts two windows runs straight through the line's rows and on above or below
// them, this many line heights in all (a gap of a row or two in it bridged); no glyph, cursor or
// selection does.
constexpr double kEdgeLines = 3.0;
constexpr int64_t kBridgedRows = 2;
// A gap this many line heights wide parts two columns: a word space is a fraction of one.
constexpr double kColumnGapLines = 3.0;
// Columns of a word's box an edge may lie in: the box of a glyph cut by a window's edge ends on it.
constexpr int64_t kEdgeSlack = 2;

// Pixels of a normalised box: columns [left, right), rows [top, bottom) from the top.
struct Box {
  int64_t left = 0, right = 0, top = 0, bottom = 0;
};

Box pixelsOf(const NormalizedRect& rect, const PixelImage& frame) {
  const double w = static_cast<double>(frame.width()), h = static_cast<double>(frame.height());
  const auto clamp = [](double v, int64_t hi) { return std::clamp<int64_t>(static_cast<int64_t>(v), 0, hi); };
  return {clamp(std::floor(rect.minX() * w), frame.width()), clamp(std::ceil(rect.maxX() * w), frame.width()),
          clamp(std::floor((1 - rect.maxY()) * h), frame.height()),
          clamp(std::ceil((1 - rect.minY()) * h), frame.height())};
}

int lumaAt(const PixelImage& frame, int64_t x, int64_t y) {
  const uint8_t* p = frame.pixel(x, y);
  return (p[2] * 77 + p[1] * 150 + p[0] * 29) >> 8;
}

// A tone step at the boundary left of column `x` (1 or more) in row `y`.
bool stepAt(const PixelImage& frame, int64_t x, int64_t y) {
  return std::abs(lumaAt(frame, x, y) - lumaAt(frame, x - 1, y)) >= kStep;
}

// Whether the steps at the boundary left of column `x` run on above and below rows [top, bottom)
// (a gap of kBridgedRows bridged) far enough to make, with those rows, kEdgeLines line heights.
bool runsPast(const PixelImage& frame, int64_t x, int64_t top, int64_t bottom, int64_t lineHeight) {
  int64_t first = top, last = bottom;  // the run, [first, last)
  for (int64_t y = top - 1, gap = 0; y >= 0 && gap <= kBridgedRows; --y) {
    if (stepAt(frame, x, y)) first = y, gap = 0;
    else ++gap;
  }
  for (int64_t y = bottom, gap = 0; y < frame.height() && gap <= kBridgedRows; ++y) {
    if (stepAt(frame, x, y)) last = y + 1, gap = 0;
    else ++gap;
  }
  return last - first >= static_cast<int64_t>(std::lround(kEdgeLines * static_cast<double>(lineHeight)));
}

// An edge between columns `from` and `to` (the boundary left of each column) that runs straight
// through rows [top, bottom) and on beyond them, kEdgeLines line heights in all.
bool edgeBetween(const PixelImage& frame, int64_t from, int64_t to, int64_t top, int64_t bottom, int64_t lineHeight) {
  for (int64_t x = std::max<int64_t>(1, from); x <= std::min(frame.width() - 1, to); ++x) {
    // Through the line's rows first: a break there is no edge beside it.
    int64_t missed = 0;
    for (int64_t y = top; y < bottom && missed <= kBridgedRows; ++y) missed = stepAt(frame, x, y) ? 0 : missed + 1;
    if (missed > kBridgedRows) continue;
    if (runsPast(frame, x, top, bottom, lineHeight)) return true;
  }
  return false;
}

// The tone most of the box holds: the paper the word is written on (ink is the lesser part).
int paperOf(const PixelImage& frame, const Box& box) {
  int counts[256] = {};
  for (int64_t y = box.top; y < box.bottom; ++y) {
    for (int64_t x = box.left; x < box.right; ++x) ++counts[lumaAt(frame, x, y)];
  }
  return static_cast<int>(std::max_element(std::begin(counts), std::end(counts)) - std::begin(counts));
}

// Column `x` holds ink on the rows of the word, and paper just above or below them: a glyph, not
// a border or a window's own edge.
bool inkAgainstEdge(const PixelImage& frame, int64_t x, const Box& word, int paper) {
  const auto ink = [&](int64_t y) { return std::abs(lumaAt(frame, x, y) - paper) >= kStep; };
  bool inked = false;
  for (int64_t y = word.top; y < word.bottom && !inked; ++y) inked = ink(y);
  if (!inked) return false;
  bool paperBeside = false;
  for (int64_t d = 1; d <= 3 && !paperBeside; ++d) {
    paperBeside = (word.top - d >= 0 && !ink(word.top - d)) || (word.bottom - 1 + d < frame.height() && !ink(word.bottom - 1 + d));
  }
  return paperBeside;
}

// A straight edge at the boundary left of column `x` that runs on above or below the word's rows,
// kEdgeLines line heights in all with them; within the word's rows its ink may hide the edge.
bool edgeRunsPast(const PixelImage& frame, int64_t x, const Box& word, int64_t lineHeight) {
  return x >= 1 && x < frame.width() && runsPast(frame, x, word.top, word.bottom, lineHeight);
}

// The word's ink runs right up to an edge on that side, with no paper between: the screen's
// own edge, or a window's edge (the window over it hides the rest of the word). Its box may end
// a little short of the edge where the recogniser left a sliver of a glyph out.
struct Cut {
  bool left = false, right = false;
};

Cut cutOf(const PixelImage& frame, const Box& word, int64_t lineHeight) {
  Cut cut;
  if (word.right <= word.left || word.bottom <= word.top) return cut;
  const int paper = paperOf(frame, word);
  const int64_t reach = std::max<int64_t>(kEdgeSlack, lineHeight / 2);
  if (word.left <= 0) {
    cut.left = inkAgainstEdge(frame, 0, word, paper);
  } else {
    // The edge nearest the word decides: paper before it is a margin, not a cut.
    for (int64_t x = std::min(word.left + kEdgeSlack + 1, word.right - 1); x >= std::max<int64_t>(1, word.left - reach); --x) {
      if (!edgeRunsPast(frame, x, word, lineHeight)) continue;
      cut.left = inkAgainstEdge(frame, x, word, paper);
      break;
    }
  }
  if (word.right >= frame.width()) {
    cut.right = inkAgainstEdge(frame, frame.width() - 1, word, paper);
  } else {
    for (int64_t x = std::max(word.right - kEdgeSlack - 1, word.left + 1); x <= std::min(frame.width() - 1, word.right + reach); ++x) {
      if (!edgeRunsPast(frame, x, word, lineHeight)) continue;
      cut.right = inkAgainstEdge(frame, x - 1, word, paper);
      break;
    }
  }
  return cut;
}

}  // namespace

std::string separated(const OCRLine& line, const PixelImage& frame) {
  std::string text = line.text;
  if (line.words.empty() || frame.width() < 2 || frame.height() < 1) return text;
  size_t end = 0;
  for (const OCRWord& word : line.words) {
    if (word.byteStart < end || word.byteEnd <= word.byteStart || word.byteEnd > text.size()) return text;
    end = word.byteEnd;
  }
  int64_t lineHeight = line.boundingBox ? pixelsOf(*line.boundingBox, frame).bottom - pixelsOf(*line.boundingBox, frame).top : 0;
  for (const OCRWord& word : line.words) {
    const Box box = pixelsOf(word.box, frame);
    lineHeight = std::max(lineHeight, box.bottom - box.top);
  }
  if (lineHeight <= 0) return text;
  std::vector<Cut> cuts;
  for (const OCRWord& word : line.words) cuts.push_back(cutOf(frame, pixelsOf(word.box, frame), lineHeight));
  for (size_t i = 1; i < line.words.size(); ++i) {
    const OCRWord& before = line.words[i - 1];
    const OCRWord& after = line.words[i];
    if (after.byteStart != before.byteEnd + 1 || text[before.byteEnd] != ' ') continue;
    const Box a = pixelsOf(before.box, frame), b = pixelsOf(after.box, frame);
    if (b.left < a.right) continue;  // not side by side on the frame: no gap to look into
    const bool wide = static_cast<double>(b.left - a.right) >= kColumnGapLines * static_cast<double>(lineHeight);
    // A word cut on that side ends at an edge even where its ink hides the edge on its rows.
    if (wide || cuts[i - 1].right || cuts[i].left ||
        edgeBetween(frame, a.right - kEdgeSlack, b.left + kEdgeSlack, std::min(a.top, b.top), std::max(a.bottom, b.bottom),
                    lineHeight)) {
      text[before.byteEnd] = '\t';
    }
  }
  std::string marked;
  marked.reserve(text.size());
  size_t at = 0;
  for (size_t i = 0; i < line.words.size(); ++i) {
    const OCRWord& word = line.words[i];
    const Cut& cut = cuts[i];
    marked.append(text, at, word.byteStart - at);
    if (cut.left) marked += kCutWordMarkUtf8;
    marked.append(text, word.byteStart, word.byteEnd - word.byteStart);
    if (cut.right) marked += kCutWordMarkUtf8;
    at = word.byteEnd;
  }
  marked.append(text, at);
  return marked;
}

}  // namespace orlume::OCRColumnBreaks
