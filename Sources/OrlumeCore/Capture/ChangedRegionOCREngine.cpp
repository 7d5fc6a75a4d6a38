#include "OrlumeCore/Capture/ChangedRegionOCREngine.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>

namespace orlume {
namespace {

// A row whose tones all lie within this range, where the screen changed, is blank paper: a band
// edge placed there cuts no glyph.
constexpr int blankRowToneRange = 8;
// A changed band grows at most this far towards blank rows; enough for the tallest line of UI
// text. Past it (a gradient, a picture) the band ends where it has grown to.
constexpr int64_t maxGrowthRows = 48;
// Blank rows kept around a band, so that recognition sees clean paper around its lines.
constexpr int64_t paddingRows = 3;
// A previous line reaching this little into a band is a neighbour touching it, not a line the
// band cuts.
constexpr int64_t touchingRows = 2;
// Rows above and below a band handed to the recogniser with it, to guide how it is prepared.
constexpr int64_t contextRows = 64;
// Bands closer than this are read as one.
constexpr int64_t mergeGapRows = 8;
// Changed pixels of a row closer than this belong to one change; changes farther apart (a
// character typed in one window while a scroll bar moves in another) are read apart.
constexpr int64_t mergeGapColumns = 16;
// Blank columns kept left and right of a band, as paddingRows are above and below it.
constexpr int64_t paddingColumns = 6;
// More separate changes than this make the frame count as changed all over.
constexpr size_t maxChanges = 256;
// A band at least this tall is checked for text that scrolled: its lines found again higher or
// lower are moved, not read again.
constexpr int64_t minScrollRows = 64;
// Rows of the earlier frame that look alike (a repeated line, a rule) vote for at most this many
// shifts each.
constexpr size_t maxAlikeRows = 32;

// A rectangle of the frame, in pixels from the top-left corner: rows [top, bottom), columns
// [left, right).
struct Area {
  int64_t top = 0;
  int64_t bottom = 0;
  int64_t left = 0;
  int64_t right = 0;
  int64_t height() const { return bottom - top; }
  int64_t width() const { return right - left; }
  // Rows (columns) this and `other` both span; none or less when they do not.
  int64_t rowsShared(const Area& other) const { return std::min(bottom, other.bottom) - std::max(top, other.top); }
  int64_t columnsShared(const Area& other) const { return std::min(right, other.right) - std::max(left, other.left); }
  // Whether some pixel lies in both.
  bool meets(const Area& other) const { return rowsShared(other) > 0 && columnsShared(other) > 0; }
  bool holds(const Area& other) const {
    return other.top >= top && other.bottom <= bottom && other.left >= left && other.right <= right;
  }
  void unite(const Area& other) {
    top = std::min(top, other.top);
    bottom = std::max(bottom, other.bottom);
    left = std::min(left, other.left);
    right = std::max(right, other.right);
  }
};

// Keeps the pixels of a frame, rows packed one after another, to compare the next frame with.
// The previous frame's buffer is reused when it has the size: a fresh one costs more than the
// copy (zeroing it, and the page faults of megabytes of new memory).
void keepPixels(const PixelImage& image, std::vector<uint8_t>& pixels) {
  const size_t rowBytes = static_cast<size_t>(image.width()) * PixelImage::bytesPerPixel;
  pixels.resize(rowBytes * static_cast<size_t>(image.height()));
  for (int64_t y = 0; y < image.height(); ++y) std::memcpy(pixels.data() + static_cast<size_t>(y) * rowBytes, image.row(y), rowBytes);
}

// Columns [left, right) of a row.
struct ColumnSpan {
  int64_t left = 0;
  int64_t right = 0;
};

// The stretches of a row where two frames differ, each from its first differing pixel to one
// past its last, exact to the pixel so that a change beside a line (a scroll bar's thumb, a status
// field) never makes the line's own columns count as changed; differing pixels less than
// mergeGapColumns apart share a stretch. Empty when the row is unchanged.
void changedStretches(const uint8_t* before, const uint8_t* now, int64_t width, std::vector<ColumnSpan>& stretches) {
  stretches.clear();
  const size_t rowBytes = static_cast<size_t>(width) * PixelImage::bytesPerPixel;
  if (std::memcmp(before, now, rowBytes) == 0) return;
  const auto same = [&](int64_t x, int64_t pixels) {
    const size_t at = static_cast<size_t>(x) * PixelImage::bytesPerPixel;
    return std::memcmp(before + at, now + at, static_cast<size_t>(pixels) * PixelImage::bytesPerPixel) == 0;
  };
  for (int64_t x = 0; x < width;) {
    while (x + 4 <= width && same(x, 4)) x += 4;
    while (x < width && same(x, 1)) ++x;
    if (x >= width) break;
    ColumnSpan stretch{x, x + 1};
    for (++x; x < width && x - stretch.right < mergeGapColumns; ++x) {
      if (!same(x, 1)) stretch.right = x + 1;
    }
    x = stretch.right;
    stretches.push_back(stretch);
  }
}

// Whether the row's tones between columns `left` and `right` all lie within blankRowToneRange.
bool blankBetween(const PixelImage& image, int64_t row, int64_t left, int64_t right) {
  const uint8_t* p = image.pixel(left, row);
  int low = 255, high = 0;
  for (int64_t x = left; x < right && high - low <= blankRowToneRange; ++x, p += PixelImage::bytesPerPixel) {
    const int tone = (29 * p[0] + 150 * p[1] + 77 * p[2]) >> 8;
    low = std::min(low, tone);
    high = std::max(high, tone);
  }
  return high - low <= blankRowToneRange;
}

// Whether the column's tones between rows `top` and `bottom` all lie within blankRowToneRange.
bool blankColumnBetween(const PixelImage& image, int64_t column, int64_t top, int64_t bottom) {
  int low = 255, high = 0;
  for (int64_t y = top; y < bottom && high - low <= blankRowToneRange; ++y) {
    const uint8_t* p = image.pixel(column, y);
    const int tone = (29 * p[0] + 150 * p[1] + 77 * p[2]) >> 8;
    low = std::min(low, tone);
    high = std::max(high, tone);
  }
  return high - low <= blankRowToneRange;
}

// The pixels a line's box covers, rounded outwards.
Area areaOf(const NormalizedRect& box, int64_t width, int64_t height) {
  const double w = static_cast<double>(width);
  const double h = static_cast<double>(height);
  // A box's edges come back from normalised coordinates a rounding error off the pixel they lie on.
  constexpr double slack = 1e-6;
  const auto down = [](double pixels) { return static_cast<int64_t>(std::floor(pixels + slack)); };
  const auto up = [](double pixels) { return static_cast<int64_t>(std::ceil(pixels - slack)); };
  Area area{down((1.0 - box.maxY()) * h), up((1.0 - box.minY()) * h), down(box.minX() * w), up(box.maxX() * w)};
  area.top = std::clamp<int64_t>(area.top, 0, height);
  area.bottom = std::clamp<int64_t>(area.bottom, area.top, height);
  area.left = std::clamp<int64_t>(area.left, 0, width);
  area.right = std::clamp<int64_t>(area.right, area.left, width);
  return area;
}

// A previous line as the band search sees it: its box, and the boxes of its words.
struct KnownLine {
  Area area;
  std::vector<Area> words;
};

// A line read again only from one of its words on: the words before `keptWords` stay as they
// were read, the band's reading continues them.
struct Tail {
  size_t line = 0;
  size_t keptWords = 0;
  int64_t left = 0;  // the first column read again
};

// A band to read: the pixels that must be read (the changed pixels grown to blank rows, and the
// previous lines it cuts) and, around them, those read for padding.
struct Band {
  Area core;
  Area read;
  std::optional<Tail> tail;
};

// Text that moved up or down inside a band: the previous lines found again `shift` rows higher
// (lower when negative), and the rows of the band that hold anything else, to be read.
struct Scroll {
  int64_t shift = 0;
  std::vector<size_t> moved;
  std::vector<Area> parts;
};

// What a band reads: its pixels, and the line it continues, if any; or, for text that scrolled,
// only its parts, the lines that moved being kept.
struct Reading {
  Area area;
  std::optional<Tail> tail;
  std::optional<Scroll> scroll;
  std::vector<Area> cores;  // the pixels that must be read, of each band read here
};

// Where a change at the end of a line is read from: the first word it touches (or the last word,
// when it lies past the line's end), so that typing re-reads the word being typed and what follows,
// not the whole line. Nothing when the change reaches the line's first word, lies outside its
// rows, or the line has no word boxes: the whole line is read then.
std::optional<Tail> tailOf(const Area& core, const KnownLine& line, size_t index) {
  if (line.words.size() < 2) return std::nullopt;
  if (core.top < line.area.top - touchingRows || core.bottom > line.area.bottom + touchingRows) return std::nullopt;
  size_t first = 0;
  while (first + 1 < line.words.size() && line.words[first].right + mergeGapColumns <= core.left) ++first;
  if (first == 0) return std::nullopt;
  const int64_t left = std::min(line.words[first].left, core.left);
  // The kept words must lie clear of what is read again.
  if (line.words[first - 1].right + paddingColumns > left) return std::nullopt;
  return Tail{index, first, left};
}

// Whether a band with this core cuts a previous line, which must then be read whole with it.
//
// Judged by the core, without the padding: the boxes of a dense text's lines overlap their
// neighbours' by a row or two, and a padded band cut the line above and the line below, and
// theirs in turn, until a typed character had the whole page read.
//
// Only a change in the line's own columns, or one continuing it, cuts it: a character typed
// after its last (within about a line's height of it, in its rows, no taller than two of its
// lines). A change just before its start or a taller one beside it (a scroll bar's moving thumb,
// grown through its hatching to the rows of several lines; a picture) or one farther along the
// rows (a clock in a panel) leaves it as it was read.
bool cuts(const Area& core, const Area& line) {
  if (core.holds(line)) return false;
  const int64_t overlap = line.rowsShared(core);
  // A line reaching past both edges of a thin core (a speck changed in its words) is cut however
  // little the core is.
  const bool encloses = line.top < core.top && line.bottom > core.bottom;
  if (overlap <= touchingRows && !encloses) return false;
  if (line.left < core.right && core.left < line.right) return true;
  // A change just before its start (a scroll bar's thumb moving beside the text) leaves it as
  // it was read, unless it is a letter of the line: within its rows and at most a letter's
  // spacing from its first (a window that drew a word's first letter late, which also joins the
  // line before it; a letter typed at a line's start).
  if (core.right <= line.left) {
    return line.left - core.right <= line.height() / 4 && core.top + touchingRows >= line.top &&
           core.bottom <= line.bottom + touchingRows;
  }
  if (core.left < line.right) return false;
  const int64_t gap = core.left - line.right;
  return gap <= line.height() && core.height() <= 2 * line.height();
}

// The bands to read again: the changed stretches of adjacent rows, grown to rows that are
// blank in the columns where they changed (so no new line is cut; a row crossing a window's frame
// or a neighbouring window is never blank across the whole screen, and bands grew to several
// lines for one typed character; an editor's hatched scroll bar, a few pixels left of its text,
// is never blank either, so the columns are the changed pixels' own, not wider pieces), then to
// every previous line they cut (so each such line is read whole), merged where close. A band is
// read in its own columns: the lines beside it on the same rows stay as they were read.
std::vector<Reading> changedBands(const std::vector<uint8_t>& before, const PixelImage& image,
                                  const std::vector<KnownLine>& known) {
  std::vector<Area> lines;
  lines.reserve(known.size());
  for (const KnownLine& line : known) lines.push_back(line.area);
  const int64_t height = image.height();
  const int64_t width = image.width();
  const size_t rowBytes = static_cast<size_t>(width) * PixelImage::bytesPerPixel;

  // Stretches that touch (or nearly: mergeGapColumns) from one row to the next are one change.
  std::vector<Area> changes;
  std::vector<Area> running;  // those reaching the previous row
  std::vector<ColumnSpan> stretches;
  for (int64_t y = 0; y < height; ++y) {
    changedStretches(before.data() + static_cast<size_t>(y) * rowBytes, image.row(y), width, stretches);
    std::vector<Area> continued;
    for (const ColumnSpan& stretch : stretches) {
      Area change{y, y + 1, stretch.left, stretch.right};
      const auto near = [&](const Area& other) {
        return other.left <= change.right + mergeGapColumns && change.left <= other.right + mergeGapColumns;
      };
      for (std::vector<Area>* from : {&running, &continued}) {
        for (auto it = from->begin(); it != from->end();) {
          if (near(*it)) {
            change.unite(*it);
            it = from->erase(it);
          } else {
            ++it;
          }
        }
      }
      continued.push_back(change);
    }
    for (Area& ended : running) changes.push_back(ended);
    running = std::move(continued);
  }
  for (Area& ended : running) changes.push_back(ended);
  // Changes scattered all over (a video, a picture being drawn) are read with the whole frame,
  // not sorted out band by band.
  if (changes.size() > maxChanges) return {Reading{Area{0, height, 0, width}, std::nullopt, std::nullopt, {}}};

  std::vector<Band> bands;
  bands.reserve(changes.size());
  for (Area core : changes) {
    const auto blank = [&](int64_t row) { return blankBetween(image, row, core.left, core.right); };
    const int64_t topLimit = std::max<int64_t>(0, core.top - maxGrowthRows);
    while (core.top > topLimit && !blank(core.top - 1)) --core.top;
    const int64_t bottomLimit = std::min(height, core.bottom + maxGrowthRows);
    while (core.bottom < bottomLimit && !blank(core.bottom)) ++core.bottom;
    Area read = core;
    for (int64_t k = 0; k < paddingRows && read.top > 0 && blank(read.top - 1); ++k) --read.top;
    for (int64_t k = 0; k < paddingRows && read.bottom < height && blank(read.bottom); ++k) ++read.bottom;
    bands.push_back({core, read, std::nullopt});
  }

  // Bands sharing columns are read as one where their rows come close; side by side, each keeps
  // its own columns (a thumb moving beside the line being typed).
  const auto close = [](const Band& a, const Band& b) {
    return a.read.top <= b.read.bottom + mergeGapRows && b.read.top <= a.read.bottom + mergeGapRows &&
           a.core.left < b.core.right && b.core.left < a.core.right;
  };
  for (bool grew = true; grew;) {
    grew = false;
    // The pixels between two close bands are read now, so a line there is one the band cuts.
    for (size_t i = 0; i < bands.size(); ++i) {
      for (size_t j = i + 1; j < bands.size();) {
        if (close(bands[i], bands[j])) {
          bands[i].core.unite(bands[j].core);
          bands[i].read.unite(bands[j].read);
          // Two changes read as one: the line each continued is read whole.
          bands[i].tail.reset();
          bands.erase(bands.begin() + static_cast<std::ptrdiff_t>(j));
          j = i + 1;
        } else {
          ++j;
        }
      }
    }
    for (Band& band : bands) {
      for (size_t i = 0; i < lines.size(); ++i) {
        Area line = lines[i];
        if (band.tail && band.tail->line == i) {
          // The kept words stay out of the band; once the band reaches them the line is read
          // whole after all.
          const int64_t keptRight = known[i].words[band.tail->keptWords - 1].right;
          if (band.core.left >= band.tail->left && band.read.left >= keptRight) continue;
          band.tail.reset();
        } else if (!cuts(band.core, line)) {
          continue;
        } else if (!band.tail && band.core.left >= line.left) {
          if (std::optional<Tail> tail = tailOf(band.core, known[i], i)) {
            band.tail = tail;
            line.left = tail->left;
          }
        }
        band.core.unite(line);
        if (!band.read.holds(line)) {
          band.read.unite({std::max<int64_t>(0, line.top - paddingRows), std::min(height, line.bottom + paddingRows),
                           line.left, line.right});
        }
        grew = true;
      }
    }
  }

  // The padding stops short of a neighbour instead, entering its box by no more than a line
  // touching the band may.
  std::vector<Reading> areas;
  areas.reserve(bands.size());
  for (Band& band : bands) {
    for (size_t i = 0; i < lines.size(); ++i) {
      const Area& line = lines[i];
      if (band.tail && band.tail->line == i) continue;
      if (band.read.holds(line) || line.left >= band.read.right || band.read.left >= line.right) continue;
      if (line.top < band.core.top) band.read.top = std::max(band.read.top, std::min(band.core.top, line.bottom - touchingRows));
      if (line.bottom > band.core.bottom) band.read.bottom = std::min(band.read.bottom, std::max(band.core.bottom, line.top + touchingRows));
    }
    Area& read = band.read;
    // Where no line it leaves stands on its rows, the band is read across the frame's width, as
    // a reading of the whole frame sees its lines (a line typed word by word, the words farther
    // apart than changed pixels join); beside such a line, in its own columns.
    // Beside another band whose rows its edges would cut (a line appearing in a window beside
    // the one changed, half a line lower), in its own columns too: across the width it would read
    // the upper or lower half of that line's glyphs as other letters. A band within its rows, or
    // with nothing but one paper between them (the next word of a line typed word by word, in
    // capitals or with descenders), is the same line and read with it.
    const auto rowsHold = [](const Area& outer, const Area& inner) {
      return outer.top <= inner.top + touchingRows && inner.bottom <= outer.bottom + touchingRows;
    };
    const auto paperBetween = [&](const Area& a, const Area& b) {
      const int64_t left = std::min(a.right, b.right), right = std::max(a.left, b.left);
      if (left >= right) return false;
      for (int64_t y = std::min(a.top, b.top); y < std::max(a.bottom, b.bottom); ++y) {
        if (!blankBetween(image, y, left, right)) return false;
      }
      return blankColumnBetween(image, left, std::min(a.top, b.top), std::max(a.bottom, b.bottom));
    };
    const bool besideLines =
        std::any_of(lines.begin(), lines.end(),
                    [&](const Area& line) {
                      return !band.core.holds(line) && line.rowsShared(read) > touchingRows;
                    }) ||
        std::any_of(bands.begin(), bands.end(), [&](const Band& other) {
          return &other != &band && other.core.rowsShared(read) > 0 &&
                 !rowsHold(band.core, other.core) && !rowsHold(other.core, band.core) &&
                 !paperBetween(band.core, other.core);
        });
    if (!besideLines) {
      read.left = 0;
      read.right = width;
      areas.push_back({read, std::nullopt, std::nullopt, {band.core}});
      continue;
    }
    // Beside it, the padding takes blank columns only, which no neighbour's glyph reaches.
    const auto blankColumn = [&](int64_t column) { return blankColumnBetween(image, column, read.top, read.bottom); };
    for (int64_t k = 0; k < paddingColumns && read.left > 0 && blankColumn(read.left - 1); ++k) --read.left;
    for (int64_t k = 0; k < paddingColumns && read.right < width && blankColumn(read.right); ++k) ++read.right;
    areas.push_back({read, band.tail, std::nullopt, {band.core}});
  }
  // Bands read across the width whose rows overlap are read once.
  std::sort(areas.begin(), areas.end(), [](const Reading& a, const Reading& b) { return a.area.top < b.area.top; });
  std::vector<Reading> merged;
  for (const Reading& reading : areas) {
    const auto across = [&](const Area& a) { return a.left == 0 && a.right == width; };
    if (!merged.empty() && across(merged.back().area) && across(reading.area) &&
        reading.area.top < merged.back().area.bottom) {
      merged.back().area.unite(reading.area);
      merged.back().cores.insert(merged.back().cores.end(), reading.cores.begin(), reading.cores.end());
    } else {
      merged.push_back(reading);
    }
  }
  return merged;
}

// A box found in a band, in the frame's normalised coordinates.
NormalizedRect inFrame(const NormalizedRect& box, const Area& band, int64_t frameWidth, int64_t frameHeight) {
  const double frameW = static_cast<double>(frameWidth);
  const double frameH = static_cast<double>(frameHeight);
  const double bandW = static_cast<double>(band.width());
  const double bandH = static_cast<double>(band.height());
  const double bandBottomFromFrameBottom = frameH - static_cast<double>(band.bottom);
  return NormalizedRect{(static_cast<double>(band.left) + box.minX() * bandW) / frameW,
                        (bandBottomFromFrameBottom + box.minY() * bandH) / frameH, box.absWidth() * bandW / frameW,
                        box.absHeight() * bandH / frameH};
}

// The lines of a band, read in its own columns; the rows around it go with it, as far as a
// reading of the whole frame's width would see them, to guide how the band is prepared. Read the
// usual way, or `otherwise` for ink the usual way gave no line for.
std::vector<OCRLine> readBand(OCREngine& engine, const PixelImage& image, const Area& band, bool otherwise = false) {
  const auto read = [&](const PixelImage& from, int64_t top, int64_t bottom) {
    return otherwise ? engine.recognizeRowsOtherwise(from, top, bottom) : engine.recognizeRows(from, top, bottom);
  };
  if (band.left == 0 && band.right == image.width()) return read(image, band.top, band.bottom);
  const int64_t top = std::max<int64_t>(0, band.top - contextRows);
  const int64_t bottom = std::min(image.height(), band.bottom + contextRows);
  const size_t rowBytes = static_cast<size_t>(band.width()) * PixelImage::bytesPerPixel;
  std::vector<uint8_t> bytes(rowBytes * static_cast<size_t>(bottom - top));
  for (int64_t y = top; y < bottom; ++y) {
    std::memcpy(bytes.data() + static_cast<size_t>(y - top) * rowBytes, image.pixel(band.left, y), rowBytes);
  }
  const auto crop = PixelImage::make(band.width(), bottom - top, rowBytes, std::move(bytes));
  return read(*crop, band.top - top, band.bottom - top);
}

// Ink: a step of at least this many tones between two neighbouring pixels of a row, as the edge
// of a glyph makes on any paper, light or dark. A plain area or a gradient (a wallpaper) has no
// such step; a window's frame in a grey near its paper's steps by less.
constexpr int inkStepTones = 64;
// Ink is looked for in cells of this side.
constexpr int64_t inkCellPixels = 8;
// Ink cells of a row this few apart are one stretch of ink: the gap between two words.
constexpr int64_t inkGapCells = 2;
// A stretch of ink at least this wide is taken for text: a word of three or four letters of a
// small font. A cursor, a lone glyph or a small icon is narrower.
constexpr int64_t minInkPixels = 32;
// A line's box holds the ink of its glyphs this far around it (anti-aliasing, a box drawn a pixel
// short).
constexpr int64_t lineInkMargin = 4;
// Unread ink is read another way with this much around it, so the recogniser sees its paper.
constexpr int64_t unreadPaddingPixels = 8;

// The places in `within` that hold ink no line's box (`read`, in frame pixels) reaches: the text
// a reading missed. Found in rows of cells: a stretch of cells with ink outside every box, gaps
// of up to inkGapCells bridged, at least minInkPixels wide; stretches that touch from one row of
// cells to the next are one place. Each place is given in frame pixels.
std::vector<Area> unreadInk(const PixelImage& image, const Area& within, const std::vector<Area>& read) {
  const int64_t columns = (within.width() + inkCellPixels - 1) / inkCellPixels;
  const int64_t rows = (within.height() + inkCellPixels - 1) / inkCellPixels;
  if (columns <= 0 || rows <= 0) return {};
  std::vector<uint8_t> ink(static_cast<size_t>(columns * rows), 0);
  std::vector<int> tones(static_cast<size_t>(within.width()));
  std::vector<uint8_t> covered(static_cast<size_t>(within.width()));
  for (int64_t y = within.top; y < within.bottom; ++y) {
    const uint8_t* p = image.pixel(within.left, y);
    for (int64_t x = 0; x < within.width(); ++x, p += PixelImage::bytesPerPixel) {
      tones[static_cast<size_t>(x)] = (29 * p[0] + 150 * p[1] + 77 * p[2]) >> 8;
    }
    std::fill(covered.begin(), covered.end(), 0);
    for (const Area& box : read) {
      if (y < box.top - lineInkMargin || y >= box.bottom + lineInkMargin) continue;
      const int64_t left = std::max(box.left - lineInkMargin, within.left) - within.left;
      const int64_t right = std::min(box.right + lineInkMargin, within.right) - within.left;
      if (left < right) std::fill(covered.begin() + left, covered.begin() + right, 1);
    }
    uint8_t* cells = ink.data() + static_cast<size_t>((y - within.top) / inkCellPixels * columns);
    for (int64_t x = 1; x < within.width(); ++x) {
      if (!covered[static_cast<size_t>(x)] &&
          std::abs(tones[static_cast<size_t>(x)] - tones[static_cast<size_t>(x - 1)]) >= inkStepTones) {
        cells[x / inkCellPixels] = 1;
      }
    }
  }
  std::vector<Area> places;
  std::vector<Area> running;  // the places reaching the previous row of cells
  for (int64_t r = 0; r < rows; ++r) {
    std::vector<Area> continued;
    for (int64_t c = 0; c < columns;) {
      if (!ink[static_cast<size_t>(r * columns + c)]) {
        ++c;
        continue;
      }
      int64_t end = c + 1;
      for (int64_t next = end; next < columns && next - end <= inkGapCells; ++next) {
        if (ink[static_cast<size_t>(r * columns + next)]) end = next + 1;
      }
      Area stretch{within.top + r * inkCellPixels, std::min(within.bottom, within.top + (r + 1) * inkCellPixels),
                   within.left + c * inkCellPixels, std::min(within.right, within.left + end * inkCellPixels)};
      c = end;
      if (stretch.width() < minInkPixels) continue;
      for (std::vector<Area>* from : {&running, &continued}) {
        for (auto it = from->begin(); it != from->end();) {
          if (it->columnsShared(stretch) > 0) {
            stretch.unite(*it);
            it = from->erase(it);
          } else {
            ++it;
          }
        }
      }
      continued.push_back(stretch);
    }
    places.insert(places.end(), running.begin(), running.end());
    running = std::move(continued);
  }
  places.insert(places.end(), running.begin(), running.end());
  return places;
}

// Adds to `places` the places `line` read, in frame pixels: its box, or, of a line holding words
// the recogniser gave no confidence at all, the boxes of its other words. What it made up for
// marks it could not read is no reading of them: their ink stays unread.
void addReadPlaces(const OCRLine& line, int64_t width, int64_t height, std::vector<Area>& places) {
  if (!line.boundingBox) return;
  if (!line.holdsMadeUpWords()) {
    places.push_back(areaOf(*line.boundingBox, width, height));
    return;
  }
  for (const OCRWord& word : line.words) {
    if (word.hasConfidence()) places.push_back(areaOf(word.box, width, height));
  }
}

// The places the lines read, in frame pixels.
std::vector<Area> boxesOf(const std::vector<OCRLine>& lines, int64_t width, int64_t height) {
  std::vector<Area> boxes;
  for (const OCRLine& line : lines) addReadPlaces(line, width, height, boxes);
  return boxes;
}

// Whether the previous lines inside a tall band scrolled: the shift most rows of the band agree
// on (each row of the band in the lines' columns found among the earlier frame's rows), then the
// lines whose every row is found again exactly at that shift. The band's other rows that are not
// blank in the lines' columns are its parts, read as the band would be. Nothing when no line
// moved, or when a line beside the text's columns did not move with it.
std::optional<Scroll> scrolledIn(const Area& band, const std::vector<uint8_t>& before, const PixelImage& image,
                                 const std::vector<KnownLine>& known) {
  if (band.height() < minScrollRows) return std::nullopt;
  const int64_t height = image.height();
  const size_t rowBytes = static_cast<size_t>(image.width()) * PixelImage::bytesPerPixel;
  std::vector<size_t> inside;
  std::vector<int64_t> lefts;
  for (size_t i = 0; i < known.size(); ++i) {
    const Area& line = known[i].area;
    const int64_t middle = (line.top + line.bottom) / 2;
    if (middle < band.top || middle >= band.bottom || line.left < band.left || line.right > band.right) continue;
    inside.push_back(i);
    // What was read off a narrow strip (a scroll bar's hatching) says nothing of the text's columns.
    if (line.width() >= 2 * line.height()) lefts.push_back(line.left);
  }
  if (lefts.empty()) return std::nullopt;
  // The text's columns start where most of its lines start: a line read together with something
  // beside it (a scroll bar's thumb next to the line being typed) would widen them to columns
  // that change on their own and keep the text's rows from being found again.
  std::nth_element(lefts.begin(), lefts.begin() + static_cast<std::ptrdiff_t>(lefts.size() / 2), lefts.end());
  Area columns{0, 0, lefts[lefts.size() / 2], lefts[lefts.size() / 2]};
  for (const size_t i : inside) {
    const Area& line = known[i].area;
    if (line.left >= columns.left && line.width() >= 2 * line.height()) {
      columns.right = std::max(columns.right, line.right);
    }
  }
  if (inside.size() < 2 || columns.left >= columns.right) return std::nullopt;
  const size_t columnsAt = static_cast<size_t>(columns.left) * PixelImage::bytesPerPixel;
  const size_t columnsBytes = static_cast<size_t>(columns.width()) * PixelImage::bytesPerPixel;
  const auto earlier = [&](int64_t y) { return before.data() + static_cast<size_t>(y) * rowBytes; };
  const auto rowKey = [&](const uint8_t* row) {
    const std::string_view bytes(reinterpret_cast<const char*>(row + columnsAt), columnsBytes);
    return std::hash<std::string_view>{}(bytes);
  };
  const auto blank = [&](int64_t y) { return blankBetween(image, y, columns.left, columns.right); };

  std::unordered_map<size_t, std::vector<int64_t>> rowsByKey;
  for (int64_t y = 0; y < height; ++y) {
    std::vector<int64_t>& rows = rowsByKey[rowKey(earlier(y))];
    if (rows.size() < maxAlikeRows) rows.push_back(y);
  }
  std::unordered_map<int64_t, int64_t> votes;
  int64_t written = 0;
  for (int64_t y = band.top; y < band.bottom; ++y) {
    if (blank(y)) continue;
    ++written;
    const auto found = rowsByKey.find(rowKey(image.row(y)));
    if (found == rowsByKey.end()) continue;
    for (const int64_t from : found->second) {
      if (from != y) ++votes[from - y];
    }
  }
  int64_t shift = 0;
  int64_t best = 0;
  for (const auto& [candidate, count] : votes) {
    if (count > best || (count == best && std::llabs(candidate) < std::llabs(shift))) {
      shift = candidate;
      best = count;
    }
  }
  if (shift == 0 || 2 * best < written) return std::nullopt;

  Scroll scroll;
  scroll.shift = shift;
  std::vector<bool> covered(static_cast<size_t>(band.height()), false);
  for (const size_t i : inside) {
    const Area& line = known[i].area;
    if (line.top - shift < band.top || line.bottom - shift > band.bottom) continue;
    const size_t at = static_cast<size_t>(line.left) * PixelImage::bytesPerPixel;
    const size_t bytes = static_cast<size_t>(line.width()) * PixelImage::bytesPerPixel;
    bool same = true;
    for (int64_t y = line.top; y < line.bottom && same; ++y) {
      same = std::memcmp(earlier(y) + at, image.row(y - shift) + at, bytes) == 0;
    }
    if (!same) continue;
    scroll.moved.push_back(i);
    for (int64_t y = line.top - shift; y < line.bottom - shift; ++y) covered[static_cast<size_t>(y - band.top)] = true;
  }
  if (scroll.moved.empty()) return std::nullopt;

  // A line of text that did not move and stands mostly outside the text's columns (another
  // column of the band, changed as the text scrolled) could share its rows with lines that moved:
  // the band is read whole then.
  for (const size_t i : inside) {
    const Area& line = known[i].area;
    const int64_t overlap = std::min(line.right, columns.right) - std::max(line.left, columns.left);
    if (line.width() < 2 * line.height() || 2 * overlap >= line.width()) continue;
    if (std::find(scroll.moved.begin(), scroll.moved.end(), i) == scroll.moved.end()) return std::nullopt;
  }

  for (int64_t y = band.top; y < band.bottom;) {
    if (covered[static_cast<size_t>(y - band.top)] || blank(y)) {
      ++y;
      continue;
    }
    Area part{y, y, band.left, band.right};
    while (part.bottom < band.bottom && !covered[static_cast<size_t>(part.bottom - band.top)]) ++part.bottom;
    y = part.bottom;
    while (part.bottom > part.top && blank(part.bottom - 1)) --part.bottom;
    for (int64_t k = 0; k < paddingRows && part.top > band.top && blank(part.top - 1); ++k) --part.top;
    for (int64_t k = 0; k < paddingRows && part.bottom < band.bottom && blank(part.bottom); ++k) ++part.bottom;
    scroll.parts.push_back(part);
  }
  return scroll;
}

// The kept words of `line` continued by `rest`, the band's reading of what follows them: one
// line, as a reading of the whole line gives it. Without a reading of the rest (its words were
// deleted), the kept words alone.
OCRLine continued(const OCRLine& line, size_t keptWords, const std::optional<OCRLine>& rest) {
  OCRLine joined;
  joined.text = line.text.substr(0, line.words[keptWords - 1].byteEnd);
  joined.words.assign(line.words.begin(), line.words.begin() + static_cast<std::ptrdiff_t>(keptWords));
  joined.boundingBox = joined.words.front().box;
  for (const OCRWord& word : joined.words) joined.boundingBox = joined.boundingBox->unionWith(word.box);
  joined.confidence = line.confidence;
  if (!rest) return joined;
  const size_t keptBytes = joined.text.size();
  joined.text += ' ';
  const size_t offset = joined.text.size();
  joined.text += rest->text;
  for (OCRWord word : rest->words) {
    word.byteStart += offset;
    word.byteEnd += offset;
    joined.words.push_back(word);
  }
  if (rest->boundingBox) joined.boundingBox = joined.boundingBox->unionWith(*rest->boundingBox);
  // Each part weighs by its length, as the recogniser weighs a line by its characters.
  joined.confidence = static_cast<float>(
      (static_cast<double>(keptBytes) * line.confidence + static_cast<double>(rest->text.size()) * rest->confidence) /
      static_cast<double>(keptBytes + rest->text.size()));
  return joined;
}

// The lines of all bands, each stretch of the screen read once. A band read across the width
// reads the rows of a band beside it as well (a line number appearing in a gutter as the text
// beside it moves down onto its row; the other words of a line typed beside a line's start), so
// a line lying mostly within a larger line another band read is that line read again, and goes.
std::vector<OCRLine> readOnce(std::vector<std::vector<OCRLine>> found, int64_t width, int64_t height) {
  struct Read {
    size_t band;
    Area area;
    bool boxed;
  };
  std::vector<Read> reads;
  for (size_t b = 0; b < found.size(); ++b) {
    for (const OCRLine& line : found[b]) {
      reads.push_back({b, line.boundingBox ? areaOf(*line.boundingBox, width, height) : Area{}, line.boundingBox.has_value()});
    }
  }
  const auto size = [](const Area& a) { return std::max<int64_t>(0, a.width()) * std::max<int64_t>(0, a.height()); };
  std::vector<bool> again(reads.size(), false);
  for (size_t i = 0; i < reads.size(); ++i) {
    if (!reads[i].boxed || size(reads[i].area) == 0) continue;
    for (size_t j = 0; j < reads.size() && !again[i]; ++j) {
      if (j == i || again[j] || !reads[j].boxed || reads[j].band == reads[i].band) continue;
      const Area& a = reads[i].area;
      const Area& b = reads[j].area;
      if (!a.meets(b)) continue;
      const bool larger = size(b) > size(a) || (size(b) == size(a) && j < i);
      again[i] = larger && 10 * a.rowsShared(b) * a.columnsShared(b) >= 6 * size(a);
    }
  }
  std::vector<OCRLine> lines;
  size_t k = 0;
  for (std::vector<OCRLine>& band : found) {
    for (OCRLine& line : band) {
      if (!again[k++]) lines.push_back(std::move(line));
    }
  }
  return lines;
}

// The previous frame's lines that no band replaced and the lines the bands read, in the order of
// the screen as the previous reading gave it. A kept line keeps its place. A band's line takes the
// place of the replaced line it covers most, the line that stood where it stands: a line read
// again takes its own, a line that moved the place of the one it moved onto. So an edit that
// moves lines (one deleted, inserted or moved) leaves them in the order they stand in, beside a
// column that did not move (a gutter of line numbers) as the reading of the whole frame put them,
// line by line or one column's lines before the next's. A line where none stood follows the line
// above it in its columns, in the manner of the previous reading. Lines sharing a place stand top
// to bottom, then left to right.
std::vector<OCRLine> inScreenOrder(std::vector<OCRLine> previous, const std::vector<KnownLine>& known,
                                   const std::vector<bool>& replaced, std::vector<OCRLine> added, int64_t width,
                                   int64_t height) {
  struct Placed {
    double key = 0;
    Area area;
    OCRLine* line = nullptr;
  };
  std::vector<Placed> placed;
  for (size_t i = 0; i < previous.size(); ++i) {
    if (!replaced[i]) placed.push_back({static_cast<double>(i), known[i].area, &previous[i]});
  }
  const double end = static_cast<double>(previous.size());
  for (OCRLine& line : added) {
    if (!line.boundingBox) {
      placed.push_back({end, Area{height, height, width, width}, &line});
      continue;
    }
    const Area area = areaOf(*line.boundingBox, width, height);
    // The replaced line it covers most stood where it stands: it takes that line's place.
    std::optional<size_t> stoodThere;
    int64_t most = 0;
    for (size_t i = 0; i < previous.size(); ++i) {
      if (!replaced[i]) continue;
      const int64_t rows = area.rowsShared(known[i].area), columns = area.columnsShared(known[i].area);
      if (rows > 0 && columns > 0 && rows * columns > most) stoodThere = i, most = rows * columns;
    }
    if (stoodThere) {
      placed.push_back({static_cast<double>(*stoodThere), area, &line});
      continue;
    }
    // Else after the last line above it in its columns, or, where the reading went on from that
    // line across the columns (the line after it on its rows, not back up at another column's
    // top), after the last line above it or on its rows to its left; without one, before the
    // first line after it.
    std::optional<size_t> lastAbove, lastBefore, firstAfter;
    for (size_t i = 0; i < previous.size(); ++i) {
      const Area& other = known[i].area;
      const bool onItsRows = area.rowsShared(other) > touchingRows;
      const bool above = other.bottom <= area.top + touchingRows;
      if (above && area.columnsShared(other) > 0) lastAbove = i;
      if (above || (onItsRows && other.right <= area.left)) lastBefore = i;
      const int64_t middle = (other.top + other.bottom) / 2;
      if (!firstAfter && (middle >= area.bottom || (onItsRows && other.left >= area.right))) firstAfter = i;
    }
    double key = end;
    if (lastAbove) {
      const bool acrossColumns =
          *lastAbove + 1 < previous.size() && known[*lastAbove + 1].area.top >= known[*lastAbove].area.top - touchingRows;
      key = static_cast<double>(acrossColumns ? *lastBefore : *lastAbove) + 0.5;
    } else if (lastBefore) {
      key = static_cast<double>(*lastBefore) + 0.5;
    } else if (firstAfter) {
      key = static_cast<double>(*firstAfter) - 0.5;
    }
    placed.push_back({key, area, &line});
  }
  std::stable_sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) {
    return std::tuple(a.key, a.area.top, a.area.left) < std::tuple(b.key, b.area.top, b.area.left);
  });
  std::vector<OCRLine> lines;
  lines.reserve(placed.size());
  for (Placed& p : placed) lines.push_back(std::move(*p.line));
  return lines;
}

