#include "OrlumeCore/Capture/UnreadInk.hpp"

#include <algorithm>
#include <cstdlib>

namespace orlume {
namespace {

// Readings in a row (the frame the ink came on, and the display's next frames) that must give no
// text before the log tells of it: what a frame caught half drawn reads with the next frame or
// the one after; ink unread in three stays so.
constexpr int readingsBeforeTelling = 3;
// Places named in a log line; the rest are counted.
constexpr size_t placesNamed = 3;

bool meet(const UnreadInk::Place& a, const UnreadInk::Place& b) {
  return a.top < b.bottom && b.top < a.bottom && a.left < b.right && b.left < a.right;
}

// A pixel this many tones off the place's paper (its commonest tone) is ink, as a glyph's edge
// steps on any paper.
constexpr int inkTones = 64;
// Text leaves at least this share of its place in its paper's tone, give or take paperTones (a
// shade drawn over it, a faint gradient): the boldest line of letters covers about half of its
// box with ink and the edges of its strokes.
constexpr int paperTones = 8;
constexpr int64_t paperShareNumerator = 1, paperShareDenominator = 3;
// Marks shorter than this are no glyph: dots of a grip, a rule, specks. A small font's letters
// without ascenders stand 4 px tall.
constexpr int64_t minGlyphRows = 4;
// Marks of one line of text stand closer than half their height: letters, and words a space
// apart. Buttons and grips stand a button's padding apart, at least half their height.
constexpr int64_t gapPerHeight = 2;
// A row of marks at least as wide as it is tall is a word ("ls" in a monospaced font is);
// narrower, it is one shape drawn in pieces (a scroll bar's grip lines, a pause sign).
// A mark wider than this many times its height is letters run together (a joined script, letters
// touching) when a row crosses it in as many strokes as it is heights wide, and at least
// minJoinedStrokes; else it is a bar or a frame's edge.
constexpr int64_t joinedWidthPerHeight = 2;
constexpr int64_t minJoinedStrokes = 4;
// A mark filling at least this share of its box, and at least half as wide as tall, is a block
// (a title bar's button drawn filled around its icon, a swatch), no letter: letters that fill
// their box are strokes (l, I, 1), and the fullest of others fill about three fifths of it.
constexpr int64_t blockFillNumerator = 3, blockFillDenominator = 4;
// Ink in more marks than this is too busy to measure at once (a page of small print, a
// picture, noise): it is measured in halves.
constexpr size_t maxMarks = 2000;
// Read lines' ink reaches this far around their boxes (anti-aliasing, a box a pixel short).
constexpr int64_t readInkMargin = 4;

}  // namespace

bool UnreadInk::shapedLikeText(const PixelImage& image, const Place& place, const std::vector<Place>& read) {
  const int64_t top = std::max<int64_t>(0, place.top), bottom = std::min(image.height(), place.bottom);
  const int64_t left = std::max<int64_t>(0, place.left), right = std::min(image.width(), place.right);
  if (top >= bottom || left >= right) return false;
  const int64_t w = right - left, h = bottom - top;
  const auto at = [w](int64_t x, int64_t y) { return static_cast<size_t>(y * w + x); };
  std::vector<int> tones(static_cast<size_t>(w * h));
  int counts[256] = {};
  for (int64_t y = 0; y < h; ++y) {
    const uint8_t* p = image.pixel(left, top + y);
    for (int64_t x = 0; x < w; ++x, p += PixelImage::bytesPerPixel) {
      const int tone = (29 * p[0] + 150 * p[1] + 77 * p[2]) >> 8;
      tones[at(x, y)] = tone;
      ++counts[tone];
    }
  }
  const int paper = static_cast<int>(std::max_element(counts, counts + 256) - counts);
  // Text is ink on paper: around its strokes, much of a place shows the paper's one tone. Where
  // little of it does, there is no paper: a picture, noise.
  int64_t onPaper = 0;
  for (int tone = std::max(0, paper - paperTones); tone <= std::min(255, paper + paperTones); ++tone) onPaper += counts[tone];
  if (paperShareDenominator * onPaper < paperShareNumerator * w * h) return false;
  // Marks: ink pixels joined at an edge or a corner, each numbered from 1.
  std::vector<int32_t> mark(tones.size(), 0);
  for (size_t i = 0; i < tones.size(); ++i) {
    if (std::abs(tones[i] - paper) < inkTones) mark[i] = -1;
  }
  for (const Place& line : read) {
    for (int64_t y = std::max(top, line.top - readInkMargin); y < std::min(bottom, line.bottom + readInkMargin); ++y) {
      for (int64_t x = std::max(left, line.left - readInkMargin); x < std::min(right, line.right + readInkMargin); ++x) {
        mark[at(x - left, y - top)] = -1;
      }
    }
  }
  struct Mark {
    int64_t top, bottom, left, right;
    int64_t pixels = 0;
    bool glyph = false;   // a letter's size and shape, or letters run together
    bool joined = false;  // letters run together: a word by itself
  };
  std::vector<Mark> marks;
  std::vector<std::pair<int64_t, int64_t>> stack;
  for (int64_t y = 0; y < h; ++y) {
    for (int64_t x = 0; x < w; ++x) {
      if (mark[at(x, y)] != 0) continue;
      if (marks.size() >= maxMarks) {
        // Text stands in rows in a part of a place as in the whole: the halves across its longer
        // side are measured, each alone. A place of fewer pixels than maxMarks holds fewer marks.
        Place first{top, bottom, left, right}, second = first;
        if (w >= h) {
          first.right = second.left = left + w / 2;
        } else {
          first.bottom = second.top = top + h / 2;
        }
        return shapedLikeText(image, first, read) || shapedLikeText(image, second, read);
      }
      marks.push_back({y, y + 1, x, x + 1});
      Mark& m = marks.back();
      const auto number = static_cast<int32_t>(marks.size());
      mark[at(x, y)] = number;
      stack.assign(1, {x, y});
      while (!stack.empty()) {
        const auto [cx, cy] = stack.back();
        stack.pop_back();
        m.top = std::min(m.top, cy), m.bottom = std::max(m.bottom, cy + 1);
        m.left = std::min(m.left, cx), m.right = std::max(m.right, cx + 1);
        ++m.pixels;
        for (int64_t ny = std::max<int64_t>(0, cy - 1); ny <= std::min(h - 1, cy + 1); ++ny) {
          for (int64_t nx = std::max<int64_t>(0, cx - 1); nx <= std::min(w - 1, cx + 1); ++nx) {
            if (mark[at(nx, ny)] != 0) continue;
            mark[at(nx, ny)] = number;
            stack.push_back({nx, ny});
          }
        }
      }
    }
  }
  for (size_t i = 0; i < marks.size(); ++i) {
    Mark& m = marks[i];
    const int64_t mw = m.right - m.left, mh = m.bottom - m.top;
    if (mh < minGlyphRows) continue;
    // A frame around other ink (a button's, a check box's) is no letter: letters hold none.
    const bool frame = std::any_of(marks.begin(), marks.end(), [&](const Mark& o) {
      return o.top > m.top && o.bottom < m.bottom && o.left > m.left && o.right < m.right;
    });
    if (frame) continue;
    if (2 * mw >= mh && blockFillDenominator * m.pixels >= blockFillNumerator * mw * mh) continue;
    if (mw <= joinedWidthPerHeight * mh) {
      m.glyph = true;
      continue;
    }
    int64_t strokes = 0;
    for (int64_t y = m.top; y < m.bottom; ++y) {
      int64_t row = 0;
      for (int64_t x = m.left; x < m.right; ++x) {
        const bool in = mark[at(x, y)] == static_cast<int32_t>(i + 1);
        if (in && (x == m.left || mark[at(x - 1, y)] != static_cast<int32_t>(i + 1))) ++row;
      }
      strokes = std::max(strokes, row);
    }
    m.glyph = m.joined = strokes >= std::max(minJoinedStrokes, mw / mh);
  }
  // Marks of a line: sharing half the rows of the shorter, apart by less than half the taller's
  // height. Grouped through their neighbours, a group is a line's piece.
  std::vector<size_t> group(marks.size());
  for (size_t i = 0; i < marks.size(); ++i) group[i] = i;
  const auto root = [&](size_t i) {
    while (group[i] != i) i = group[i] = group[group[i]];
    return i;
  };
  for (size_t i = 0; i < marks.size(); ++i) {
    if (!marks[i].glyph) continue;
    if (marks[i].joined) return true;
    for (size_t j = i + 1; j < marks.size(); ++j) {
      if (!marks[j].glyph) continue;
      const Mark &a = marks[i], &b = marks[j];
      const int64_t ha = a.bottom - a.top, hb = b.bottom - b.top;
      const int64_t shared = std::min(a.bottom, b.bottom) - std::max(a.top, b.top);
      const int64_t gap = std::max(a.left, b.left) - std::min(a.right, b.right);
      if (2 * shared < std::min(ha, hb) || gapPerHeight * gap >= std::max(ha, hb)) continue;
      group[root(i)] = root(j);
    }
  }
  struct Line {
    int count = 0;
    int64_t left = 0, right = 0, height = 0;
  };
  std::vector<Line> lines(marks.size());
  for (size_t i = 0; i < marks.size(); ++i) {
    if (!marks[i].glyph) continue;
    Line& line = lines[root(i)];
    const Mark& m = marks[i];
    line.left = line.count ? std::min(line.left, m.left) : m.left;
    line.right = line.count ? std::max(line.right, m.right) : m.right;
    line.height = std::max(line.height, m.bottom - m.top);
    ++line.count;
  }
  return std::any_of(lines.begin(), lines.end(), [](const Line& line) {
    return line.count >= 2 && line.right - line.left >= line.height;
  });
}

std::string UnreadInk::follow(std::optional<int64_t> displayId, const std::vector<Place>& places) {
  // Areas read twice (a band over a place left unread before) find the same ink twice.
  std::vector<Followed> now;
  for (Place place : places) {
    const auto joins = [&](const Followed& other) {
      if (!meet(other.place, place)) return false;
      place.top = std::min(place.top, other.place.top);
      place.bottom = std::max(place.bottom, other.place.bottom);
      place.left = std::min(place.left, other.place.left);
      place.right = std::max(place.right, other.place.right);
      place.shapedLikeText = place.shapedLikeText || other.place.shapedLikeText;
      return true;
    };
    // Grown by the places it met, it may meet one it passed before: again, until none is left.
    while (std::erase_if(now, joins)) {
    }
    now.push_back({place});
  }
  for (Followed& followed : now) {
    for (const Followed& earlier : unread_) {
      if (!meet(followed.place, earlier.place)) continue;
      followed.readings = std::max(followed.readings, earlier.readings + 1);
      followed.told = followed.told || earlier.told;
    }
  }
  unread_ = std::move(now);

  const int readings = displayId ? readingsBeforeTelling : 1;
  std::vector<const Place*> told;
  for (Followed& followed : unread_) {
    // Ink not shaped like text (a frame's grips and buttons) is read again all the same, untold.
    if (followed.told || followed.readings < readings || !followed.place.shapedLikeText) continue;
    followed.told = true;
    told.push_back(&followed.place);
  }
  if (told.empty()) return {};
  // Ink is sharp edges: a word's, but also an icon's or a photo's; it is not called text.
  std::string line = "ocr: ⚠️ " + (displayId ? "display " + std::to_string(*displayId) : std::string("a frame of no display")) +
                     " shows ink that may be text but gave none in " + std::to_string(told.size()) +
                     (told.size() == 1 ? " place" : " places") + " (";
  for (size_t i = 0; i < told.size() && i < placesNamed; ++i) {
    const Place& place = *told[i];
    line += (i > 0 ? "; " : "") + std::to_string(place.right - place.left) + "×" + std::to_string(place.bottom - place.top) +
            " px at " + std::to_string(place.left) + "," + std::to_string(place.top);
  }
  if (told.size() > placesNamed) line += "; " + std::to_string(told.size() - placesNamed) + " more";
  line += displayId ? "), read two ways in " + std::to_string(readings) +
                          " frames in a row — it is read again with each frame of the display until it gives text or is gone"
                    : "), read two ways — given up: a frame of no display is not read again";
  return line;
}

std::vector<UnreadInk::Place> UnreadInk::places() const {
  std::vector<Place> places;
  for (const Followed& followed : unread_) places.push_back(followed.place);
  return places;
}

}  // namespace orlume
