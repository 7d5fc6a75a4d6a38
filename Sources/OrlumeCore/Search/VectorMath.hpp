// Vector helpers: unit length, so that the tables' Euclidean distance ranks by direction only,
// and the stored form of a vector: its 32-bit floats' raw bytes back to back, little-endian,
// with no header or count: what sqlite-vec's float-array columns take. Pure functions.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace orlume {

struct VectorMath {
  // The vector divided by its Euclidean length; unchanged when that length is not above zero
  // (a zero or empty vector, or a length that is not a number).
  static std::vector<float> normalized(std::span<const float> vector);
  // The sum of the products over the positions both have (the shorter length), in single
  // precision: the cosine similarity of two unit vectors.
  static float dot(std::span<const float> a, std::span<const float> b);
  // 4 × size bytes.
  static std::vector<uint8_t> blob(std::span<const float> vector);
};

}  // namespace orlume
