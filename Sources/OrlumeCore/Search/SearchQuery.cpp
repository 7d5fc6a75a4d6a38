#include "OrlumeCore/Search/SearchQuery.hpp"

#include <cmath>

namespace orlume {

std::optional<int64_t> SearchQuery::sinceDaysAgo(double days, int64_t nowNanos) {
  const double nowProduct = std::trunc(static_cast<double>(nowNanos));
  const double spanProduct = std::trunc(days * 86'400.0 * 1e9);
  const double bound = nowProduct - spanProduct;
  // 2^63 itself is not representable as int64; the largest double below it is.
  constexpr double kLimit = 9223372036854775807.0;
  if (!std::isfinite(bound) || bound >= kLimit || bound < -kLimit) return std::nullopt;
  return static_cast<int64_t>(nowProduct) - static_cast<int64_t>(spanProduct);
}

}  // namespace orlume
