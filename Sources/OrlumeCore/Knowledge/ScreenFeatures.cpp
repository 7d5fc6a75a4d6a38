#include "OrlumeCore/Knowledge/ScreenFeatures.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <memory>
#include <numeric>
#include <vector>

namespace orlume {

namespace {

constexpr int kTile = 16;              // tile side for texture and local background
constexpr int kInkContrast = 36;       // brightness step from the local background that counts as ink
constexpr int kLongestStroke = 24;     // ink runs longer than this are fills or rules, not glyphs
constexpr int kTallestGlyph = 48;      // ink running down further than this is a rule, not a glyph
constexpr int kCellWidth = 4;          // text blobs are found on a grid of 4×2 pixel cells
constexpr int kCellHeight = 2;
constexpr int kWordGapCells = 3;       // gaps of up to 12 px join glyphs into one line blob
constexpr int kRidgeContrast = 32;     // a thin rule differs this much from both sides
constexpr double kRuleMinShare = 0.15; // a rule spans at least this share of the frame
constexpr int kMaxOnsets = 1500;       // glyph starts used for the pitch test
constexpr int64_t kLargestMeasuredWidth = 2560;  // larger frames are measured at half size
constexpr int64_t kLargestMeasuredHeight = 1600;

struct Line {
  int x0, x1, y0, y1;  // pixels, inclusive
  int width() const { return x1 - x0 + 1; }
  int height() const { return y1 - y0 + 1; }
};

struct Rule {
  int position;  // row of a horizontal rule, column of a vertical one
  int from, to;  // its extent along the other axis, inclusive
};

int lumaOf(const uint8_t* p) { return (p[2] * 77 + p[1] * 150 + p[0] * 29) >> 8; }

int chromaOf(const uint8_t* p) {
  const int hi = std::max(p[0], std::max(p[1], p[2]));
  const int lo = std::min(p[0], std::min(p[1], p[2]));
  return hi - lo;
}

// 0..5: red, yellow, green, cyan, blue, magenta.
int hueSextant(const uint8_t* p) {
  const int b = p[0], g = p[1], r = p[2];
  const int mx = std::max({r, g, b});
  const int mn = std::min({r, g, b});
  const double d = mx - mn;
  double h;
  if (mx == r) {
    h = std::fmod((g - b) / d + 6.0, 6.0);
  } else if (mx == g) {
    h = (b - r) / d + 2.0;
  } else {
    h = (r - g) / d + 4.0;
  }
  return static_cast<int>(std::floor(h + 0.5)) % 6;
}

// Pixels of a tile in its most common brightness level and the two beside it: compression
// smears a flat background across neighbouring levels, never far.
int nearModeShare(const std::array<int, 32>& levels, int mode) {
  int near = levels[mode];
  if (mode > 0) near += levels[mode - 1];
  if (mode < 31) near += levels[mode + 1];
  return near;
}

double coefficientOfVariation(const std::vector<double>& values) {
  if (values.size() < 2) return 0;
  const double mean = std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size());
  if (mean <= 0) return 0;
  double sq = 0;
  for (const double v : values) sq += (v - mean) * (v - mean);
  return std::sqrt(sq / static_cast<double>(values.size())) / mean;
}

// Clusters of nearby values (within `tolerance`), largest first, as sizes.
std::vector<int> clusterSizes(std::vector<int> values, int tolerance) {
  std::sort(values.begin(), values.end());
  std::vector<int> sizes;
  for (size_t i = 0; i < values.size();) {
    size_t j = i + 1;
    while (j < values.size() && values[j] - values[j - 1] <= tolerance) ++j;
    sizes.push_back(static_cast<int>(j - i));
    i = j;
  }
  std::sort(sizes.rbegin(), sizes.rend());
  return sizes;
}

// The centre of the largest cluster of `values`.
int modalValue(std::vector<int> values, int tolerance) {
  std::sort(values.begin(), values.end());
  int best = 0, bestSize = 0;
  for (size_t i = 0; i < values.size();) {
    size_t j = i + 1;
    while (j < values.size() && values[j] - values[j - 1] <= tolerance) ++j;
    if (static_cast<int>(j - i) > bestSize) bestSize = static_cast<int>(j - i), best = values[(i + j - 1) / 2];
    i = j;
  }
  return best;
}

class UnionFind {
 public:
  explicit UnionFind(size_t n) : parent_(n) { std::iota(parent_.begin(), parent_.end(), 0u); }
  uint32_t find(uint32_t a) {
    while (parent_[a] != a) a = parent_[a] = parent_[parent_[a]];
    return a;
  }
  void join(uint32_t a, uint32_t b) {
    a = find(a), b = find(b);
    if (a != b) parent_[std::max(a, b)] = std::min(a, b);
  }