// A reading that its time bound cut off: where (the pixels it was to read), and the engine's account.
struct CutReading {
  UnreadInk::Place place;
  std::string account;
};

Area areaOfPlace(const UnreadInk::Place& place) { return Area{place.top, place.bottom, place.left, place.right}; }

// The line telling of cut-off readings, once while one frame after another has one cut off.
std::string cutOffLine(const std::vector<CutReading>& now, bool cutBefore) {
  if (now.empty() || cutBefore) return {};
  return "ocr: " + now.front().account +
         " \u2014 more work than any text needs: a picture, left unread until it changes; the text around it is read";
}

std::vector<UnreadInk::Place> placesCut(const std::vector<CutReading>& cuts) {
  std::vector<UnreadInk::Place> places;
  for (const CutReading& cut : cuts) places.push_back(cut.place);
  return places;
}

// The lines of an area read the usual way, in the frame's normalised coordinates.
std::vector<OCRLine> readInFrame(OCREngine& engine, const PixelImage& image, const Area& area) {
  std::vector<OCRLine> lines = readBand(engine, image, area);
  for (OCRLine& line : lines) {
    if (line.boundingBox) line.boundingBox = inFrame(*line.boundingBox, area, image.width(), image.height());
    for (OCRWord& word : line.words) word.box = inFrame(word.box, area, image.width(), image.height());
  }
  return lines;
}

