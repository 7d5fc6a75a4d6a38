// The stored form of a vector: its 32-bit floats' raw bytes back to back, little-endian, with no
// header or count: what sqlite-vec's float-array columns take. Pure functions.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace orlume {

struct VectorMath {
  // 4 × size bytes.
  static std::vector<uint8_t> blob(std::span<const float> vector);
};

}  // namespace orlume