 private:
  std::vector<uint32_t> parent_;
};

// How strongly the glyph starts sit on one fixed pitch: the largest mean resultant length of
// their phases over pitches of 5 to 20 pixels. Proportional text scatters the phases at every
// pitch; a monospaced grid lines them up at the cell width (and its halves).
double pitchRegularity(const std::vector<int>& onsets) {
  if (onsets.size() < 40) return 0;
  constexpr int kBins = 16;
  std::array<double, kBins> cosines{}, sines{};
  for (int b = 0; b < kBins; ++b) {
    const double angle = 2 * M_PI * (b + 0.5) / kBins;
    cosines[b] = std::cos(angle);
    sines[b] = std::sin(angle);
  }
  double best = 0;
  for (double pitch = 5.0; pitch <= 20.0; pitch += 0.05) {
    std::array<int, kBins> bins{};
    const double inverse = 1.0 / pitch;
    for (const int x : onsets) {
      // Positions are never negative, so truncating is flooring, without a library call.
      const double cycles = x * inverse;
      const double phase = cycles - static_cast<double>(static_cast<int64_t>(cycles));
      const int bin = static_cast<int>(phase * kBins) & (kBins - 1);
      ++bins[bin];
    }
    double c = 0, s = 0;
    for (int b = 0; b < kBins; ++b) c += bins[b] * cosines[b], s += bins[b] * sines[b];
    best = std::max(best, std::hypot(c, s) / static_cast<double>(onsets.size()));
  }
  return best;
}

// Sixteen bytes, or eight pixels of four bytes, handled at once (GCC vector types: SSE2 on x86-64).
using Bytes = uint8_t __attribute__((vector_size(16)));
using Words = uint32_t __attribute__((vector_size(32)));
using EightBytes = uint8_t __attribute__((vector_size(8)));
using EightShorts = uint16_t __attribute__((vector_size(16)));
constexpr int kBytesAtOnce = 16;
constexpr int kPixelsAtOnce = 8;

Bytes loadBytes(const uint8_t* from) {
  Bytes v;
  std::memcpy(&v, from, sizeof v);
  return v;
}

// Lanes where a exceeds b by `step` or more: 1, else 0.
Bytes exceedsBy(Bytes a, Bytes b, uint8_t step) {
  const Bytes greater = reinterpret_cast<Bytes>(a > b);
  const Bytes farEnough = reinterpret_cast<Bytes>(static_cast<Bytes>(a - b) >= step);
  return greater & farEnough & 1;
}

// The blue, green and red bytes of eight BGRA pixels, widened to 16 bits: room for the
// brightness sums (at most 255 × 256) in lanes that multiply in one instruction.
void channels(const uint8_t* bgra, EightShorts& b, EightShorts& g, EightShorts& r) {
  Words px;
  std::memcpy(&px, bgra, sizeof px);
  b = __builtin_convertvector(px & 0xFF, EightShorts);
  g = __builtin_convertvector((px >> 8) & 0xFF, EightShorts);
  r = __builtin_convertvector((px >> 16) & 0xFF, EightShorts);
}

// Per pixel of a row of `count` BGRA pixels: brightness (as lumaOf), colourfulness (as
// chromaOf) and the 4-bits-per-channel colour index.
void describeRow(const uint8_t* bgra, int count, uint8_t* luma, uint8_t* chroma, uint16_t* colour) {
  int x = 0;
  for (; x + kPixelsAtOnce <= count; x += kPixelsAtOnce) {
    EightShorts b, g, r;
    channels(bgra + static_cast<size_t>(x) * 4, b, g, r);
    const EightShorts l = (r * 77 + g * 150 + b * 29) >> 8;
    const EightShorts hi = b > g ? (b > r ? b : r) : (g > r ? g : r);
    const EightShorts lo = b < g ? (b < r ? b : r) : (g < r ? g : r);
    const EightShorts c = hi - lo;
    const EightShorts colourIndex = ((r >> 4) << 8) | ((g >> 4) << 4) | (b >> 4);
    const EightBytes lumaBytes = __builtin_convertvector(l, EightBytes);
    const EightBytes chromaBytes = __builtin_convertvector(c, EightBytes);
    std::memcpy(luma + x, &lumaBytes, sizeof lumaBytes);
    std::memcpy(chroma + x, &chromaBytes, sizeof chromaBytes);
    std::memcpy(colour + x, &colourIndex, sizeof colourIndex);
  }
  for (const uint8_t* p = bgra + static_cast<size_t>(x) * 4; x < count; ++x, p += 4) {
    luma[x] = static_cast<uint8_t>(lumaOf(p));
    chroma[x] = static_cast<uint8_t>(chromaOf(p));
    colour[x] = static_cast<uint16_t>(((p[2] >> 4) << 8) | ((p[1] >> 4) << 4) | (p[0] >> 4));
  }
}

// Brightness alone, for the rows whose statistics are not gathered.
void lumaRow(const uint8_t* bgra, int count, uint8_t* luma) {
  int x = 0;
  for (; x + kPixelsAtOnce <= count; x += kPixelsAtOnce) {
    EightShorts b, g, r;
    channels(bgra + static_cast<size_t>(x) * 4, b, g, r);
    const EightShorts l = (r * 77 + g * 150 + b * 29) >> 8;
    const EightBytes lumaBytes = __builtin_convertvector(l, EightBytes);
    std::memcpy(luma + x, &lumaBytes, sizeof lumaBytes);
  }
  for (const uint8_t* p = bgra + static_cast<size_t>(x) * 4; x < count; ++x, p += 4) {
    luma[x] = static_cast<uint8_t>(lumaOf(p));
  }
}

// The first position at or after `from` (below `to`) whose flag is set, else `to`. Flags are
// mostly clear, so they are skipped eight at a time.
int nextSet(const uint8_t* flags, int from, int to) {
  while (from + 8 <= to) {
    uint64_t word;
    std::memcpy(&word, flags + from, sizeof word);
    if (word != 0) return from + std::countr_zero(word) / 8;
    from += 8;
  }
  while (from < to && !flags[from]) ++from;
  return from;
}

// Ridge flags of `count` pixels against the pixels `before` and `after` them (two rows up and
// down, or two columns left and right): set where the pixel is brighter, or darker, than both
// by `kRidgeContrast` or more. Sixteen pixels at a time; the flags are then walked where set.
void ridgeFlags(const uint8_t* before, const uint8_t* pixel, const uint8_t* after, int count, uint8_t* flags) {
  int x = 0;
  for (; x + kBytesAtOnce <= count; x += kBytesAtOnce) {
    const Bytes b = loadBytes(before + x), p = loadBytes(pixel + x), a = loadBytes(after + x);
    const Bytes ridge = (exceedsBy(p, b, kRidgeContrast) & exceedsBy(p, a, kRidgeContrast)) |
                        (exceedsBy(b, p, kRidgeContrast) & exceedsBy(a, p, kRidgeContrast));
    std::memcpy(flags + x, &ridge, sizeof ridge);
  }
  for (; x < count; ++x) {
    const int up = pixel[x] - before[x], down = pixel[x] - after[x];
    flags[x] = static_cast<uint8_t>((up >= kRidgeContrast && down >= kRidgeContrast) |
                                    (up <= -kRidgeContrast && down <= -kRidgeContrast));
  }
}

// Thin horizontal rules: rows where a run of ridge pixels (brighter or darker than the rows two
// above and two below) spans `minLength`, short breaks (crossing lines) bridged. Adjacent rule
// rows are one rule.
std::vector<Rule> horizontalRulesOf(const uint8_t* luma, int width, int height, int minLength) {
  std::vector<Rule> rules;
  std::vector<uint8_t> ridges(static_cast<size_t>(width));
  for (int y = 2; y + 2 < height; ++y) {
    const uint8_t* above = &luma[static_cast<size_t>(y - 2) * width];
    const uint8_t* row = &luma[static_cast<size_t>(y) * width];
    const uint8_t* below = &luma[static_cast<size_t>(y + 2) * width];
    ridgeFlags(above, row, below, width, ridges.data());
    int runStart = -1, lastRidge = -10, bestFrom = 0, bestTo = -1;
    // Every second column: a rule is continuous, so half the samples find it as well.
    for (int x = nextSet(ridges.data(), 0, width); x < width; x = nextSet(ridges.data(), x + 1, width)) {
      if (x & 1) continue;
      if (x - lastRidge > 4) runStart = x;
      lastRidge = x;
      if (x - runStart > bestTo - bestFrom) bestFrom = runStart, bestTo = x;
    }
    if (bestTo - bestFrom + 1 < minLength) continue;
    if (!rules.empty() && y - rules.back().position <= 2) {
      rules.back().position = y;
      continue;
    }
    rules.push_back({y, bestFrom, bestTo});
  }
  return rules;
}

// The same down the columns, scanned row by row so that memory is read in order.
std::vector<Rule> verticalRulesOf(const uint8_t* luma, int width, int height, int minLength) {
  std::vector<int> runStart(width, -1), lastRidge(width, -10), bestFrom(width, 0), bestTo(width, -1);
  // Every second row, for the same reason.
  std::vector<uint8_t> ridges(static_cast<size_t>(width), 0);
  // Narrower than five columns, no pixel has two on either side.
  for (int y = 0; width >= 5 && y < height; y += 2) {
    const uint8_t* row = &luma[static_cast<size_t>(y) * width];
    ridgeFlags(row, row + 2, row + 4, width - 4, ridges.data() + 2);  // columns 2 to width - 3
    for (int x = nextSet(ridges.data(), 2, width - 2); x + 2 < width; x = nextSet(ridges.data(), x + 1, width - 2)) {
      if (y - lastRidge[x] > 4) runStart[x] = y;
      lastRidge[x] = y;
      if (y - runStart[x] > bestTo[x] - bestFrom[x]) bestFrom[x] = runStart[x], bestTo[x] = y;
    }
  }
  std::vector<Rule> rules;
  for (int x = 0; x < width; ++x) {
    if (bestTo[x] - bestFrom[x] + 1 < minLength) continue;
    if (!rules.empty() && x - rules.back().position <= 2) {
      rules.back().position = x;
      continue;
    }
    rules.push_back({x, bestFrom[x], bestTo[x]});
  }
  return rules;
}

// Rows (or columns) of near-black from each end, as a share of the frame's extent.
double letterboxOf(const uint8_t* luma, int width, int height) {
  const auto darkRow = [&](int y) {
    const uint8_t* row = &luma[static_cast<size_t>(y) * width];
    int dark = 0;
    for (int x = 0; x < width; x += 2) dark += row[x] < 24;
    return dark * 2 >= width * 98 / 100;
  };
  const auto darkColumn = [&](int x) {
    int dark = 0;
    for (int y = 0; y < height; y += 2) dark += luma[static_cast<size_t>(y) * width + x] < 24;
    return dark * 2 >= height * 98 / 100;
  };
  int top = 0, bottom = 0, left = 0, right = 0;
  while (top < height / 2 && darkRow(top)) ++top;
  while (bottom < height / 2 && darkRow(height - 1 - bottom)) ++bottom;
  while (left < width / 2 && darkColumn(left)) ++left;
  while (right < width / 2 && darkColumn(width - 1 - right)) ++right;
  // A bar on one side only is a dark panel, not a letterbox.
  const double rows = std::min(top, bottom) * 2.0 / height;
  const double columns = std::min(left, right) * 2.0 / width;
  return std::max(rows, columns);
}

// The image at half its size, each pixel the mean of a 2×2 block.
std::shared_ptr<const PixelImage> halfSize(const PixelImage& image) {
  const int64_t width = image.width() / 2, height = image.height() / 2;
  std::vector<uint8_t> bytes(static_cast<size_t>(width * height) * 4);
  for (int64_t y = 0; y < height; ++y) {
    const uint8_t* top = image.row(2 * y);
    const uint8_t* bottom = image.row(2 * y + 1);
    uint8_t* out = &bytes[static_cast<size_t>(y * width) * 4];
    for (int64_t x = 0; x < width; ++x) {
      for (int c = 0; c < 4; ++c) {
        out[x * 4 + c] = static_cast<uint8_t>(
            (top[x * 8 + c] + top[x * 8 + 4 + c] + bottom[x * 8 + c] + bottom[x * 8 + 4 + c] + 2) / 4);
      }
    }
  }
  return PixelImage::make(width, height, static_cast<size_t>(width) * 4, std::move(bytes));
}

}  // namespace