// Runs of at least this many blank rows (or columns) part the pieces of an area whose reading was
// cut off: the desktop between a window and a picture beside or above it. Each piece keeps up to
// half of it as margin.
constexpr int64_t partGapPixels = 8;

// The pieces of `area` that runs of blank rows part, or else runs of blank columns; one piece (or
// none) when neither parts it.
std::vector<Area> partsOf(const PixelImage& image, const Area& area) {
  const auto split = [&](bool byRows) {
    const int64_t first = byRows ? area.top : area.left;
    const int64_t end = byRows ? area.bottom : area.right;
    std::vector<std::pair<int64_t, int64_t>> spans;
    int64_t start = -1, lastInk = -1;
    for (int64_t i = first; i < end; ++i) {
      const bool blank =
          byRows ? blankBetween(image, i, area.left, area.right) : blankColumnBetween(image, i, area.top, area.bottom);
      if (blank) continue;
      if (start >= 0 && i - lastInk - 1 >= partGapPixels) {
        spans.emplace_back(start, lastInk + 1);
        start = -1;
      }
      if (start < 0) start = i;
      lastInk = i;
    }
    if (start >= 0) spans.emplace_back(start, lastInk + 1);
    std::vector<Area> parts;
    for (const auto& [from, to] : spans) {
      const int64_t a = std::max(first, from - partGapPixels / 2), b = std::min(end, to + partGapPixels / 2);
      parts.push_back(byRows ? Area{a, b, area.left, area.right} : Area{area.top, area.bottom, a, b});
    }
    return parts;
  };
  std::vector<Area> parts = split(true);
  if (parts.size() < 2) parts = split(false);
  return parts;
}

