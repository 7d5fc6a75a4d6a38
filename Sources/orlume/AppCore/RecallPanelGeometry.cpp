#include "orlume/AppCore/RecallPanelGeometry.hpp"

#include <algorithm>
#include <cmath>

namespace orlume::app {

int RecallPanelGeometry::contentHeight(double requested) {
  if (std::isnan(requested)) return minimumHeight;
  const double rounded = std::round(std::clamp(requested, -1e6, 1e6));
  return std::clamp(static_cast<int>(rounded), minimumHeight, maximumHeight);
}

std::optional<PanelRect> RecallPanelGeometry::resized(const PanelRect& current, double requested) {
  const int height = contentHeight(requested);
  if (height == current.height) return std::nullopt;
  return PanelRect{current.x, current.y, current.width, height};
}

PanelRect RecallPanelGeometry::presented(const PanelRect& current, const PanelRect& available) {
  const double midX = available.x + available.width / 2.0;
  const double midY = available.y + available.height / 2.0;
  const int x = static_cast<int>(std::lround(midX - current.width / 2.0));
  const int y = static_cast<int>(std::lround(midY - current.height / 2.0 - 0.12 * available.height));
  return PanelRect{x, y, current.width, current.height};
}

}  // namespace orlume::app
