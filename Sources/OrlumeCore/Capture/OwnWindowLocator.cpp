#include "OrlumeCore/Capture/OwnWindowLocator.hpp"

#include <algorithm>

namespace orlume {

std::vector<ScreenRect> OwnWindowLocator::uncoveredParts(const ScreenRect& window, const std::vector<ScreenRect>& above) {
  std::vector<ScreenRect> parts;
  if (window.width > 0 && window.height > 0) parts.push_back(window);
  for (const ScreenRect& cover : above) {
    if (cover.width <= 0 || cover.height <= 0) continue;
    std::vector<ScreenRect> left;
    for (const ScreenRect& part : parts) {
      const int64_t top = std::max(part.y, cover.y);
      const int64_t bottom = std::min(part.y + part.height, cover.y + cover.height);
      const int64_t leftEdge = std::max(part.x, cover.x);
      const int64_t rightEdge = std::min(part.x + part.width, cover.x + cover.width);
      if (top >= bottom || leftEdge >= rightEdge) {
        left.push_back(part);
        continue;
      }
      // What lies above, below, left of and right of the covered band stays.
      if (part.y < top) left.push_back({part.x, part.y, part.width, top - part.y});
      if (bottom < part.y + part.height) left.push_back({part.x, bottom, part.width, part.y + part.height - bottom});
      if (part.x < leftEdge) left.push_back({part.x, top, leftEdge - part.x, bottom - top});
      if (rightEdge < part.x + part.width) left.push_back({rightEdge, top, part.x + part.width - rightEdge, bottom - top});
    }
    parts = std::move(left);
    if (parts.empty()) break;
  }
  return parts;
}

}  // namespace orlume
