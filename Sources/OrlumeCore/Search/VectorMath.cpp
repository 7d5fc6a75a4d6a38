#include "OrlumeCore/Search/VectorMath.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

namespace orlume {

std::vector<float> VectorMath::normalized(std::span<const float> vector) {
  double sum = 0;
  for (const float value : vector) sum += static_cast<double>(value) * value;
  const double length = std::sqrt(sum);
  std::vector<float> result(vector.begin(), vector.end());
  if (!(length > 0)) return result;  // also false for NaN
  for (float& value : result) value = static_cast<float>(value / length);
  return result;
}

float VectorMath::dot(std::span<const float> a, std::span<const float> b) {
  float sum = 0;
  const size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) sum += a[i] * b[i];
  return sum;
}

std::vector<uint8_t> VectorMath::blob(std::span<const float> vector) {
  std::vector<uint8_t> bytes;
  bytes.reserve(vector.size() * 4);
  for (const float value : vector) {
    const auto bits = std::bit_cast<uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<uint8_t>(bits >> shift));
  }
  return bytes;
}

}  // namespace orlume
