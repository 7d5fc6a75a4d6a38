#include "OrlumeCore/Capture/PerceptualHash.hpp"

#include <cmath>
#include <cstdlib>
#include <limits>
#include <new>

namespace orlume {

namespace {

// Columns (or rows) of the source that feed thumbnail cell `cell`: when shrinking the ranges
// partition the source, when enlarging each cell takes its nearest source pixel.
struct Span {
  int64_t begin;
  int64_t end;
};

Span sourceSpan(int64_t cell, int64_t cells, int64_t sourceSize) {
  int64_t begin = cell * sourceSize / cells;
  int64_t end = (cell + 1) * sourceSize / cells;
  if (end <= begin) end = begin + 1;
  if (begin >= sourceSize) begin = sourceSize - 1, end = sourceSize;
  return {begin, end};
}

// Rec. 601 luma of a premultiplied colour, 0 to 255.
uint8_t luma(uint64_t r, uint64_t g, uint64_t b, uint64_t count) {
  const uint64_t weighted = 299 * r + 587 * g + 114 * b;  // over 1000 × count
  return static_cast<uint8_t>((weighted + 500 * count) / (1000 * count));
}

uint8_t roundedMean(uint64_t sum, uint64_t count) { return static_cast<uint8_t>((sum + count / 2) / count); }

}  // namespace

std::optional<FrameSignature> PerceptualHash::compute(const PixelImage& image, int64_t side) {
  if (side < 1 || side > 4096) return std::nullopt;
  const int64_t width = image.width();
  const int64_t height = image.height();

  FrameSignature signature;
  signature.side = side;
  try {
    signature.gray.assign(static_cast<size_t>(side * side), 0);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }

  std::vector<Span> columns(static_cast<size_t>(side));
  for (int64_t c = 0; c < side; ++c) columns[static_cast<size_t>(c)] = sourceSpan(c, side, width);
  const bool partitions = width >= side && height >= side;
  ContentGrid grid;
  try {
    grid = partitions ? ContentGrid::sized(width, height) : ContentGrid::of(image);
  } catch (const std::bad_alloc&) {
    return std::nullopt;
  }

  // Channel sums per cell, kept separately so that the grey value and the average colour come
  // from one pass over the pixels.
  std::vector<uint64_t> sumB(static_cast<size_t>(side)), sumG(sumB.size()), sumR(sumB.size());
  uint64_t totalB = 0, totalG = 0, totalR = 0;
  for (int64_t r = 0; r < side; ++r) {
    const Span rows = sourceSpan(r, side, height);
    std::fill(sumB.begin(), sumB.end(), 0);
    std::fill(sumG.begin(), sumG.end(), 0);
    std::fill(sumR.begin(), sumR.end(), 0);
    for (int64_t y = rows.begin; y < rows.end; ++y) {
      const uint8_t* row = image.row(y);
      // The content grid reads the row while it is in the cache (shrinking, rows come once each).
      if (partitions) grid.addRow(y, row);
      for (int64_t c = 0; c < side; ++c) {
        const Span span = columns[static_cast<size_t>(c)];
        uint64_t b = 0, g = 0, red = 0;
        for (const uint8_t* p = row + span.begin * 4, *end = row + span.end * 4; p < end; p += 4) {
          b += p[0];
          g += p[1];
          red += p[2];
        }
        sumB[static_cast<size_t>(c)] += b;
        sumG[static_cast<size_t>(c)] += g;
        sumR[static_cast<size_t>(c)] += red;
      }
    }
    const auto rowCount = static_cast<uint64_t>(rows.end - rows.begin);
    for (int64_t c = 0; c < side; ++c) {
      const auto i = static_cast<size_t>(c);
      const uint64_t count = rowCount * static_cast<uint64_t>(columns[i].end - columns[i].begin);
      signature.gray[static_cast<size_t>(r * side + c)] = luma(sumR[i], sumG[i], sumB[i], count);
      totalB += sumB[i];
      totalG += sumG[i];
      totalR += sumR[i];
    }
  }

  if (!partitions) {
    // Enlarged thumbnails read some pixels more than once: average the image itself instead.
    totalB = totalG = totalR = 0;
    for (int64_t y = 0; y < height; ++y) {
      const uint8_t* row = image.row(y);
      for (int64_t x = 0; x < width; ++x) {
        totalB += row[x * 4];
        totalG += row[x * 4 + 1];
        totalR += row[x * 4 + 2];
      }
    }
  }
  const auto pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  signature.avgR = roundedMean(totalR, pixels);
  signature.avgG = roundedMean(totalG, pixels);
  signature.avgB = roundedMean(totalB, pixels);
  if (partitions) grid.finish();
  signature.content = std::move(grid);
  return signature;
}

std::vector<bool> PerceptualHash::aHashBits(const std::vector<uint8_t>& grayscale) {
  if (grayscale.empty()) return {};
  uint64_t sum = 0;
  for (const uint8_t value : grayscale) sum += value;
  const uint64_t mean = sum / grayscale.size();
  std::vector<bool> bits(grayscale.size());
  for (size_t i = 0; i < grayscale.size(); ++i) bits[i] = grayscale[i] > mean;
  return bits;
}

int64_t PerceptualHash::dedupThreshold(int64_t side, double fraction) {
  const double scaled = std::round(static_cast<double>(side * side) * fraction);  // halves away from zero
  if (!(scaled >= 2)) return 1;
  if (scaled >= static_cast<double>(std::numeric_limits<int64_t>::max())) return std::numeric_limits<int64_t>::max();
  return static_cast<int64_t>(scaled);
}

int64_t FrameSignature::structuralDistance(const FrameSignature& other) const {
  if (side != other.side) return std::numeric_limits<int64_t>::max();
  if (other.gray.empty() || other.gray.size() != gray.size()) return std::numeric_limits<int64_t>::max();
  const std::vector<bool> mine = PerceptualHash::aHashBits(gray);
  const std::vector<bool> theirs = PerceptualHash::aHashBits(other.gray);
  int64_t differing = 0;
  for (size_t i = 0; i < mine.size(); ++i) differing += mine[i] != theirs[i] ? 1 : 0;
  return differing;
}

int64_t FrameSignature::colorDelta(const FrameSignature& other) const {
  return std::abs(int64_t{avgR} - other.avgR) + std::abs(int64_t{avgG} - other.avgG) +
         std::abs(int64_t{avgB} - other.avgB);
}

bool FrameSignature::isNearlyIdentical(const FrameSignature& other, std::optional<int64_t> structuralThreshold,
                                       int64_t colorThreshold) const {
  const int64_t threshold =
      structuralThreshold.value_or(PerceptualHash::dedupThreshold(side, PerceptualHash::defaultDedupFraction));
  return structuralDistance(other) <= threshold && colorDelta(other) <= colorThreshold;
}

bool FrameSignature::isStillFrom(const FrameSignature& earlier) const {
  return side == earlier.side && gray == earlier.gray && colorDelta(earlier) == 0 &&
         !content.hasChangedCell(earlier.content);
}

bool FrameSignature::isDuplicateOf(const FrameSignature& earlier, std::optional<int64_t> structuralThreshold,
                                   int64_t colorThreshold) const {
  return isNearlyIdentical(earlier, structuralThreshold, colorThreshold) &&
         !content.hasTextSizedChange(earlier.content);
}

}  // namespace orlume
