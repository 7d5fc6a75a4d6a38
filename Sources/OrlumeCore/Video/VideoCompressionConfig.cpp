#include "OrlumeCore/Video/VideoCompressionConfig.hpp"

#include <cmath>

namespace orlume {

int VideoCompressionConfig::quantizer(double quality) noexcept {
  const double q = std::isnan(quality) ? 0.0 : std::fmin(std::fmax(quality, 0.0), 1.0);
  return static_cast<int>(std::lround(51.0 - 40.0 * q));
}

}  // namespace orlume