// After the usual reading of `area` was cut off by its bound: the area read again in the pieces
// that blank rows or columns part it into, each under a bound of its own and parted again when
// cut off, so that the text of a window beside a picture of fine ink is still read. A piece that
// cannot be parted gives nothing: it goes to `cuts`, and its ink stays unread. A stop passes on.
std::vector<OCRLine> readInParts(OCREngine& engine, const PixelImage& image, const Area& area,
                                 const RecognitionCutOff& error, std::vector<CutReading>& cuts) {
  if (error.cause() == RecognitionCutOff::Cause::stopped) throw error;
  const std::vector<Area> parts = partsOf(image, area);
  if (parts.size() < 2) {
    cuts.push_back({UnreadInk::Place{area.top, area.bottom, area.left, area.right}, error.what()});
    return {};
  }
  std::vector<OCRLine> lines;
  for (const Area& part : parts) {
    std::vector<OCRLine> found;
    try {
      found = readInFrame(engine, image, part);
    } catch (const RecognitionCutOff& partError) {
      found = readInParts(engine, image, part, partError, cuts);
    }
    for (OCRLine& line : found) lines.push_back(std::move(line));
  }
  return lines;
}

bool meetsAnyPlace(const Area& area, const std::vector<UnreadInk::Place>& places) {
  return std::any_of(places.begin(), places.end(), [&](const UnreadInk::Place& place) { return area.meets(areaOfPlace(place)); });
}

