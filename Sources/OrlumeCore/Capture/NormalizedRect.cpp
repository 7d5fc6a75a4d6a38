#include "OrlumeCore/Capture/NormalizedRect.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace orlume {

NormalizedRect NormalizedRect::null() {
  constexpr double inf = std::numeric_limits<double>::infinity();
  return {inf, inf, 0, 0};
}

bool NormalizedRect::isNull() const noexcept { return std::isinf(x) || std::isinf(y); }

bool NormalizedRect::isEmpty() const noexcept { return isNull() || width == 0 || height == 0; }

double NormalizedRect::minX() const noexcept { return width < 0 ? x + width : x; }
double NormalizedRect::maxX() const noexcept { return width < 0 ? x : x + width; }
double NormalizedRect::minY() const noexcept { return height < 0 ? y + height : y; }
double NormalizedRect::maxY() const noexcept { return height < 0 ? y : y + height; }

NormalizedRect NormalizedRect::intersection(const NormalizedRect& other) const noexcept {
  if (isNull() || other.isNull()) return null();
  const double left = std::max(minX(), other.minX());
  const double right = std::min(maxX(), other.maxX());
  const double bottom = std::max(minY(), other.minY());
  const double top = std::min(maxY(), other.maxY());
  // Written so that a NaN side also gives null: nothing is known to overlap.
  if (!(left <= right) || !(bottom <= top)) return null();
  return {left, bottom, right - left, top - bottom};
}

NormalizedRect NormalizedRect::unionWith(const NormalizedRect& other) const noexcept {
  if (isNull()) return other;
  if (other.isNull()) return *this;
  const double left = std::min(minX(), other.minX());
  const double bottom = std::min(minY(), other.minY());
  return {left, bottom, std::max(maxX(), other.maxX()) - left, std::max(maxY(), other.maxY()) - bottom};
}

}  // namespace orlume