ScreenFeatures ScreenFeatures::measure(const PixelImage& image) {
  // The thresholds are in pixels of a screen of ordinary density; a high-density screen draws
  // everything twice as large, and is measured at half its size (in a quarter of the time).
  if (image.width() > kLargestMeasuredWidth || image.height() > kLargestMeasuredHeight) {
    return measure(*halfSize(image));
  }
  ScreenFeatures f;
  const int width = static_cast<int>(image.width());
  const int height = static_cast<int>(image.height());
  const size_t pixels = static_cast<size_t>(width) * static_cast<size_t>(height);

  // One pass over the pixels, a band of tile rows at a time: the brightness of every pixel,
  // the frame's brightness and colour histograms, and each tile's levels, range and colour.
  // Every byte of `luma` is written before it is read: no zero fill.
  const std::unique_ptr<uint8_t[]> lumaBuffer(new uint8_t[pixels]);
  uint8_t* const luma = lumaBuffer.get();
  std::array<int64_t, 64> lumaHistogram{};
  std::vector<int32_t> colourHistogram(4096, 0);
  const int tilesAcross = (width + kTile - 1) / kTile;
  const int tilesDown = (height + kTile - 1) / kTile;
  struct Tile {
    std::array<int, 64> fineLevels{};
    std::array<int, 32> levels{};
    int lo = 255, hi = 0, count = 0, chromaSum = 0, marks = 0;
  };
  std::vector<Tile> band(static_cast<size_t>(tilesAcross));
  std::vector<int> tileBackground(static_cast<size_t>(tilesAcross) * tilesDown, 0);
  std::vector<uint8_t> tilePhoto(tileBackground.size(), 0);
  std::vector<uint8_t> tileFlat(tileBackground.size(), 0);
  std::vector<uint8_t> tileTinted(tileBackground.size(), 0);
  std::vector<int> tileMarks(tileBackground.size(), 0);
  int64_t marks = 0;
  std::vector<uint8_t> chromaRow(static_cast<size_t>(width));
  std::vector<uint16_t> colourRow(static_cast<size_t>(width));
  for (int ty = 0; ty < tilesDown; ++ty) {
    std::fill(band.begin(), band.end(), Tile{});
    const int yEnd = std::min(height, (ty + 1) * kTile);
    for (int y = ty * kTile; y < yEnd; ++y) {
      uint8_t* out = &luma[static_cast<size_t>(y) * width];
      if (y & 1) {
        // Statistics from every other row are as good and cost half.
        lumaRow(image.row(y), width, out);
        continue;
      }
      describeRow(image.row(y), width, out, chromaRow.data(), colourRow.data());
      for (int tx = 0; tx < tilesAcross; ++tx) {
        Tile& tile = band[tx];
        int lo = tile.lo, hi = tile.hi, chromaSum = 0, tileMarks = 0;
        const int xEnd = std::min(width, (tx + 1) * kTile);
        for (int x = tx * kTile; x < xEnd; ++x) {
          const int l = out[x];
          const int c = chromaRow[static_cast<size_t>(x)];
          ++tile.fineLevels[l >> 2];
          ++colourHistogram[colourRow[static_cast<size_t>(x)]];
          lo = std::min(lo, l), hi = std::max(hi, l);
          chromaSum += c;
          tileMarks += c >= 96;
        }
        tile.lo = lo, tile.hi = hi;
        tile.count += xEnd - tx * kTile;
        tile.chromaSum += chromaSum;
        tile.marks += tileMarks;
      }
    }
    for (Tile& tile : band) {
      // The frame's 64 brightness levels and the tile's 32 from one count of the tile's.
      for (int level = 0; level < 64; ++level) lumaHistogram[level] += tile.fineLevels[level];
      for (int level = 0; level < 32; ++level) tile.levels[level] = tile.fineLevels[2 * level] + tile.fineLevels[2 * level + 1];
    }
    for (int tx = 0; tx < tilesAcross; ++tx) {
      const Tile& tile = band[tx];
      const size_t index = static_cast<size_t>(ty) * tilesAcross + tx;
      const int mode = static_cast<int>(std::max_element(tile.levels.begin(), tile.levels.end()) - tile.levels.begin());
      const int occupied = static_cast<int>(std::count_if(tile.levels.begin(), tile.levels.end(), [](int n) { return n > 0; }));
      tileBackground[index] = mode * 8 + 4;
      if (tile.hi - tile.lo <= 8) {
        tileFlat[index] = 1;
        tileTinted[index] = tile.chromaSum >= 16 * tile.count;
      } else if (nearModeShare(tile.levels, mode) * 100 < tile.count * 55 && occupied >= 8) {
        tilePhoto[index] = 1;
      }
      tileMarks[index] = tile.marks;
    }
  }
  // A photograph spans many tiles; a lone textured tile amid text is dense glyphs that
  // compression smeared, and must stay text.
  {
    std::vector<uint8_t> candidate = tilePhoto;
    for (int ty = 0; ty < tilesDown; ++ty) {
      for (int tx = 0; tx < tilesAcross; ++tx) {
        const size_t index = static_cast<size_t>(ty) * tilesAcross + tx;
        if (!candidate[index]) continue;
        int neighbours = 0;
        for (int dy = -1; dy <= 1; ++dy) {
          for (int dx = -1; dx <= 1; ++dx) {
            const int nx = tx + dx, ny = ty + dy;
            if ((dx || dy) && nx >= 0 && ny >= 0 && nx < tilesAcross && ny < tilesDown) {
              neighbours += candidate[static_cast<size_t>(ny) * tilesAcross + nx];
            }
          }
        }
        tilePhoto[index] = neighbours >= 3;
      }
    }
  }
  for (size_t i = 0; i < tilePhoto.size(); ++i) {
    if (!tilePhoto[i]) marks += tileMarks[i];
  }
  const int modeBin = static_cast<int>(std::max_element(lumaHistogram.begin(), lumaHistogram.end()) - lumaHistogram.begin());
  int64_t nearMode = 0;
  for (int b = std::max(0, modeBin - 1); b <= std::min(63, modeBin + 1); ++b) nearMode += lumaHistogram[b];
  const int64_t sampled = std::accumulate(lumaHistogram.begin(), lumaHistogram.end(), int64_t{0});
  f.uniformShare = static_cast<double>(nearMode) / static_cast<double>(sampled);
  f.backgroundLuma = modeBin * 4 + 2;
  const int64_t colourFloor = std::max<int64_t>(1, sampled / 50'000);
  const auto colours = std::count_if(colourHistogram.begin(), colourHistogram.end(),
                                     [&](int32_t n) { return n >= colourFloor; });
  f.colourVariety = std::min(1.0, static_cast<double>(colours) / 1024.0);
  int photoTiles = 0, panelTiles = 0;
  for (size_t i = 0; i < tileBackground.size(); ++i) {
    photoTiles += tilePhoto[i];
    const bool offBackground = std::abs(tileBackground[i] - static_cast<int>(f.backgroundLuma)) >= 10;
    panelTiles += tileFlat[i] && (offBackground || tileTinted[i]);
  }
  const double tiles = static_cast<double>(tileBackground.size());
  f.photoShare = photoTiles / tiles;
  f.panelShare = panelTiles / tiles;
  f.markShare = static_cast<double>(marks) / static_cast<double>(sampled);

  // Ruled lines, chart axes and letterbox bars, from the brightness alone.
  const std::vector<Rule> across = horizontalRulesOf(luma, width, height, std::max(64, static_cast<int>(width * kRuleMinShare)));
  const std::vector<Rule> down = verticalRulesOf(luma, width, height, std::max(48, static_cast<int>(height * kRuleMinShare)));
  f.horizontalRules = static_cast<double>(across.size());
  f.verticalRules = static_cast<double>(down.size());
  for (const Rule& v : down) {
    for (const Rule& h : across) {
      if (std::abs(v.to - h.position) <= 6 && std::abs(h.from - v.position) <= 6 && h.position > height / 3) {
        f.axesLike = 1;
      }
    }
  }
  // A cross lies this far at least from either rule's ends, which are found to a few pixels.
  constexpr int kCrossInset = 6;
  const auto crosses = [](const Rule& h, const Rule& v) {
    return v.position > h.from + kCrossInset && v.position < h.to - kCrossInset && h.position > v.from + kCrossInset &&
           h.position < v.to - kCrossInset;
  };
  f.crossedHorizontalRules = static_cast<double>(std::count_if(across.begin(), across.end(), [&](const Rule& h) {
    return std::any_of(down.begin(), down.end(), [&](const Rule& v) { return crosses(h, v); });
  }));
  f.crossedVerticalRules = static_cast<double>(std::count_if(down.begin(), down.end(), [&](const Rule& v) {
    return std::any_of(across.begin(), across.end(), [&](const Rule& h) { return crosses(h, v); });
  }));
  f.letterboxShare = letterboxOf(luma, width, height);

  // Ink, written over the brightness (no longer needed): pixels that stand off their tile's
  // background, in strokes no longer than a glyph's. Line blobs are found on a grid of small
  // cells, word gaps bridged.
  uint8_t* const ink = luma;
  const int cellsAcross = (width + kCellWidth - 1) / kCellWidth;
  const int cellsDown = (height + kCellHeight - 1) / kCellHeight;
  std::vector<uint8_t> cells(static_cast<size_t>(cellsAcross) * cellsDown, 0);
  std::vector<uint8_t> inkFlags(static_cast<size_t>(width) + 1, 0);  // one clear flag ends the last run
  for (int y = 0; y < height; ++y) {
    uint8_t* row = &luma[static_cast<size_t>(y) * width];
    const size_t tileRow = static_cast<size_t>(y / kTile) * tilesAcross;
    // The flags tile by tile, each a plain loop over its pixels; then the row is cleared and the
    // runs of set flags are walked, the clear stretches between them skipped.
    for (int tx = 0; tx < tilesAcross; ++tx) {
      const size_t tile = tileRow + static_cast<size_t>(tx);
      const int xEnd = std::min(width, (tx + 1) * kTile);
      uint8_t* flags = &inkFlags[static_cast<size_t>(tx) * kTile];
      const uint8_t* pixel = &row[static_cast<size_t>(tx) * kTile];
      const int count = xEnd - tx * kTile;
      if (tilePhoto[tile]) {
        std::fill(flags, flags + count, uint8_t{0});
        continue;
      }
      const int background = tileBackground[tile];
      if (count == kBytesAtOnce) {
        const Bytes level = loadBytes(pixel), ground = Bytes{} + static_cast<uint8_t>(background);
        const Bytes ink = exceedsBy(level, ground, kInkContrast) | exceedsBy(ground, level, kInkContrast);
        std::memcpy(flags, &ink, sizeof ink);
        continue;
      }
      for (int i = 0; i < count; ++i) flags[i] = std::abs(pixel[i] - background) >= kInkContrast;
    }
    std::fill(row, row + width, uint8_t{0});
    for (int runStart = nextSet(inkFlags.data(), 0, width); runStart < width;) {
      int x = runStart + 1;
      while (inkFlags[static_cast<size_t>(x)]) ++x;
      if (x - runStart <= kLongestStroke) {
        for (int i = runStart; i < x; ++i) row[i] = 1;
      }
      runStart = nextSet(inkFlags.data(), x, width);
    }
  }
  // Ink running down further than any glyph is a rule: a window's border, a grid's line, an axis.
  // Left in, it joined every line of text that starts a few pixels from it into one blob far too
  // tall for a line, and a terminal beside its window's border showed no text at all.
  {
    std::vector<int> runs(static_cast<size_t>(width), 0);
    const auto clearRun = [&](int x, int endRow, int length) {
      for (int y = endRow - length; y < endRow; ++y) ink[static_cast<size_t>(y) * width + x] = 0;
    };
    for (int y = 0; y <= height; ++y) {
      const uint8_t* row = y < height ? &ink[static_cast<size_t>(y) * width] : nullptr;
      for (int x = 0; x < width; ++x) {
        int& run = runs[static_cast<size_t>(x)];
        if (row && row[x]) {
          ++run;
          continue;
        }
        if (run > kTallestGlyph) clearRun(x, y, run);
        run = 0;
      }
    }
  }
  for (int y = 0; y < height; ++y) {
    const uint8_t* row = &ink[static_cast<size_t>(y) * width];
    uint8_t* cellRow = &cells[static_cast<size_t>(y / kCellHeight) * cellsAcross];
    for (int x = nextSet(row, 0, width); x < width; x = nextSet(row, x + 1, width)) cellRow[x / kCellWidth] = 1;
  }

  // Blobs as runs of cells per cell row, joined where runs of neighbouring rows overlap.
  struct Run {
    int row, from, to;
  };
  std::vector<Run> runs;
  std::vector<size_t> rowStart(static_cast<size_t>(cellsDown) + 1, 0);
  for (int cy = 0; cy < cellsDown; ++cy) {
    rowStart[cy] = runs.size();
    const uint8_t* cellRow = &cells[static_cast<size_t>(cy) * cellsAcross];
    int cx = 0;
    while (cx < cellsAcross) {
      if (!cellRow[cx]) {
        ++cx;
        continue;
      }
      int end = cx;
      for (;;) {
        int next = end + 1;
        while (next < cellsAcross && !cellRow[next] && next - end <= kWordGapCells + 1) ++next;
        if (next < cellsAcross && cellRow[next] && next - end <= kWordGapCells + 1) {
          end = next;
        } else {
          break;
        }
      }
      runs.push_back({cy, cx, end});
      cx = end + 1;
    }
  }
  rowStart[cellsDown] = runs.size();
  UnionFind groups(runs.size());
  for (int cy = 1; cy < cellsDown; ++cy) {
    size_t a = rowStart[cy - 1];
    for (size_t b = rowStart[cy]; b < rowStart[cy + 1]; ++b) {
      while (a < rowStart[cy] && runs[a].to < runs[b].from) ++a;
      for (size_t k = a; k < rowStart[cy] && runs[k].from <= runs[b].to; ++k) {
        groups.join(static_cast<uint32_t>(k), static_cast<uint32_t>(b));
      }
    }
  }
  struct Box {
    int x0 = 1 << 30, x1 = -1, y0 = 1 << 30, y1 = -1;
  };
  std::vector<Box> boxes(runs.size());
  for (size_t i = 0; i < runs.size(); ++i) {
    Box& b = boxes[groups.find(static_cast<uint32_t>(i))];
    b.x0 = std::min(b.x0, runs[i].from), b.x1 = std::max(b.x1, runs[i].to);
    b.y0 = std::min(b.y0, runs[i].row), b.y1 = std::max(b.y1, runs[i].row);
  }
  std::vector<Line> lines;
  for (size_t i = 0; i < boxes.size(); ++i) {
    const Box& b = boxes[i];
    if (b.x1 < 0) continue;
    const int lineHeight = (b.y1 - b.y0 + 1) * kCellHeight;
    const int lineWidth = (b.x1 - b.x0 + 1) * kCellWidth;
    if (lineHeight < 8 || lineHeight > 48 || lineWidth < 12 || lineWidth < lineHeight) continue;
    lines.push_back({b.x0 * kCellWidth, std::min(width - 1, (b.x1 + 1) * kCellWidth - 1), b.y0 * kCellHeight,
                     std::min(height - 1, (b.y1 + 1) * kCellHeight - 1)});
  }

  f.lineCount = static_cast<double>(lines.size());
  if (!lines.empty()) {
    std::vector<int> lefts, rights;
    std::vector<double> widths, heights;
    double area = 0;
    for (const Line& line : lines) {
      lefts.push_back(line.x0);
      rights.push_back(line.x1);
      widths.push_back(line.width());
      heights.push_back(line.height());
      area += static_cast<double>(line.width()) * line.height();
    }
    const double n = static_cast<double>(lines.size());
    f.textCoverage = area / static_cast<double>(pixels);
    f.widthVariation = coefficientOfVariation(widths);
    f.heightVariation = coefficientOfVariation(heights);
    f.meanWidthShare = std::accumulate(widths.begin(), widths.end(), 0.0) / n / width;
    const int leftEdge = modalValue(lefts, 6);
    std::vector<int> otherRights;
    int atLeft = 0;
    for (const Line& line : lines) {
      if (std::abs(line.x0 - leftEdge) <= 6) ++atLeft;
      else otherRights.push_back(line.x1);
    }
    f.leftAlignedShare = atLeft / n;
    if (!otherRights.empty()) {
      const int rightEdge = modalValue(otherRights, 6);
      const auto atRight = std::count_if(otherRights.begin(), otherRights.end(),
                                         [&](int x) { return std::abs(x - rightEdge) <= 6; });
      f.rightAlignedShare = atRight >= 2 ? static_cast<double>(atRight) / n : 0;
    }
    const std::vector<int> leftClusters = clusterSizes(lefts, 3);
    f.indentLevels = static_cast<double>(std::count_if(leftClusters.begin(), leftClusters.end(), [](int s) { return s >= 2; }));

    // Glyph starts and ink colours, over the lines' own bands.
    std::vector<int> onsets;
    int64_t inkPixels = 0, colouredInk = 0;
    std::array<int64_t, 6> hues{};
    const size_t step = std::max<size_t>(1, lines.size() / 60);  // enough lines for the pitch test
    for (size_t li = 0; li < lines.size(); ++li) {
      const Line& line = lines[li];
      const bool sampled = li % step == 0 && static_cast<int>(onsets.size()) < kMaxOnsets;
      bool previous = false;
      for (int x = line.x0; x <= line.x1; ++x) {
        bool column = false;
        for (int y = line.y0; y <= line.y1; ++y) {
          if (!ink[static_cast<size_t>(y) * width + x]) continue;
          column = true;
          ++inkPixels;
          const uint8_t* p = image.pixel(x, y);
          if (chromaOf(p) >= 60) {
            ++colouredInk;
            ++hues[hueSextant(p)];
          }
        }
        if (sampled && column && !previous) onsets.push_back(x);
        previous = column;
      }
    }
    if (inkPixels > 0) {
      f.inkColourShare = static_cast<double>(colouredInk) / static_cast<double>(inkPixels);
      f.inkHueCount = static_cast<double>(std::count_if(hues.begin(), hues.end(), [&](int64_t h) {
        return h * 100 >= inkPixels * 3;
      }));
    }
    f.monospaceRegularity = pitchRegularity(onsets);
  }

  return f;
}

}  // namespace orlume
