#include "orlume/AppCore/FlowPlacement.hpp"

#include <algorithm>

namespace orlume::app {

FlowPlacement::Size FlowPlacement::fit(const std::vector<Size>& items, std::optional<double> width, double spacing) {
  double x = 0, y = 0, rowHeight = 0;
  for (const Size& item : items) {
    if (width && x > 0 && x + item.width > *width) {
      y += rowHeight + spacing;
      x = 0;
      rowHeight = 0;
    }
    rowHeight = std::max(rowHeight, item.height);
    x += item.width + spacing;
  }
  return {width ? *width : x, y + rowHeight};
}

std::vector<FlowPlacement::Point> FlowPlacement::place(const std::vector<Size>& items, double left, double top,
                                                       double right, double spacing) {
  std::vector<Point> points;
  points.reserve(items.size());
  double x = left, y = top, rowHeight = 0;
  for (const Size& item : items) {
    if (x + item.width > right && x > left) {
      x = left;
      y += rowHeight + spacing;
      rowHeight = 0;
    }
    points.push_back({x, y});
    rowHeight = std::max(rowHeight, item.height);
    x += item.width + spacing;
  }
  return points;
}

}  // namespace orlume::app
