// Where the recall panel sits and how tall it is: it keeps its top edge while it grows and
// shrinks with its content, within fixed bounds, and appears centred a little above the middle
// of the screen. Coordinates have their origin at the top left, y growing downwards. Pure.
#pragma once

#include <optional>

namespace orlume::app {

struct PanelRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  bool operator==(const PanelRect&) const = default;
};

struct RecallPanelGeometry {
  static constexpr int minimumHeight = 96;
  static constexpr int maximumHeight = 640;
  static constexpr int initialWidth = 620;
  static constexpr int initialHeight = 120;
  static constexpr int cornerRadius = 16;

  // The nearest whole height (halves away from zero), clamped to the bounds.
  static int contentHeight(double requested);
  // The frame for a requested content height, keeping x, width and the top edge; nothing when
  // the height would not change.
  static std::optional<PanelRect> resized(const PanelRect& current, double requested);
  // Centred horizontally in the screen's available area, and 12 % of its height above centre.
  static PanelRect presented(const PanelRect& current, const PanelRect& available);
};

}  // namespace orlume::app
