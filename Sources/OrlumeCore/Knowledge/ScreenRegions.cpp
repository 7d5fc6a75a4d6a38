#include "OrlumeCore/Knowledge/ScreenRegions.hpp"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace orlume {

namespace {

using Area = ScreenRegions::Area;

constexpr int kStep = 24;             // a tone step this large, pixel to pixel, is an edge
constexpr double kSeamShare = 0.95;   // of the rows (or columns) a seam runs along
constexpr int64_t kGutter = 6;        // seams this close are one gutter (both sides of a border)
constexpr size_t kMostSeams = 3;      // more gutters one way are a grid's rules, not windows
constexpr int64_t kThin = 48;         // a strip thinner than this holds no content of its own
constexpr int kFlat = 6;              // tones this close to a plain piece's tone are that tone
constexpr double kPlainShare = 0.97;  // of a piece's pixels, for it to be plain
constexpr int kOffDesktop = 12;       // tones this far from the desktop's are a window's
constexpr double kRingShare = 0.9;    // of the border ring, in the desktop's tone
constexpr double kWindowAt = 0.8;     // a window covers at most this share of the piece it stands on
constexpr double kStraight = 0.85;    // of each side of a window's frame, off the desktop's tone
constexpr int64_t kLargestOrdinaryWidth = 2560;  // larger frames are drawn at twice the density
constexpr int64_t kLargestOrdinaryHeight = 1600;
constexpr size_t kMostRegions = 16;

class Cutter {
 public:
  explicit Cutter(const PixelImage& image)
      : width_(image.width()), height_(image.height()), luma_(static_cast<size_t>(width_ * height_)) {
    // Thresholds are in pixels of a screen of ordinary density.
    density_ = image.width() > kLargestOrdinaryWidth || image.height() > kLargestOrdinaryHeight ? 2 : 1;
    for (int64_t y = 0; y < height_; ++y) {
      const uint8_t* p = image.row(y);
      uint8_t* out = &luma_[static_cast<size_t>(y * width_)];
      for (int64_t x = 0; x < width_; ++x, p += PixelImage::bytesPerPixel) {
        out[x] = static_cast<uint8_t>((p[2] * 77 + p[1] * 150 + p[0] * 29) >> 8);
      }
    }
  }

  void split(const Area& area, std::vector<Area>& out, int depth = 0) {
    if (out.size() >= kMostRegions || depth > 12) {
      out.push_back(area);
      return;
    }
    for (const bool across : {false, true}) {
      if (std::optional<std::vector<Area>> pieces = cut(area, across)) {
        for (const Area& piece : *pieces) split(piece, out, depth + 1);
        return;
      }
    }
    if (const std::optional<Area> window = windowOnDesktop(area)) {
      split(*window, out, depth + 1);
      return;
    }
    out.push_back(area);
  }

 private:
  int lumaAt(int64_t x, int64_t y) const { return luma_[static_cast<size_t>(y * width_ + x)]; }
  int64_t thin() const { return kThin * density_; }

  // The pieces of `area` between the gutters of its seams: down the area (`across` false, a
  // vertical seam parting left from right) or across it. Nothing when the area has no seam that
  // way, or too many, or a plain piece of some size would be cut off.
  std::optional<std::vector<Area>> cut(const Area& area, bool across) const {
    const int64_t length = across ? area.height : area.width;  // positions a seam may take
    const int64_t extent = across ? area.width : area.height;  // what a seam runs along
    if (length < 2 * thin() || extent < thin()) return std::nullopt;
    std::vector<int64_t> steps(static_cast<size_t>(length), 0);
    int64_t samples = 0;
    for (int64_t along = 0; along < extent; along += 2, ++samples) {
      for (int64_t at = 1; at < length; ++at) {
        const int64_t x = across ? area.left + along : area.left + at;
        const int64_t y = across ? area.top + at : area.top + along;
        const int before = across ? lumaAt(x, y - 1) : lumaAt(x - 1, y);
        if (std::abs(lumaAt(x, y) - before) >= kStep) ++steps[static_cast<size_t>(at)];
      }
    }
    std::vector<std::pair<int64_t, int64_t>> gutters;  // first and last seam of each
    for (int64_t at = 1; at < length; ++at) {
      if (static_cast<double>(steps[static_cast<size_t>(at)]) < kSeamShare * static_cast<double>(samples)) continue;
      if (!gutters.empty() && at - gutters.back().second <= kGutter * density_) {
        gutters.back().second = at;
      } else {
        gutters.emplace_back(at, at);
      }
    }
    if (gutters.empty() || gutters.size() > kMostSeams) return std::nullopt;
    std::vector<Area> pieces;
    int64_t from = 0;
    gutters.emplace_back(length, length);
    for (const auto& [first, last] : gutters) {
      const int64_t size = first - from;
      if (size >= thin()) {
        const Area piece = across ? Area{area.left, area.top + from, area.width, size}
                                  : Area{area.left + from, area.top, size, area.height};
        if (plain(piece)) return std::nullopt;
        pieces.push_back(piece);
      }
      from = last;
    }
    if (pieces.empty() || (pieces.size() == 1 && pieces.front() == area)) return std::nullopt;
    return pieces;
  }

