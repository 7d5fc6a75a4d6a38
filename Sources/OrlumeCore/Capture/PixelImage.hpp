// An immutable 32-bit screen image: premultiplied BGRA bytes (blue, green, red, alpha in memory),
// rows from the top, with a row stride of at least 4 × width. Shared between threads freely once
// made; nothing changes it afterwards.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <vector>

namespace orlume {

class PixelImage {
 public:
  static constexpr size_t bytesPerPixel = 4;

  // Takes `bytes` as the image's pixels. Throws std::invalid_argument when a side is not
  // positive, the stride is below 4 × width, or the bytes cannot hold `height` rows.
  static std::shared_ptr<const PixelImage> make(int64_t width, int64_t height, size_t bytesPerRow,
                                                std::vector<uint8_t> bytes);
  // A tightly packed image of one colour.
  static std::shared_ptr<const PixelImage> filled(int64_t width, int64_t height, uint8_t blue,
                                                  uint8_t green, uint8_t red, uint8_t alpha = 255);

  // The pixel bytes of `image` when the caller holds its only reference (no other holder can
  // see it change), for a new image to be written into without fresh memory; empty otherwise.
  // `image` is null afterwards either way.
  static std::vector<uint8_t> reclaim(std::shared_ptr<const PixelImage>&& image) noexcept;

  int64_t width() const noexcept { return width_; }
  int64_t height() const noexcept { return height_; }
  size_t bytesPerRow() const noexcept { return bytesPerRow_; }
  // Bytes the image holds in memory (stride × height).
  size_t byteSize() const noexcept { return bytes_.size(); }

  std::span<const uint8_t> bytes() const noexcept { return bytes_; }
  // The first byte of row `y` (0 is the top row); y must lie in [0, height).
  const uint8_t* row(int64_t y) const noexcept { return bytes_.data() + static_cast<size_t>(y) * bytesPerRow_; }
  // The four bytes of the pixel at (x, y) from the top-left corner; both must lie inside.
  const uint8_t* pixel(int64_t x, int64_t y) const noexcept { return row(y) + static_cast<size_t>(x) * bytesPerPixel; }

 private:
  PixelImage(int64_t width, int64_t height, size_t bytesPerRow, std::vector<uint8_t> bytes)
      : width_(width), height_(height), bytesPerRow_(bytesPerRow), bytes_(std::move(bytes)) {}

  int64_t width_;
  int64_t height_;
  size_t bytesPerRow_;
  std::vector<uint8_t> bytes_;
};

}  // namespace orlume