uint64_t fingerprintOf(const PixelImage& image, const UnreadInk::Place& place) {
  uint64_t hash = 14695981039346656037ull;  // FNV-1a
  const int64_t top = std::max<int64_t>(0, place.top), bottom = std::min(image.height(), place.bottom);
  const int64_t left = std::max<int64_t>(0, place.left), right = std::min(image.width(), place.right);
  for (int64_t y = top; y < bottom; ++y) {
    const uint8_t* p = image.pixel(left, y);
    const size_t bytes = static_cast<size_t>(right - left) * PixelImage::bytesPerPixel;
    for (size_t i = 0; i < bytes; ++i) hash = (hash ^ p[i]) * 1099511628211ull;
  }
  return hash;
}

// The places cut off on an earlier frame of this size whose pixels this frame shows unchanged: a
// picture that more work than any text needs could not read gives the same reading again.
std::vector<UnreadInk::Place> unchangedOf(const std::vector<CutOffPlace>& cut, const PixelImage& image) {
  std::vector<UnreadInk::Place> places;
  for (const CutOffPlace& c : cut) {
    if (c.place.bottom <= image.height() && c.place.right <= image.width() && fingerprintOf(image, c.place) == c.pixels) {
      places.push_back(c.place);
    }
  }
  return places;
}

