#include "OrlumeCore/Capture/TesseractOCREngine.hpp"

#include <tesseract/publictypes.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <mutex>

#include "OrlumeCore/Capture/Linux/RecognitionWire.hpp"
#include "OrlumeCore/Capture/Linux/TextReaderProcess.hpp"

namespace orlume {
namespace {

// Tesseract keeps image sides in 32-bit integers and struggles far below this size anyway.
constexpr int64_t maxSidePixels = 32767;

// Screens are read at about 96 dots per inch; telling tesseract so keeps its size heuristics
// sensible and silences its "invalid resolution" warning.
constexpr double screenDotsPerInch = 96;

tesseract::PageSegMode pageSegMode(TesseractOCREngine::PageLayout layout) {
  switch (layout) {
    case TesseractOCREngine::PageLayout::sparseText: return tesseract::PSM_SPARSE_TEXT;
    case TesseractOCREngine::PageLayout::singleBlock: return tesseract::PSM_SINGLE_BLOCK;
    case TesseractOCREngine::PageLayout::automatic: break;
  }
  return tesseract::PSM_AUTO;
}

struct GrayImage {
  int width = 0;
  int height = 0;
  std::vector<uint8_t> pixels;  // width × height, top row first
};

// Luma of the premultiplied BGRA pixels of rows [top, bottom); recognition needs no colour and
// reads grey faster.
GrayImage toGray(const PixelImage& image, int64_t top, int64_t bottom) {
  GrayImage gray{static_cast<int>(image.width()), static_cast<int>(bottom - top), {}};
  gray.pixels.resize(static_cast<size_t>(gray.width) * static_cast<size_t>(gray.height));
  uint8_t* out = gray.pixels.data();
  for (int64_t y = top; y < bottom; ++y) {
    const uint8_t* p = image.row(y);
    for (int64_t x = 0; x < image.width(); ++x, p += PixelImage::bytesPerPixel) {
      *out++ = static_cast<uint8_t>((29u * p[0] + 150u * p[1] + 77u * p[2]) >> 8);
    }
  }
  return gray;
}

// Rows [first, first + count) of a grey image.
GrayImage rowsOf(GrayImage gray, int first, int count) {
  if (first == 0 && count == gray.height) return gray;
  const auto begin = gray.pixels.begin() + static_cast<std::ptrdiff_t>(first) * gray.width;
  return GrayImage{gray.width, count, std::vector<uint8_t>(begin, begin + static_cast<std::ptrdiff_t>(count) * gray.width)};
}

// Light text on a dark background (dark themes, terminals, sidebars) is negated here, tile by
// tile, so that tesseract always reads dark ink on light paper. Its own remedy, trying each
// poorly read word again inverted, cost 1.3 to 1.9 times the CPU on such screens; this pass costs
// about a millisecond. A tile is dark when the most common tone around it, its paper, is dark.
// The vote takes in the tile's eight neighbours: a glyph of large text covers half a tile of
// its own (the stem and arms of a 28 pt "E" outvote the paper), never half of the nine.
//
// A tile on the border of a dark and a light area must not decide for all its pixels: a light
// terminal on a dark desktop lost the first glyph of every line, which stands two pixels from
// the window's edge, to the desktop's vote, and a tile holding the desktop, a window's frame and
// the window's top margin painted a bar right above its first line. So a tile decides pixel by
// pixel when its left or right neighbour decided otherwise, when its own pixels vote otherwise
// than its neighbourhood, or when both tones fill a third of it (more than glyphs ever do). A
// pixel whose tone runs on unchanged up and down or across for at least `paperRunPixels` is paper
// of that tone: a desktop, a window frame, the margin inside a window, a title bar. No glyph is
// that tall, and the stems of a monospaced text that line up in one column are cut by the gaps
// between lines. A pixel of ink takes the paper of the nearest paper pixel of its row, which on a
// window's edge is the window's own margin. A pixel without paper near it in its row keeps the
// tile's own verdict.
constexpr int darkTileSide = 16;
constexpr int toneBins = 16;
constexpr int darkBelowBin = toneBins / 2;  // paper darker than mid-grey
constexpr int paperRunPixels = 3 * darkTileSide;
constexpr int mixedShareDivisor = 3;  // both tones fill at least this part of a mixed tile

struct PixelRect {
  int left, top, right, bottom;  // right and bottom one past the last pixel
};

int toneBin(uint8_t tone) { return tone * toneBins / 256; }

// How many pixels of the rectangle fall in each tone bin.
using ToneCounts = std::array<int, toneBins>;
ToneCounts toneCounts(const GrayImage& gray, PixelRect rect) {
  ToneCounts counts{};
  for (int y = rect.top; y < rect.bottom; ++y) {
    const uint8_t* p = gray.pixels.data() + static_cast<size_t>(y) * gray.width;
    for (int x = rect.left; x < rect.right; ++x) ++counts[toneBin(p[x])];
  }
  return counts;
}

// Whether the most common tone counted is dark.
bool darkMostly(const ToneCounts& counts) {
  return std::max_element(counts.begin(), counts.end()) - counts.begin() < darkBelowBin;
}

// Whether dark and light tones each fill at least a `mixedShareDivisor`th of what was counted.
bool mixedTones(const ToneCounts& counts) {
  int darkCount = 0, all = 0;
  for (int bin = 0; bin < toneBins; ++bin) {
    all += counts[bin];
    if (bin < darkBelowBin) darkCount += counts[bin];
  }
  return darkCount * mixedShareDivisor >= all && (all - darkCount) * mixedShareDivisor >= all;
}

// Paper found in a run up and down (a column: a desktop, a window's frame, its margin) or only
// across (a row: a title bar, the gap between two lines of text).
enum class Paper : uint8_t { none, dark, light, darkColumn, lightColumn };

bool darkPaper(Paper paper) { return paper == Paper::dark || paper == Paper::darkColumn; }

void negate(GrayImage& gray, PixelRect rect) {
  for (int y = rect.top; y < rect.bottom; ++y) {
    uint8_t* p = gray.pixels.data() + static_cast<size_t>(y) * gray.width;
    for (int x = rect.left; x < rect.right; ++x) p[x] = static_cast<uint8_t>(255 - p[x]);
  }
}

// The paper of every pixel of the image: a pixel in a run of one tone (within a bin of the
// run's first pixel) at least paperRunPixels long, up and down, is a column of paper of that
// tone; else a pixel in such a run across is a row of paper; else it has none. Worked out once
// per image, in two passes over its pixels, whatever the number of tiles that need it.
class PaperMap {
 public:
  explicit PaperMap(const GrayImage& gray) : width_(gray.width), marks_(gray.pixels.size(), Paper::none) {
    const auto bin = [&](int x, int y) { return toneBin(gray.pixels[static_cast<size_t>(y) * gray.width + x]); };
    // Columns, row by row: each column's current run, marked when it ends.
    std::vector<int> runTop(static_cast<size_t>(gray.width), 0);
    std::vector<int> runBin(static_cast<size_t>(gray.width));
    for (int x = 0; x < gray.width; ++x) runBin[static_cast<size_t>(x)] = gray.height > 0 ? bin(x, 0) : 0;
    for (int y = 1; y <= gray.height; ++y) {
      for (int x = 0; x < gray.width; ++x) {
        const size_t at = static_cast<size_t>(x);
        const int tone = y < gray.height ? bin(x, y) : -2;
        if (std::abs(tone - runBin[at]) <= 1) continue;
        if (y - runTop[at] >= paperRunPixels) {
          const Paper paper = runBin[at] < darkBelowBin ? Paper::darkColumn : Paper::lightColumn;
          for (int r = runTop[at]; r < y; ++r) marks_[static_cast<size_t>(r) * width_ + x] = paper;
        }
        runTop[at] = y;
        runBin[at] = tone;
      }
    }
    // Rows, where no column was found.
    for (int y = 0; y < gray.height; ++y) {
      Paper* row = marks_.data() + static_cast<size_t>(y) * width_;
      for (int begin = 0; begin < gray.width;) {
        const int first = bin(begin, y);
        int end = begin + 1;
        while (end < gray.width && std::abs(bin(end, y) - first) <= 1) ++end;
        if (end - begin >= paperRunPixels) {
          const Paper paper = first < darkBelowBin ? Paper::dark : Paper::light;
          for (int x = begin; x < end; ++x) {
            if (row[x] == Paper::none) row[x] = paper;
          }
        }
        begin = end;
      }
    }
  }

