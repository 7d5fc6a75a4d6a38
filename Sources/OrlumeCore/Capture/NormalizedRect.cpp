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

namespace {

struct AxisSpan {
  double origin;
  double length;
  bool isNull;
};

AxisSpan intersectAxis(double aMin, double aLength, double bMin, double bLength) {
  const double aMax = aMin + aLength, bMax = bMin + bLength;
  if (aMin >= bMin && aMax <= bMax) return {aMin, aLength, false};
  if (bMin >= aMin && bMax <= aMax) return {bMin, bLength, false};
  const double low = std::max(aMin, bMin), high = std::min(aMax, bMax);
  // Written so that a NaN side also gives null: nothing is known to overlap.
  if (!(low <= high)) return {0, 0, true};
  return {low, high - low, false};
}

}  // namespace

NormalizedRect NormalizedRect::intersection(const NormalizedRect& other) const noexcept {
  if (isNull() || other.isNull()) return null();
  const AxisSpan h = intersectAxis(minX(), absWidth(), other.minX(), other.absWidth());
  const AxisSpan v = intersectAxis(minY(), absHeight(), other.minY(), other.absHeight());
  if (h.isNull || v.isNull) return null();
  return {h.origin, v.origin, h.length, v.length};
}

NormalizedRect NormalizedRect::unionWith(const NormalizedRect& other) const noexcept {
  if (isNull()) return other;
  if (other.isNull()) return *this;
  const double left = std::min(minX(), other.minX());
  const double bottom = std::min(minY(), other.minY());
  return {left, bottom, std::max(maxX(), other.maxX()) - left, std::max(maxY(), other.maxY()) - bottom};
}

}  // namespace orlume