std::vector<CutOffPlace> fingerprinted(const std::vector<UnreadInk::Place>& places, const PixelImage& image) {
  std::vector<CutOffPlace> cut;
  for (const UnreadInk::Place& place : places) cut.push_back({place, fingerprintOf(image, place)});
  return cut;
}

// Places whose reading was cut off before and whose pixels have not changed since.
struct CutBefore {
  std::vector<UnreadInk::Place> places;
};

// The places cut off as this frame leaves them: those cut off before and unchanged, whether or not
// this frame came near them (a frame that changed nowhere near a picture still shows it), and
// those cut off or passed over now, each once.
std::vector<UnreadInk::Place> cutOffNow(const CutBefore& before, const std::vector<CutReading>& cuts,
                                        const std::vector<UnreadInk::Place>& stillCut) {
  std::vector<UnreadInk::Place> places = before.places;
  const auto add = [&](const UnreadInk::Place& place) {
    const bool known = std::any_of(places.begin(), places.end(), [&](const UnreadInk::Place& p) {
      return p.top == place.top && p.bottom == place.bottom && p.left == place.left && p.right == place.right;
    });
    if (!known) places.push_back(place);
  };
  for (const CutReading& cut : cuts) add(cut.place);
  for (const UnreadInk::Place& place : stillCut) add(place);
  return places;
}

// The usual reading of `area` (of the whole image by the engine's own whole reading when
// `wholeImage`), read again in pieces when cut off. Where `area` holds a place whose reading was
// cut off before and that has not changed since, the pieces that blank paper parts it into are
// read each on their own, so that the text beside such a picture is read without reading the
// picture with it; the piece holding the picture is not read: it goes to `stillCut`. A picture
// left on the screen so costs one reading cut off, not one more with every full reading.
std::vector<OCRLine> readAround(OCREngine& engine, const PixelImage& image, const Area& area, bool wholeImage,
                                const CutBefore& before, std::vector<CutReading>& cuts,
                                std::vector<UnreadInk::Place>& stillCut) {
  const auto readUsually = [&] {
    try {
      return wholeImage ? engine.recognizeText(image) : readInFrame(engine, image, area);
    } catch (const RecognitionCutOff& error) {
      return readInParts(engine, image, area, error, cuts);
    }
  };
  if (!meetsAnyPlace(area, before.places)) return readUsually();
  const std::vector<Area> parts = partsOf(image, area);
  if (parts.size() < 2) {
    stillCut.push_back({area.top, area.bottom, area.left, area.right});
    return {};
  }
  std::vector<OCRLine> lines;
  for (const Area& part : parts) {
    for (OCRLine& line : readAround(engine, image, part, false, before, cuts, stillCut)) lines.push_back(std::move(line));
  }
  return lines;
}

