#include "OrlumeCore/Capture/ContentGrid.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace orlume {

namespace {

constexpr int64_t pixelsPerCell = ContentGrid::cellSide * ContentGrid::cellSide;
constexpr uint64_t evenBytes = 0x00FF00FF00FF00FFull;

// The sum of the 16 bytes of four pixels, eight at a time in 16-bit lanes (at most 4 × 255 per
// lane, so no lane overflows), then the four lanes added by one multiplication.
uint32_t sumOfFourPixels(const uint8_t* p) {
  uint64_t a, b;
  std::memcpy(&a, p, sizeof a);
  std::memcpy(&b, p + 8, sizeof b);
  const uint64_t lanes = (a & evenBytes) + ((a >> 8) & evenBytes) + (b & evenBytes) + ((b >> 8) & evenBytes);
  return static_cast<uint32_t>((lanes * 0x0001000100010001ull) >> 48);
}

}  // namespace

ContentGrid ContentGrid::sized(int64_t width, int64_t height) {
  ContentGrid grid;
  grid.width = width;
  grid.height = height;
  grid.columns = (width + cellSide - 1) / cellSide;
  grid.rows = (height + cellSide - 1) / cellSide;
  grid.cells.assign(static_cast<size_t>(grid.columns * grid.rows), 0);
  return grid;
}

void ContentGrid::addRow(int64_t y, const uint8_t* row) {
  uint16_t* out = cells.data() + static_cast<size_t>((y / cellSide) * columns);
  const int64_t wholeColumns = width / cellSide;
  const uint8_t* p = row;
  for (int64_t c = 0; c < wholeColumns; ++c, p += cellSide * PixelImage::bytesPerPixel) {
    out[c] = static_cast<uint16_t>(out[c] + sumOfFourPixels(p));
  }
  uint32_t rest = 0;
  for (const uint8_t* end = row + width * PixelImage::bytesPerPixel; p < end; ++p) rest += *p;
  if (wholeColumns < columns) out[wholeColumns] = static_cast<uint16_t>(out[wholeColumns] + rest);
}

void ContentGrid::finish() {
  const int64_t lastHeight = height - (rows - 1) * cellSide;
  const int64_t lastWidth = width - (columns - 1) * cellSide;
  if (lastHeight == cellSide && lastWidth == cellSide) return;
  for (int64_t r = 0; r < rows; ++r) {
    for (int64_t c = 0; c < columns; ++c) {
      const int64_t pixels = (c + 1 < columns ? cellSide : lastWidth) * (r + 1 < rows ? cellSide : lastHeight);
      if (pixels == pixelsPerCell) continue;
      uint16_t& cell = cells[static_cast<size_t>(r * columns + c)];
      cell = static_cast<uint16_t>(int64_t{cell} * pixelsPerCell / pixels);
    }
  }
}

ContentGrid ContentGrid::of(const PixelImage& image) {
  ContentGrid grid = sized(image.width(), image.height());
  for (int64_t y = 0; y < image.height(); ++y) grid.addRow(y, image.row(y));
  grid.finish();
  return grid;
}

bool ContentGrid::hasChangedCell(const ContentGrid& earlier) const {
  if (cells.empty() || earlier.cells.empty()) return false;
  if (width != earlier.width || height != earlier.height || cells.size() != earlier.cells.size()) return true;
  for (size_t i = 0; i < cells.size(); ++i) {
    if (std::abs(int64_t{cells[i]} - int64_t{earlier.cells[i]}) > sumTolerance) return true;
  }
  return false;
}

bool ContentGrid::hasTextSizedChange(const ContentGrid& earlier) const {
  if (cells.empty() || earlier.cells.empty()) return false;
  if (width != earlier.width || height != earlier.height || cells.size() != earlier.cells.size()) return true;
  for (int64_t r = 0; r < rows; ++r) {
    const uint16_t* now = cells.data() + static_cast<size_t>(r * columns);
    const uint16_t* before = earlier.cells.data() + static_cast<size_t>(r * columns);
    int64_t first = -1;  // the stretch's first changed cell
    int64_t last = -1;   // and its last
    for (int64_t c = 0; c < columns; ++c) {
      if (std::abs(int64_t{now[c]} - int64_t{before[c]}) <= sumTolerance) continue;
      if (first < 0 || c - last - 1 > bridgedGapCells) first = c;
      last = c;
      if (last - first + 1 >= minChangedCells) return true;
    }
  }
  return false;
}

}  // namespace orlume
