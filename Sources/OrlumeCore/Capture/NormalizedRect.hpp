// A rectangle of doubles with the lower-left origin of normalised image coordinates (0 to 1 on
// both axes), or in pixels where a caller says so. A plain value. A rectangle with negative
// sides means the same area as its standardised form; the null rectangle (infinite origin) is
// what an intersection of disjoint rectangles gives.
#pragma once

namespace orlume {

struct NormalizedRect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;

  static NormalizedRect null();
  static NormalizedRect unit() { return {0, 0, 1, 1}; }

  bool isNull() const noexcept;
  // Null, or with a zero side.
  bool isEmpty() const noexcept;
  double minX() const noexcept;
  double maxX() const noexcept;
  double minY() const noexcept;
  double maxY() const noexcept;
  double midY() const noexcept { return (minY() + maxY()) / 2; }
  double absWidth() const noexcept { return width < 0 ? -width : width; }
  double absHeight() const noexcept { return height < 0 ? -height : height; }

  // The common area (edges that only touch give a rectangle with a zero side); null when the
  // two do not meet or either is null. Along an axis on which one lies inside the other, the
  // inner one's own size is kept, so no rounding creeps into an unclipped side.
  NormalizedRect intersection(const NormalizedRect& other) const noexcept;
  // Whether the intersection is not null: rectangles that touch intersect.
  bool intersects(const NormalizedRect& other) const noexcept { return !intersection(other).isNull(); }
  // The smallest rectangle holding both; a null operand is ignored.
  NormalizedRect unionWith(const NormalizedRect& other) const noexcept;

  bool operator==(const NormalizedRect&) const = default;
};

}  // namespace orlume