  // Nearly all of its pixels (every other row and column) within kFlat of one tone.
  bool plain(const Area& area) const {
    std::array<int64_t, 256> counts{};
    int64_t samples = 0;
    for (int64_t y = area.top; y < area.top + area.height; y += 2) {
      for (int64_t x = area.left; x < area.left + area.width; x += 2, ++samples) ++counts[lumaAt(x, y)];
    }
    const int mode = static_cast<int>(std::max_element(counts.begin(), counts.end()) - counts.begin());
    int64_t near = 0;
    for (int tone = std::max(0, mode - kFlat); tone <= std::min(255, mode + kFlat); ++tone) near += counts[tone];
    return static_cast<double>(near) >= kPlainShare * static_cast<double>(samples);
  }

  // A window standing on a plain desktop inside `area`: the area's rim is nearly all one tone,
  // and what differs from it is a rectangle, clearly smaller than the area, whose four sides are
  // straight edges off that tone.
  std::optional<Area> windowOnDesktop(const Area& area) const {
    if (area.width < 2 * thin() || area.height < 2 * thin()) return std::nullopt;
    const int64_t right = area.left + area.width - 1, bottom = area.top + area.height - 1;
    std::array<int64_t, 256> counts{};
    int64_t rim = 0;
    for (int64_t x = area.left; x <= right; ++x, rim += 2) ++counts[lumaAt(x, area.top)], ++counts[lumaAt(x, bottom)];
    for (int64_t y = area.top; y <= bottom; ++y, rim += 2) ++counts[lumaAt(area.left, y)], ++counts[lumaAt(right, y)];
    const int desktop = static_cast<int>(std::max_element(counts.begin(), counts.end()) - counts.begin());
    int64_t near = 0;
    for (int tone = std::max(0, desktop - kFlat); tone <= std::min(255, desktop + kFlat); ++tone) near += counts[tone];
    if (static_cast<double>(near) < kRingShare * static_cast<double>(rim)) return std::nullopt;
    const auto off = [&](int64_t x, int64_t y) { return std::abs(lumaAt(x, y) - desktop) > kOffDesktop; };
    Area box{width_, height_, 0, 0};
    int64_t boxRight = -1, boxBottom = -1;
    for (int64_t y = area.top; y <= bottom; ++y) {
      for (int64_t x = area.left; x <= right; ++x) {
        if (!off(x, y)) continue;
        box.left = std::min(box.left, x), box.top = std::min(box.top, y);
        boxRight = std::max(boxRight, x), boxBottom = std::max(boxBottom, y);
      }
    }
    if (boxRight < 0) return std::nullopt;
    box.width = boxRight - box.left + 1;
    box.height = boxBottom - box.top + 1;
    if (box.width < 2 * thin() || box.height < 2 * thin() ||
        static_cast<double>(box.width * box.height) > kWindowAt * static_cast<double>(area.width * area.height)) {
      return std::nullopt;
    }
    const auto straight = [&](int64_t x0, int64_t y0, int64_t dx, int64_t dy, int64_t count) {
      int64_t offCount = 0;
      for (int64_t i = 0; i < count; ++i) offCount += off(x0 + i * dx, y0 + i * dy);
      return static_cast<double>(offCount) >= kStraight * static_cast<double>(count);
    };
    if (!straight(box.left, box.top, 0, 1, box.height) || !straight(boxRight, box.top, 0, 1, box.height) ||
        !straight(box.left, box.top, 1, 0, box.width) || !straight(box.left, boxBottom, 1, 0, box.width)) {
      return std::nullopt;
    }
    return box;
  }

  int64_t width_;
  int64_t height_;
  int64_t density_ = 1;
  std::vector<uint8_t> luma_;
};

}  // namespace

std::vector<ScreenRegions::Area> ScreenRegions::of(const PixelImage& image) {
  const Area whole{0, 0, image.width(), image.height()};
  std::vector<Area> regions;
  Cutter(image).split(whole, regions);
  if (regions.empty()) regions.push_back(whole);
  return regions;
}

std::shared_ptr<const PixelImage> ScreenRegions::crop(const PixelImage& image, const Area& area) {
  const size_t rowBytes = static_cast<size_t>(area.width) * PixelImage::bytesPerPixel;
  std::vector<uint8_t> bytes(rowBytes * static_cast<size_t>(area.height));
  for (int64_t y = 0; y < area.height; ++y) {
    std::memcpy(&bytes[static_cast<size_t>(y) * rowBytes], image.pixel(area.left, area.top + y), rowBytes);
  }
  return PixelImage::make(area.width, area.height, rowBytes, std::move(bytes));
}

}  // namespace orlume