// Ink in `within` that the lines give no text for is read again at once, another way, each place
// with its paper around it; the lines found there join the others in the order of the screen.
// The places still without a line are returned: their text is not read.
// A reading cut off by its work bound gave nothing: its place is a picture, and the places not yet
// read stay unread, read again with a later frame, so that reading again never costs a frame more
// than one cut-off reading; places within what this frame's usual reading had cut off (`cuts`)
// are not read again at all. Neither kind of picture is returned as unread ink. A place whose reading was cut off before and has not changed since
// (`before`) is not read again: a picture that more work than any text needs cannot read must
// neither cost every frame its bound nor keep the ink beside it from being read again. Those go
// to `stillCut`. `cuts` receives the cut-off reading. A stop passes on.
std::vector<Area> readMissed(OCREngine& engine, const PixelImage& image, const std::vector<Area>& within,
                             std::vector<OCRLine>& lines, const CutBefore& before, std::vector<CutReading>& cuts,
                             std::vector<UnreadInk::Place>& stillCut) {
  const std::vector<UnreadInk::Place>& cutBefore = before.places;
  const int64_t width = image.width(), height = image.height();
  std::vector<Area> boxes = boxesOf(lines, width, height);
  std::vector<Area> missed;
  for (const Area& area : within) {
    const std::vector<Area> places = unreadInk(image, area, boxes);
    missed.insert(missed.end(), places.begin(), places.end());
  }
  if (missed.empty()) return missed;
  const std::vector<UnreadInk::Place> cutInThisFrame = placesCut(cuts);
  std::vector<OCRLine> added;
  std::vector<Area> addedBoxes;
  std::vector<Area> addedReads;  // what the added lines read: their boxes but for made-up words
  for (const Area& place : missed) {
    const Area read{std::max<int64_t>(0, place.top - unreadPaddingPixels), std::min(height, place.bottom + unreadPaddingPixels),
                    std::max<int64_t>(0, place.left - unreadPaddingPixels), std::min(width, place.right + unreadPaddingPixels)};
    if (meetsAnyPlace(place, cutInThisFrame)) continue;
    if (meetsAnyPlace(place, cutBefore)) {
      stillCut.push_back({place.top, place.bottom, place.left, place.right});
      continue;
    }
    std::vector<OCRLine> found;
    try {
      found = readBand(engine, image, read, true);
    } catch (const RecognitionCutOff& error) {
      if (error.cause() == RecognitionCutOff::Cause::stopped) throw;
      cuts.push_back({UnreadInk::Place{place.top, place.bottom, place.left, place.right}, error.what()});
      break;
    }
    for (OCRLine& line : found) {
      if (!line.boundingBox) continue;
      line.boundingBox = inFrame(*line.boundingBox, read, width, height);
      for (OCRWord& word : line.words) word.box = inFrame(word.box, read, width, height);
      const Area box = areaOf(*line.boundingBox, width, height);
      // A line the usual reading found already, read again with the paper around a place beside it.
      const auto same = [&](const Area& other) { return 2 * box.rowsShared(other) > box.height() && box.meets(other); };
      if (std::any_of(boxes.begin(), boxes.end(), same) || std::any_of(addedBoxes.begin(), addedBoxes.end(), same)) continue;
      // Letters made up throughout read nothing.
      const size_t readBefore = addedReads.size();
      addReadPlaces(line, width, height, addedReads);
      if (addedReads.size() == readBefore) continue;
      addedBoxes.push_back(box);
      added.push_back(std::move(line));
    }
  }
  // Ink within a place cut off is a picture, told by the cut-off's own line and read again once it
  // changes: it is no unread text to tell or to read again with the next frame.
  const std::vector<UnreadInk::Place> cutNow = placesCut(cuts);
  std::erase_if(missed, [&](const Area& place) {
    return std::any_of(addedReads.begin(), addedReads.end(), [&](const Area& read) { return read.meets(place); }) ||
           meetsAnyPlace(place, cutNow) || meetsAnyPlace(place, stillCut);
  });
  if (!added.empty()) {
    std::vector<KnownLine> known;
    for (const OCRLine& line : lines) {
      known.push_back({line.boundingBox ? areaOf(*line.boundingBox, width, height) : Area{height, height, width, width}, {}});
    }
    const std::vector<bool> replaced(lines.size(), false);
    lines = inScreenOrder(std::move(lines), known, replaced, std::move(added), width, height);
  }
  return missed;
}

// The places where ink gave no text, as the log's account of unread ink takes them, each measured
// for the shape of text apart from the ink of the frame's read lines.
std::vector<UnreadInk::Place> placesOf(const std::vector<Area>& areas, const PixelImage& image,
                                       const std::vector<OCRLine>& lines) {
  std::vector<UnreadInk::Place> read;
  for (const Area& box : boxesOf(lines, image.width(), image.height())) read.push_back({box.top, box.bottom, box.left, box.right});
  std::vector<UnreadInk::Place> places;
  for (const Area& area : areas) {
    UnreadInk::Place place{area.top, area.bottom, area.left, area.right};
    place.shapedLikeText = UnreadInk::shapedLikeText(image, place, read);
    places.push_back(place);
  }
  return places;
}

}  // namespace

ChangedRegionOCREngine::ChangedRegionOCREngine(std::shared_ptr<OCREngine> engine)
    : ChangedRegionOCREngine(std::move(engine), Options{}) {}

ChangedRegionOCREngine::ChangedRegionOCREngine(std::shared_ptr<OCREngine> engine, Options options, Log log)
    : engine_(std::move(engine)), options_(options), log_(log ? std::move(log) : [](std::string_view) {}) {
  if (!engine_) throw std::invalid_argument("changed-region recognition needs an engine");
  if (!(options_.maxChangedShare > 0 && options_.maxChangedShare <= 1) || options_.fullEvery < 1 ||
      options_.forgetAfterFrames < 1) {
    throw std::invalid_argument("changed-region recognition needs a share in (0, 1] and counts of at least 1");
  }
}

std::vector<OCRLine> ChangedRegionOCREngine::recognizeText(const PixelImage& image) {
  return engine_->recognizeText(image);
}

void ChangedRegionOCREngine::stop() { engine_->stop(); }

size_t ChangedRegionOCREngine::rememberedDisplays() const {
  std::lock_guard lock(mu_);
  return displays_.size();
}

std::optional<ChangedRegionOCREngine::DisplayState> ChangedRegionOCREngine::takeState(int64_t displayId) {
  std::lock_guard lock(mu_);
  ++frameCount_;
  std::erase_if(displays_, [&](const auto& entry) { return frameCount_ - entry.second.lastSeen > options_.forgetAfterFrames; });
  // Taken out while the frame is read: a second frame of the same display read meanwhile (a
  // retried job) finds nothing and reads in full instead of racing on the same state.
  const auto it = displays_.find(displayId);
  if (it == displays_.end()) return std::nullopt;
  DisplayState state = std::move(it->second);
  displays_.erase(it);
  return state;
}

void ChangedRegionOCREngine::putState(int64_t displayId, DisplayState state) {
  std::lock_guard lock(mu_);
  state.lastSeen = frameCount_;
  displays_.insert_or_assign(displayId, std::move(state));
}

