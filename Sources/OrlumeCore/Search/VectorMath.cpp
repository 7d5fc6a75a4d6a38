#include "OrlumeCore/Search/VectorMath.hpp"

#include <bit>
#include <cstring>

namespace orlume {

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
