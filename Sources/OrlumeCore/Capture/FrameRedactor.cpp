#include "OrlumeCore/Capture/FrameRedactor.hpp"

#include <array>
#include <cmath>
#include <cstring>
#include <new>

namespace orlume {

namespace {

constexpr int64_t kBlockRows = 4;

// Source rows (or columns) that feed sample `cell` of `cells`: a partition when shrinking, the
// nearest source line when enlarging.
std::pair<int64_t, int64_t> sourceSpan(int64_t cell, int64_t cells, int64_t sourceSize) {
  int64_t begin = cell * sourceSize / cells;
  int64_t end = (cell + 1) * sourceSize / cells;
  if (end <= begin) end = begin + 1;
  if (begin >= sourceSize) begin = sourceSize - 1, end = sourceSize;
  return {begin, end};
}

bool hasNaN(const NormalizedRect& r) {
  return std::isnan(r.x) || std::isnan(r.y) || std::isnan(r.width) || std::isnan(r.height);
}

// Pixelates the pixel rectangle (left, top, w, h; top-left origin) of `out`, reading `in`.
void pixelate(const PixelImage& in, std::vector<uint8_t>& out, size_t outStride, int64_t left, int64_t top, int64_t w,
              int64_t h) {
  const int64_t columns = std::max<int64_t>(1, std::llround(4.0 * static_cast<double>(w) / static_cast<double>(h)));
  std::vector<std::array<uint8_t, 4>> samples(static_cast<size_t>(columns * kBlockRows));
  for (int64_t r = 0; r < kBlockRows; ++r) {
    const auto [y0, y1] = sourceSpan(r, kBlockRows, h);
    for (int64_t c = 0; c < columns; ++c) {
      const auto [x0, x1] = sourceSpan(c, columns, w);
      std::array<uint64_t, 4> sum{};
      for (int64_t y = y0; y < y1; ++y) {
        for (int64_t x = x0; x < x1; ++x) {
          const uint8_t* p = in.pixel(left + x, top + y);
          for (size_t k = 0; k < 4; ++k) sum[k] += p[k];
        }
      }
      const auto count = static_cast<uint64_t>((y1 - y0) * (x1 - x0));
      auto& sample = samples[static_cast<size_t>(r * columns + c)];
      for (size_t k = 0; k < 4; ++k) sample[k] = static_cast<uint8_t>((sum[k] + count / 2) / count);
    }
  }
  for (int64_t y = 0; y < h; ++y) {
    const int64_t r = y * kBlockRows / h;
    uint8_t* row = out.data() + static_cast<size_t>(top + y) * outStride + static_cast<size_t>(left) * 4;
    for (int64_t x = 0; x < w; ++x) {
      const auto& sample = samples[static_cast<size_t>(r * columns + x * columns / w)];
      std::memcpy(row + x * 4, sample.data(), 4);
    }
  }
}

}  // namespace

std::shared_ptr<const PixelImage> FrameRedactor::redact(const std::shared_ptr<const PixelImage>& image,
                                                        const std::vector<NormalizedRect>& regions) {
  if (!image) return nullptr;
  if (regions.empty()) return image;
  for (const NormalizedRect& region : regions) {
    if (hasNaN(region)) return nullptr;
  }

  const int64_t W = image->width();
  const int64_t H = image->height();
  try {
    const size_t stride = static_cast<size_t>(W) * PixelImage::bytesPerPixel;
    std::vector<uint8_t> out(stride * static_cast<size_t>(H));
    for (int64_t y = 0; y < H; ++y) std::memcpy(out.data() + static_cast<size_t>(y) * stride, image->row(y), stride);

    for (const NormalizedRect& region : regions) {
      const NormalizedRect clipped = region.intersection(NormalizedRect::unit());
      if (clipped.isEmpty()) continue;
      // Width and height come from the region's size, not from its far edges.
      const int64_t x = static_cast<int64_t>(std::floor(clipped.minX() * static_cast<double>(W)));
      const int64_t y = static_cast<int64_t>(std::floor(clipped.minY() * static_cast<double>(H)));
      const int64_t w = static_cast<int64_t>(std::ceil(clipped.absWidth() * static_cast<double>(W)));
      const int64_t h = static_cast<int64_t>(std::ceil(clipped.absHeight() * static_cast<double>(H)));
      const int64_t x0 = std::max<int64_t>(x, 0), x1 = std::min<int64_t>(x + w, W);
      const int64_t y0 = std::max<int64_t>(y, 0), y1 = std::min<int64_t>(y + h, H);
      if (x1 - x0 < 1 || y1 - y0 < 1) continue;
      // Lower-left origin to the image's top-left rows.
      pixelate(*image, out, stride, x0, H - y1, x1 - x0, y1 - y0);
    }
    return PixelImage::make(W, H, stride, std::move(out));
  } catch (const std::bad_alloc&) {
    return nullptr;
  } catch (const std::length_error&) {
    return nullptr;
  }
}

}  // namespace orlume