std::vector<OCRLine> ChangedRegionOCREngine::recognizeFrame(const PixelImage& image, std::optional<int64_t> displayId) {
  const Area whole{0, image.height(), 0, image.width()};
  if (!displayId) {
    std::vector<CutReading> cuts;
    CutBefore before;
    {
      std::lock_guard lock(mu_);
      before.places = unchangedOf(cutWithoutDisplay_, image);
    }
    std::vector<UnreadInk::Place> stillCut;
    std::vector<OCRLine> lines = readAround(*engine_, image, whole, true, before, cuts, stillCut);
    const std::vector<UnreadInk::Place> unread =
        placesOf(readMissed(*engine_, image, {whole}, lines, before, cuts, stillCut), image, lines);
    const std::vector<UnreadInk::Place> cutNow = cutOffNow(before, cuts, stillCut);
    std::string told;
    std::string cutTold;
    {
      std::lock_guard lock(mu_);
      told = unreadWithoutDisplay_.follow(std::nullopt, unread);
      cutTold = cutOffLine(cuts, !cutWithoutDisplay_.empty());
      cutWithoutDisplay_ = fingerprinted(cutNow, image);
    }
    if (!cutTold.empty()) log_(cutTold);
    if (!told.empty()) log_(told);
    return lines;
  }

  std::optional<DisplayState> previous = takeState(*displayId);
  DisplayState next;
  next.width = image.width();
  next.height = image.height();

  std::vector<Reading> bands;
  std::vector<KnownLine> known;
  bool readAll = !previous || previous->width != image.width() || previous->height != image.height() ||
                 previous->framesSinceFull + 1 >= options_.fullEvery;
  if (!readAll) {
    known.reserve(previous->lines.size());
    for (const OCRLine& line : previous->lines) {
      // A line without a box cannot be placed in a band; only a full reading replaces it.
      if (!line.boundingBox) {
        readAll = true;
        break;
      }
      KnownLine area{areaOf(*line.boundingBox, image.width(), image.height()), {}};
      // Words whose bytes do not lie in order in the text cannot be kept apart from the rest.
      size_t end = 0;
      for (const OCRWord& word : line.words) {
        if (word.byteStart < end || word.byteEnd <= word.byteStart || word.byteEnd > line.text.size()) {
          area.words.clear();
          break;
        }
        end = word.byteEnd;
        area.words.push_back(areaOf(word.box, image.width(), image.height()));
      }
      known.push_back(std::move(area));
    }
  }
  if (!readAll) {
    bands = changedBands(previous->pixels, image, known);
    for (Reading& band : bands) {
      if (!band.tail) band.scroll = scrolledIn(band.area, previous->pixels, image, known);
    }
    // Bands side by side on the same rows cost what their text costs, so the rows are counted
    // once.
    std::vector<bool> rows(static_cast<size_t>(image.height()), false);
    int64_t changedRows = 0;
    const auto count = [&](const Area& area) {
      for (int64_t y = area.top; y < area.bottom; ++y) {
        if (!rows[static_cast<size_t>(y)]) ++changedRows;
        rows[static_cast<size_t>(y)] = true;
      }
    };
    for (const Reading& band : bands) {
      if (!band.scroll) {
        count(band.area);
        continue;
      }
      for (const Area& part : band.scroll->parts) count(part);
    }
    readAll = static_cast<double>(changedRows) > options_.maxChangedShare * static_cast<double>(image.height());
  }

  // Where the frame was read: only there is its ink checked for text that gave no line.
  std::vector<Area> readAreas;
  std::vector<CutReading> cuts;
  std::vector<UnreadInk::Place> stillCut;
  // Places cut off on a frame of another size stand nowhere on this one.
  CutBefore before;
  if (previous && previous->width == image.width() && previous->height == image.height()) {
    before.places = unchangedOf(previous->cutOff, image);
  }
  if (readAll) {
    next.lines = readAround(*engine_, image, whole, true, before, cuts, stillCut);
    next.framesSinceFull = 0;
    readAreas.push_back(whole);
  } else {
    std::vector<std::vector<OCRLine>> found;
    found.reserve(bands.size());
    std::vector<std::optional<size_t>> tailBand(previous->lines.size());
    for (size_t b = 0; b < bands.size(); ++b) {
      const auto readIn = [&](const Area& band) { return readAround(*engine_, image, band, false, before, cuts, stillCut); };
      std::vector<OCRLine> lines;
      if (const std::optional<Scroll>& scroll = bands[b].scroll) {
        // The lines that moved keep what was read of them, at their new place; what else the
        // band holds is read, and all of it stands in the order of its rows.
        const double shift = static_cast<double>(scroll->shift) / static_cast<double>(image.height());
        for (const size_t i : scroll->moved) {
          OCRLine line = previous->lines[i];
          line.boundingBox->y += shift;
          for (OCRWord& word : line.words) word.box.y += shift;
          lines.push_back(std::move(line));
        }
        for (const Area& part : scroll->parts) {
          for (OCRLine& line : readIn(part)) lines.push_back(std::move(line));
        }
        std::stable_sort(lines.begin(), lines.end(), [](const OCRLine& a, const OCRLine& b) {
          const double aTop = a.boundingBox ? a.boundingBox->maxY() : 0.0;
          const double bTop = b.boundingBox ? b.boundingBox->maxY() : 0.0;
          return aTop > bTop;
        });
      } else {
        lines = readIn(bands[b].area);
      }
      if (const std::optional<Tail>& tail = bands[b].tail) {
        // The band's line on the continued line's rows is its rest; the two become one line, in
        // the place of the continued one.
        const Area& kept = known[tail->line].area;
        std::optional<size_t> rest;
        int64_t restOverlap = touchingRows;
        for (size_t k = 0; k < lines.size(); ++k) {
          if (!lines[k].boundingBox) continue;
          const Area area = areaOf(*lines[k].boundingBox, image.width(), image.height());
          const int64_t overlap = area.rowsShared(kept);
          if (overlap > restOverlap) {
            rest = k;
            restOverlap = overlap;
          }
        }
        OCRLine joined = continued(previous->lines[tail->line], tail->keptWords,
                                   rest ? std::optional<OCRLine>(lines[*rest]) : std::nullopt);
        if (rest) {
          lines[*rest] = std::move(joined);
        } else {
          lines.insert(lines.begin(), std::move(joined));
        }
        tailBand[tail->line] = b;
      }
      found.push_back(std::move(lines));
    }
    // A previous line whose middle a band covers, or that a band continues, is read again.
    std::vector<bool> replaced(previous->lines.size(), false);
    for (size_t i = 0; i < previous->lines.size(); ++i) {
      const Area& line = known[i].area;
      const int64_t middleRow = (line.top + line.bottom) / 2;
      const int64_t middleColumn = (line.left + line.right) / 2;
      replaced[i] = tailBand[i].has_value() || std::any_of(bands.begin(), bands.end(), [&](const Reading& reading) {
                      const Area& band = reading.area;
                      return middleRow >= band.top && middleRow < band.bottom && middleColumn >= band.left &&
                             middleColumn < band.right;
                    });
    }
    // A band read across the width reads pixels beside it that did not change. Where the previous
    // reading found no line there, a line now is not new text but the same pixels read otherwise,
    // out of their page (a gutter's numbers two lines tall read as one word): it is left out, as
    // a reading of the whole frame leaves them.
    std::vector<Area> cores;
    std::vector<Area> readAgain;
    for (const Reading& band : bands) cores.insert(cores.end(), band.cores.begin(), band.cores.end());
    for (size_t i = 0; i < known.size(); ++i) {
      if (replaced[i]) readAgain.push_back(known[i].area);
    }
    for (size_t b = 0; b < bands.size(); ++b) {
      if (bands[b].scroll) continue;
      std::erase_if(found[b], [&](const OCRLine& line) {
        if (!line.boundingBox) return false;
        const Area area = areaOf(*line.boundingBox, image.width(), image.height());
        return std::none_of(cores.begin(), cores.end(), [&](const Area& core) { return area.meets(core); }) &&
               std::none_of(readAgain.begin(), readAgain.end(), [&](const Area& line) { return area.meets(line); });
      });
    }
    std::vector<OCRLine> added = readOnce(std::move(found), image.width(), image.height());
    next.lines = inScreenOrder(std::move(previous->lines), known, replaced, std::move(added), image.width(),
                               image.height());
    next.framesSinceFull = previous->framesSinceFull + 1;
    for (const Reading& band : bands) {
      if (band.scroll) readAreas.insert(readAreas.end(), band.scroll->parts.begin(), band.scroll->parts.end());
      else readAreas.push_back(band.area);
    }
  }
  // What the previous frame left unread is read again, changed or not: ink that gave no text is
  // never taken for read.
  if (previous && !readAll) {
    for (const UnreadInk::Place& place : previous->unread.places()) {
      readAreas.push_back({place.top, place.bottom, place.left, place.right});
    }
  }
  const std::vector<UnreadInk::Place> unread =
      placesOf(readMissed(*engine_, image, readAreas, next.lines, before, cuts, stillCut), image, next.lines);
  next.cutOff = fingerprinted(cutOffNow(before, cuts, stillCut), image);
  if (const std::string told = cutOffLine(cuts, previous && !previous->cutOff.empty()); !told.empty()) log_(told);
  if (previous) next.unread = std::move(previous->unread);
  if (const std::string told = next.unread.follow(displayId, unread); !told.empty()) log_(told);
  if (previous) next.pixels = std::move(previous->pixels);
  keepPixels(image, next.pixels);
  std::vector<OCRLine> result = next.lines;
  putState(*displayId, std::move(next));
  return result;
}

}  // namespace orlume