  const Paper* row(int y) const { return marks_.data() + static_cast<size_t>(y) * width_; }

 private:
  int width_;
  std::vector<Paper> marks_;
};

// Negates the dark paper of a tile beside a border, pixel by pixel, and blanks its columns of
// paper: a pixel of ink takes the paper of the nearest paper pixel in its row, looked for up to a
// tile's side beyond the tile. Pixels with no paper that near keep the tile's verdict.
//
// Paper too short for a run, such as a selected list row or a button in the accent colour (a band
// of some 36 pixels, with text a few pixels from its edge), is known by filling most of its tile:
// where pixels of one tone (within a bin) that are no paper of a run cover at least half of a
// tile, they are paper of that tone (`filling` holds that tone's bin for each tile, -1 where none
// fills it). Without this, the margin before a selected row's first glyph took the tone of the
// window around the row, and the glyph was left light on the negated row. Glyphs never fill half
// a tile; a desktop that fills most of the tile beside a window is paper of a run already, so the
// first glyph of a terminal line beside it is still read as ink.
constexpr int notFilled = -1;

std::vector<int> fillingBins(const GrayImage& original, const PaperMap& papers) {
  const int tilesX = (original.width + darkTileSide - 1) / darkTileSide;
  const int tilesY = (original.height + darkTileSide - 1) / darkTileSide;
  std::vector<ToneCounts> loose(static_cast<size_t>(tilesX) * static_cast<size_t>(tilesY), ToneCounts{});
  for (int y = 0; y < original.height; ++y) {
    const Paper* row = papers.row(y);
    const uint8_t* tones = original.pixels.data() + static_cast<size_t>(y) * original.width;
    ToneCounts* tileRow = loose.data() + static_cast<size_t>(y / darkTileSide) * tilesX;
    for (int x = 0; x < original.width; ++x) {
      if (row[x] == Paper::none) ++tileRow[x / darkTileSide][toneBin(tones[x])];
    }
  }
  std::vector<int> filling(loose.size(), notFilled);
  for (int ty = 0; ty < tilesY; ++ty) {
    for (int tx = 0; tx < tilesX; ++tx) {
      const ToneCounts& counts = loose[static_cast<size_t>(ty) * tilesX + tx];
      const int area = (std::min((tx + 1) * darkTileSide, original.width) - tx * darkTileSide) *
                       (std::min((ty + 1) * darkTileSide, original.height) - ty * darkTileSide);
      const int commonest = static_cast<int>(std::max_element(counts.begin(), counts.end()) - counts.begin());
      int common = 0;
      for (int bin = std::max(0, commonest - 1); bin <= std::min(toneBins - 1, commonest + 1); ++bin) common += counts[bin];
      if (2 * common >= area) filling[static_cast<size_t>(ty) * tilesX + tx] = commonest;
    }
  }
  return filling;
}

void negateBorderTile(GrayImage& gray, const GrayImage& original, const PaperMap& papers,
                      const std::vector<int>& filling, PixelRect tile, bool tileDark) {
  const int left = std::max(0, tile.left - darkTileSide);
  const int right = std::min(gray.width, tile.right + darkTileSide);
  const int tilesX = (gray.width + darkTileSide - 1) / darkTileSide;
  const int* fillingRow = filling.data() + static_cast<size_t>(tile.top / darkTileSide) * tilesX;
  for (int y = tile.top; y < tile.bottom; ++y) {
    const Paper* row = papers.row(y);
    const uint8_t* tones = original.pixels.data() + static_cast<size_t>(y) * original.width;
    const auto paperAt = [&](int x) {
      if (row[x] != Paper::none) return row[x];
      const int bin = fillingRow[x / darkTileSide];
      if (bin == notFilled || std::abs(toneBin(tones[x]) - bin) > 1) return Paper::none;
      return bin < darkBelowBin ? Paper::dark : Paper::light;
    };
    for (int x = tile.left; x < tile.right; ++x) {
      Paper paper = paperAt(x);
      if (paper == Paper::darkColumn || paper == Paper::lightColumn) {
        // A column of paper of either tone reads as blank paper: a window's frame line beside
        // the first glyph of a line would otherwise be read as part of it. Rows of paper keep
        // their tone: a title bar blanked white leaves its title standing right above the
        // window's first line, and tesseract then loses a line of large text under it.
        gray.pixels[static_cast<size_t>(y) * gray.width + x] = 255;
        continue;
      }
      for (int d = 1; paper == Paper::none && (x - d >= left || x + d < right); ++d) {
        if (x - d >= left && paperAt(x - d) != Paper::none) {
          paper = paperAt(x - d);
        } else if (x + d < right && paperAt(x + d) != Paper::none) {
          paper = paperAt(x + d);
        }
      }
      if (paper == Paper::none ? tileDark : darkPaper(paper)) negate(gray, {x, y, x + 1, y + 1});
    }
  }
}

void negateDarkRegions(GrayImage& gray) {
  // Decisions read the image as it came, not as negated so far.
  const GrayImage original = gray;
  const int tilesX = (gray.width + darkTileSide - 1) / darkTileSide;
  const int tilesY = (gray.height + darkTileSide - 1) / darkTileSide;
  const auto tileRect = [&](int tx, int ty) {
    return PixelRect{tx * darkTileSide, ty * darkTileSide, std::min((tx + 1) * darkTileSide, gray.width),
                     std::min((ty + 1) * darkTileSide, gray.height)};
  };
  std::vector<ToneCounts> counts(static_cast<size_t>(tilesX) * static_cast<size_t>(tilesY));
  for (int ty = 0; ty < tilesY; ++ty) {
    for (int tx = 0; tx < tilesX; ++tx) counts[static_cast<size_t>(ty) * tilesX + tx] = toneCounts(original, tileRect(tx, ty));
  }
  std::vector<uint8_t> dark(counts.size());
  for (int ty = 0; ty < tilesY; ++ty) {
    for (int tx = 0; tx < tilesX; ++tx) {
      ToneCounts around{};
      for (int ny = std::max(0, ty - 1); ny <= std::min(tilesY - 1, ty + 1); ++ny) {
        for (int nx = std::max(0, tx - 1); nx <= std::min(tilesX - 1, tx + 1); ++nx) {
          const ToneCounts& c = counts[static_cast<size_t>(ny) * tilesX + nx];
          for (int bin = 0; bin < toneBins; ++bin) around[bin] += c[bin];
        }
      }
      dark[static_cast<size_t>(ty) * tilesX + tx] = darkMostly(around);
    }
  }
  const auto darkAt = [&](int tx, int ty, bool outside) {
    if (tx < 0 || ty < 0 || tx >= tilesX || ty >= tilesY) return outside;
    return static_cast<bool>(dark[static_cast<size_t>(ty) * tilesX + tx]);
  };

  std::optional<PaperMap> papers;  // made when the first tile needs it, with `filling`
  std::vector<int> filling;
  for (int ty = 0; ty < tilesY; ++ty) {
    for (int tx = 0; tx < tilesX; ++tx) {
      const PixelRect tile = tileRect(tx, ty);
      const bool self = darkAt(tx, ty, false);
      const ToneCounts& own = counts[static_cast<size_t>(ty) * tilesX + tx];
      const bool besideBorder = darkAt(tx - 1, ty, self) != self || darkAt(tx + 1, ty, self) != self ||
                                darkMostly(own) != self || mixedTones(own);
      if (besideBorder) {
        if (!papers) {
          papers.emplace(original);
          filling = fillingBins(original, *papers);
        }
        negateBorderTile(gray, original, *papers, filling, tile, self);
      } else if (self) {
        negate(gray, tile);
      }
    }
  }
}

// Paper a little darker than white, and paper that was negated, is made white before
// recognition, keeping the ink's shading: each pixel there is divided by the tone of its paper, so
// ink keeps its contrast to its own paper. Tesseract puts one threshold on the whole image; that
// threshold fell between the paper tones of a window and put the accent colour of a selected row
// or a button (negated to mid-grey) or the grey of a dark-theme window (negated to light grey on
// the white of the negated desktop) on the ink's side, and their words vanished in one dark area;
// with those made white, the light grey of a header bar fell there next.
//
// Everything else is left exactly as it was: paper from `whitePaperFrom` up, and paper below
// `lightPaperFrom` that was not negated (a window manager's title bar, whose light title leaves
// it blank either way). Changing such paper moves the one threshold, and with it how small glyphs
// elsewhere read: "kestrel91" in a dark terminal read "kestrel191" once the title bar above it was
// made white, and so it did when ink was told from paper by the tones around each pixel
// (Sauvola's method, which tesseract also offers).
//
// The paper's tone is the image closed over `paperReachPixels` (the lightest tone that near, then
// the darkest of those): strokes up to twice the reach wide vanish from it, while the edge between
// two papers (a selected row in a white list) stays where it is, so the row's margin keeps its own
// paper rather than taking the list's and framing the row's words in a dark band. A longer reach
// merged the two words of an accent-coloured button ("Savechanges").
constexpr int paperReachPixels = 3;
constexpr int whitePaperFrom = 224;
constexpr int lightPaperFrom = 210;

// The lightest (or darkest) tone within `reach` pixels across and up and down of each pixel.
GrayImage spanExtreme(const GrayImage& gray, int reach, bool lightest) {
  const auto pick = [lightest](uint8_t a, uint8_t b) { return lightest ? std::max(a, b) : std::min(a, b); };
  const size_t width = static_cast<size_t>(gray.width);
  GrayImage columns{gray.width, gray.height, std::vector<uint8_t>(gray.pixels.size())};
  for (int y = 0; y < gray.height; ++y) {
    uint8_t* out = columns.pixels.data() + static_cast<size_t>(y) * width;
    const int first = std::max(0, y - reach), last = std::min(gray.height - 1, y + reach);
    std::copy_n(gray.pixels.data() + static_cast<size_t>(first) * width, width, out);
    for (int r = first + 1; r <= last; ++r) {
      const uint8_t* in = gray.pixels.data() + static_cast<size_t>(r) * width;
      for (size_t x = 0; x < width; ++x) out[x] = pick(out[x], in[x]);
    }
  }
  GrayImage result{gray.width, gray.height, columns.pixels};
  for (int y = 0; y < gray.height; ++y) {
    const uint8_t* spans = columns.pixels.data() + static_cast<size_t>(y) * width;
    uint8_t* out = result.pixels.data() + static_cast<size_t>(y) * width;
    for (size_t d = 1; d <= static_cast<size_t>(reach) && d < width; ++d) {
      for (size_t x = 0; x + d < width; ++x) out[x] = pick(out[x], spans[x + d]);
      for (size_t x = d; x < width; ++x) out[x] = pick(out[x], spans[x - d]);
    }
  }
  return result;
}

// `drawn` is the image as it was before negation, which tells which pixels were negated. With
// `allNegated`, negated paper from `whitePaperFrom` up is made white too: a mostly empty dark
// terminal (its paper negated to 237) beside a dark desktop (negated below 224, so made white)
// left two papers and so little ink that tesseract's one threshold fell between the two papers,
// and the terminal came out as one black area without a line. Reading every frame so changed
// small glyphs elsewhere ("kestrel91" read "kestrel191" under a dark title bar made white), so
// only the reading of what the usual one missed does it.
void whitenPaper(GrayImage& gray, const GrayImage& drawn, bool allNegated) {
  if (gray.width == 0 || gray.height == 0) return;
  const GrayImage paper = spanExtreme(spanExtreme(gray, paperReachPixels, true), paperReachPixels, false);
  std::array<uint32_t, 256> scaleBy{};  // 255 / paper, in 1/256
  for (int tone = 1; tone < 256; ++tone) scaleBy[tone] = (255u << 8) / static_cast<uint32_t>(tone);
  for (size_t i = 0; i < gray.pixels.size(); ++i) {
    const uint8_t under = std::max(paper.pixels[i], gray.pixels[i]);
    const bool negated = gray.pixels[i] == 255 - drawn.pixels[i];
    if (under >= whitePaperFrom ? !(allNegated && negated) : (under < lightPaperFrom && !negated)) continue;
    // Paper of one black tone is white paper too (nothing to read on it).
    gray.pixels[i] = under == 0 ? 255 : static_cast<uint8_t>(std::min<uint32_t>(255, (gray.pixels[i] * scaleBy[under]) >> 8));
  }
}

// The usual height of a line of text on the prepared image (dark ink on light paper), in pixels,
// or 0 when it shows no text: the median height of the runs of rows that hold ink, counted in
// vertical strips so that lines side by side in two columns or windows are measured apart.
// Runs too short for a line of text (rules, underlines) or too tall (pictures, a window's frame
// running down a strip) are not counted.
constexpr int lineStripPixels = 64;
constexpr uint8_t inkBelowTone = 128;
constexpr int shortestLinePixels = 6;
constexpr int tallestLinePixels = 96;

int typicalLineHeight(const GrayImage& gray) {
  std::vector<int> heights;
  for (int left = 0; left < gray.width; left += lineStripPixels) {
    const int right = std::min(gray.width, left + lineStripPixels);
    int runTop = -1;
    for (int y = 0; y <= gray.height; ++y) {
      bool ink = false;
      if (y < gray.height) {
        const uint8_t* row = gray.pixels.data() + static_cast<size_t>(y) * gray.width;
        for (int x = left; x < right && !ink; ++x) ink = row[x] < inkBelowTone;
      }
      if (ink && runTop < 0) runTop = y;
      if (!ink && runTop >= 0) {
        const int height = y - runTop;
        if (height >= shortestLinePixels && height <= tallestLinePixels) heights.push_back(height);
        runTop = -1;
      }
    }
  }
  if (heights.empty()) return 0;
  const auto middle = heights.begin() + static_cast<std::ptrdiff_t>(heights.size() / 2);
  std::nth_element(heights.begin(), middle, heights.end());
  return *middle;
}

// How much the prepared image is enlarged on top of the configured scale: towards the wanted
// line height, by at most `maxEnlargement`, and never past the largest side tesseract takes.
constexpr double maxEnlargement = 2.0;

double enlargement(const GrayImage& gray, int wantedLinePixels, double scale) {
  if (wantedLinePixels <= 0) return 1.0;
  const int lineHeight = typicalLineHeight(gray);
  if (lineHeight <= 0 || lineHeight >= wantedLinePixels) return 1.0;
  const double largestSide = static_cast<double>(std::max(gray.width, gray.height)) * scale;
  return std::clamp(std::min(static_cast<double>(wantedLinePixels) / lineHeight, maxEnlargement),
                    1.0, std::max(1.0, static_cast<double>(maxSidePixels) / largestSide));
}

// Bilinear resampling; enough for the modest factors screens need. Weights are in 1/256 steps
// and worked out once per column and per row: small text is enlarged on every frame that shows
// it, and a per-pixel floating-point version cost as much as a sixth of the recognition.
GrayImage resampled(const GrayImage& source, double scale) {
  GrayImage out;
  out.width = std::max(1, static_cast<int>(std::lround(source.width * scale)));
  out.height = std::max(1, static_cast<int>(std::lround(source.height * scale)));
  out.pixels.resize(static_cast<size_t>(out.width) * static_cast<size_t>(out.height));
  struct Tap {
    int first;   // the nearer source pixel before the sample point
    int second;  // the one after it (the same one at the far edge)
    int weight;  // of the second, in 1/256
  };
  const auto taps = [](int sourceSide, int outSide) {
    std::vector<Tap> result(static_cast<size_t>(outSide));
    const double step = static_cast<double>(sourceSide) / outSide;
    for (int i = 0; i < outSide; ++i) {
      const double at = std::clamp((i + 0.5) * step - 0.5, 0.0, static_cast<double>(sourceSide - 1));
      const int first = static_cast<int>(at);
      result[static_cast<size_t>(i)] = {first, std::min(first + 1, sourceSide - 1),
                                        static_cast<int>(std::lround((at - first) * 256))};
    }
    return result;
  };
  const std::vector<Tap> columns = taps(source.width, out.width);
  const std::vector<Tap> rows = taps(source.height, out.height);
  for (int y = 0; y < out.height; ++y) {
    const Tap& row = rows[static_cast<size_t>(y)];
    const uint8_t* r0 = source.pixels.data() + static_cast<size_t>(row.first) * source.width;
    const uint8_t* r1 = source.pixels.data() + static_cast<size_t>(row.second) * source.width;
    uint8_t* dst = out.pixels.data() + static_cast<size_t>(y) * out.width;
    for (int x = 0; x < out.width; ++x) {
      const Tap& column = columns[static_cast<size_t>(x)];
      const int top = r0[column.first] * (256 - column.weight) + r0[column.second] * column.weight;
      const int bottom = r1[column.first] * (256 - column.weight) + r1[column.second] * column.weight;
      dst[x] = static_cast<uint8_t>((top * (256 - row.weight) + bottom * row.weight + (1 << 15)) >> 16);
    }
  }
  return out;
}

std::string trimmed(const char* text) {
  std::string s = text ? text : "";
  const auto isSpace = [](unsigned char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f'; };
  size_t begin = 0;
  while (begin < s.size() && isSpace(static_cast<unsigned char>(s[begin]))) ++begin;
  size_t end = s.size();
  while (end > begin && isSpace(static_cast<unsigned char>(s[end - 1]))) --end;
  return s.substr(begin, end - begin);
}

}  // namespace


TesseractOCREngine::TesseractOCREngine() : TesseractOCREngine(Options{}) {}

TesseractOCREngine::TesseractOCREngine(Options options) : options_(std::move(options)) {
  if (!(options_.scale >= 0.25 && options_.scale <= 4)) {
    throw std::invalid_argument("text recognition scale must lie between 0.25 and 4");
  }
  if (options_.enlargeLinesBelowPixels < 0) {
    throw std::invalid_argument("the line height below which text is enlarged cannot be negative");
  }
  if (options_.leastWorkBound <= std::chrono::milliseconds::zero()) {
    throw std::invalid_argument("the work bound of a text reading must be above 0");
  }
  if (options_.workBoundPerMegapixel < std::chrono::milliseconds::zero()) {
    throw std::invalid_argument("the work bound of a text reading per megapixel cannot be negative");
  }
}

TesseractOCREngine::~TesseractOCREngine() = default;

void TesseractOCREngine::stop() {
  std::vector<std::unique_ptr<TextReaderProcess>> idle;
  {
    const std::lock_guard lock(mu_);
    stopped_ = true;
    for (TextReaderProcess* reader : busy_) reader->kill();
    idle.swap(idle_);
  }
  // Idle readers end as they are let go of, outside the lock.
}

std::chrono::nanoseconds TesseractOCREngine::workBoundFor(int64_t width, int64_t rows) const {
  const double megapixels = static_cast<double>(width) * static_cast<double>(rows) / 1e6;
  const auto scaled = std::chrono::nanoseconds(static_cast<int64_t>(
      megapixels * static_cast<double>(std::chrono::nanoseconds(options_.workBoundPerMegapixel).count())));
  return std::max<std::chrono::nanoseconds>(options_.leastWorkBound, scaled);
}

TesseractOCREngine::Bound TesseractOCREngine::boundFor(const PixelImage& image, int64_t top, int64_t bottom) const {
  return Bound{workBoundFor(image.width(), bottom - top), std::make_shared<std::chrono::nanoseconds>(0), image.width(),
               top, bottom};
}

void TesseractOCREngine::cutOff(const Bound& bound, bool stopped) const {
  throw RecognitionCutOff(stopped ? RecognitionCutOff::Cause::stopped : RecognitionCutOff::Cause::overBound,
                          bound.width, bound.bottom - bound.top, *bound.used);
}

std::unique_ptr<TextReaderProcess> TesseractOCREngine::borrow() {
  {
    const std::lock_guard lock(mu_);
    if (!idle_.empty()) {
      auto reader = std::move(idle_.back());
      idle_.pop_back();
      return reader;
    }
  }
  // Loading the model takes a while; it happens outside the lock so other callers go on.
  try {
    return std::make_unique<TextReaderProcess>(
        options_.readerProgram.value_or(TextReaderProcess::besideThisProgram()), options_.language, options_.dataPath);
  } catch (const TextReaderProcess::Error& error) {
    throw Error(error.code() == TextReaderProcess::Error::Code::modelUnavailable ? Error::Code::modelUnavailable
                                                                                  : Error::Code::readerUnavailable,
                error.what());
  }
}

void TesseractOCREngine::giveBack(std::unique_ptr<TextReaderProcess> reader) {
  const std::lock_guard lock(mu_);
  if (reader->usable() && !stopped_) idle_.push_back(std::move(reader));
}

void TesseractOCREngine::warmUp() { giveBack(borrow()); }

struct TesseractOCREngine::Found {
  recognitionwire::Page page;
  double width = 0;
  double height = 0;
};

TesseractOCREngine::Found TesseractOCREngine::recognizePage(const PixelImage& image, const Way& way, const Bound& bound,
                                                           bool withSymbols) {
  {
    const std::lock_guard lock(mu_);
    if (stopped_) cutOff(bound, true);
  }
  const int64_t top = bound.top;
  const int64_t bottom = bound.bottom;
  const double scale = options_.scale;
  if (image.width() > maxSidePixels || image.height() > maxSidePixels ||
      image.width() * scale > maxSidePixels || image.height() * scale > maxSidePixels) {
    throw Error(Error::Code::badImage, "image too large for text recognition");
  }
  // The rows around a band show where a window's edge and its margin run (paperRunPixels tall),
  // so that the first glyph of a line beside the edge keeps its paper's tone as in a reading of
  // the whole frame; only the band is recognised.
  const int64_t contextTop = std::max<int64_t>(0, top - paperRunPixels);
  const int64_t contextBottom = std::min<int64_t>(image.height(), bottom + paperRunPixels);
  GrayImage drawn = toGray(image, contextTop, contextBottom);
  GrayImage gray = drawn;
  negateDarkRegions(gray);
  gray = rowsOf(std::move(gray), static_cast<int>(top - contextTop), static_cast<int>(bottom - top));
  double factor = scale * enlargement(gray, options_.enlargeLinesBelowPixels, scale);
  whitenPaper(gray, rowsOf(std::move(drawn), static_cast<int>(top - contextTop), static_cast<int>(bottom - top)),
              way.allPaperWhite);
  if (way.turnedRound) negate(gray, {0, 0, gray.width, gray.height});
  const double largestSide = static_cast<double>(std::max(gray.width, gray.height));
  factor = std::min(factor * way.enlarged, std::max(factor, static_cast<double>(maxSidePixels) / largestSide));
  if (factor != 1.0) gray = resampled(gray, factor);

  recognitionwire::Request request;
  request.pageSegMode = static_cast<int>(way.sparse ? tesseract::PSM_SPARSE_TEXT : pageSegMode(options_.layout));
  request.sourceDotsPerInch = static_cast<int>(std::lround(screenDotsPerInch * factor));
  request.withSymbols = withSymbols;
  request.width = gray.width;
  request.height = gray.height;
  request.pixels = std::move(gray.pixels);

  std::unique_ptr<TextReaderProcess> reader = borrow();
  {
    const std::lock_guard lock(mu_);
    if (stopped_) cutOff(bound, true);
    busy_.insert(reader.get());
  }
  const TextReaderProcess::Reading reading = reader->read(request, bound.work - *bound.used);
  {
    const std::lock_guard lock(mu_);
    busy_.erase(reader.get());
  }
  *bound.used += reading.work;
  switch (reading.end) {
    case TextReaderProcess::Reading::End::read: break;
    case TextReaderProcess::Reading::End::overBound: cutOff(bound, false);
    case TextReaderProcess::Reading::End::killed: cutOff(bound, true);
    case TextReaderProcess::Reading::End::ended: {
      const std::lock_guard lock(mu_);
      if (stopped_) cutOff(bound, true);
      throw Error(Error::Code::recognitionFailed, "the text reader " + reading.why + " while reading a " +
                                                      std::to_string(bound.width) + "\u00d7" +
                                                      std::to_string(bottom - top) + " region");
    }
  }
  giveBack(std::move(reader));
  if (!reading.page.recognised) throw Error(Error::Code::recognitionFailed, "text recognition failed");
  return Found{std::move(reading.page), static_cast<double>(request.width), static_cast<double>(request.height)};
}

namespace {

// Tesseract counts pixels from the top-left corner; our boxes run from the lower left.
std::optional<NormalizedRect> normalised(const std::optional<recognitionwire::PixelBox>& box, double width, double height) {
  if (!box) return std::nullopt;
  return NormalizedRect{box->left / width, 1.0 - box->bottom / height, (box->right - box->left) / width,
                        (box->bottom - box->top) / height};
}

float unitConfidence(float confidence) { return std::clamp(confidence / 100.0f, 0.0f, 1.0f); }

}  // namespace

std::vector<OCRLine> TesseractOCREngine::recognizeText(const PixelImage& image) {
  return recognizeRows(image, 0, image.height());
}

std::vector<OCRLine> TesseractOCREngine::recognizeRows(const PixelImage& image, int64_t top, int64_t bottom) {
  requireRowsInside(image, top, bottom);
  return linesOf(image, Way{}, boundFor(image, top, bottom));
}

std::vector<OCRLine> TesseractOCREngine::recognizeRowsOtherwise(const PixelImage& image, int64_t top, int64_t bottom) {
  requireRowsInside(image, top, bottom);
  // Both tries share the call's bound.
  const Bound bound = boundFor(image, top, bottom);
  std::vector<OCRLine> lines = linesOf(image, Way{.sparse = true, .enlarged = 2.0, .allPaperWhite = true}, bound);
  if (lines.empty()) {
    lines = linesOf(image, Way{.sparse = true, .enlarged = 2.0, .allPaperWhite = true, .turnedRound = true}, bound);
  }
  return lines;
}

std::vector<OCRLine> TesseractOCREngine::linesOf(const PixelImage& image, const Way& way, const Bound& bound) {
  const Found found = recognizePage(image, way, bound, false);
  std::vector<OCRLine> lines;
  for (const recognitionwire::Line& read : found.page.lines) {
    std::string text = trimmed(read.text.c_str());
    if (text.empty()) continue;
    OCRLine line(std::move(text), unitConfidence(read.confidence), normalised(read.box, found.width, found.height));
    // Each word is found in the line's text in order, so its bytes are known as well as its box.
    size_t searchFrom = 0;
    for (const recognitionwire::Word& word : read.words) {
      if (word.text.empty()) continue;
      const size_t at = line.text.find(word.text, searchFrom);
      if (at == std::string::npos) continue;
      searchFrom = at + word.text.size();
      if (const std::optional<NormalizedRect> box = normalised(word.box, found.width, found.height)) {
        line.words.push_back({at, at + word.text.size(), *box, unitConfidence(word.confidence)});
      }
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

std::vector<GlyphLine> TesseractOCREngine::recognizeGlyphs(const PixelImage& image) {
  const Found found = recognizePage(image, Way{}, boundFor(image, 0, image.height()), true);
  std::vector<GlyphLine> lines;
  for (const recognitionwire::Line& read : found.page.lines) {
    if (trimmed(read.text.c_str()).empty()) continue;
    // The line is rebuilt from its characters, so every byte of it is known to one character.
    GlyphLine line;
    for (const recognitionwire::Word& word : read.words) {
      for (size_t i = 0; i < word.symbols.size(); ++i) {
        if (i == 0 && !line.text.empty()) line.text.push_back(' ');
        const recognitionwire::Symbol& symbol = word.symbols[i];
        if (symbol.text.empty()) continue;
        if (const std::optional<NormalizedRect> box = normalised(symbol.box, found.width, found.height)) {
          line.glyphs.push_back({line.text.size(), symbol.text.size(), *box});
        }
        line.text += symbol.text;
      }
    }
    if (!line.text.empty()) lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace orlume
