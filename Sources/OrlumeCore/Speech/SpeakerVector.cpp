#include "OrlumeCore/Speech/SpeakerVector.hpp"

#include <bit>
#include <cmath>
#include <cstring>

#include "OrlumeCore/Search/VectorMath.hpp"

namespace orlume::SpeakerVector {

namespace {

float squaredLength(std::span<const float> v) {
  float sum = 0.0f;
  for (const float x : v) sum += x * x;
  return sum;
}

}  // namespace

// The same byte form as the stored search vectors.
std::vector<uint8_t> encode(std::span<const float> vector) { return VectorMath::blob(vector); }

std::vector<float> decode(std::span<const uint8_t> bytes) {
  std::vector<float> vector;
  vector.reserve(bytes.size() / 4);
  for (size_t i = 0; i + 4 <= bytes.size(); i += 4) {
    const uint32_t bits = uint32_t(bytes[i]) | uint32_t(bytes[i + 1]) << 8 | uint32_t(bytes[i + 2]) << 16 |
                          uint32_t(bytes[i + 3]) << 24;
    vector.push_back(std::bit_cast<float>(bits));
  }
  return vector;
}

std::vector<float> normalize(std::vector<float> vector) {
  if (vector.empty()) return vector;
  const float length = std::sqrt(squaredLength(vector));
  if (!(length > 0.0f)) return vector;
  for (float& x : vector) x /= length;
  return vector;
}

float cosine(std::span<const float> a, std::span<const float> b) {
  if (a.empty() || a.size() != b.size()) return 0.0f;
  float dot = 0.0f;
  for (size_t i = 0; i < a.size(); ++i) dot += a[i] * b[i];
  const float d = std::sqrt(squaredLength(a)) * std::sqrt(squaredLength(b));
  return d > 0.0f ? dot / d : 0.0f;
}

std::optional<std::vector<float>> centroid(const std::vector<std::vector<float>>& vectors) {
  std::optional<std::vector<float>> sum;
  for (const auto& v : vectors) {
    if (v.empty()) continue;
    if (!sum) {
      sum.emplace(v.size(), 0.0f);
    } else if (v.size() != sum->size()) {
      return std::nullopt;
    }
    const std::vector<float> unit = normalize(v);
    for (size_t i = 0; i < unit.size(); ++i) (*sum)[i] += unit[i];
  }
  if (!sum) return std::nullopt;
  return normalize(std::move(*sum));
}

std::vector<float> merge(std::span<const float> existing, int64_t count, std::span<const float> added,
                         int64_t addCount) {
  if (existing.size() != added.size() || count + addCount < 1) return {added.begin(), added.end()};
  const float c = static_cast<float>(count);
  const float a = static_cast<float>(addCount);
  std::vector<float> mean(added.size());
  for (size_t i = 0; i < mean.size(); ++i) mean[i] = (existing[i] * c + added[i] * a) / (c + a);
  return normalize(std::move(mean));
}

}  // namespace orlume::SpeakerVector
