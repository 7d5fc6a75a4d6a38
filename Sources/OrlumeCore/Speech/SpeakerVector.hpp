// Voiceprint arithmetic and the byte form in which the speaker table keeps voiceprints:
// little-endian 32-bit floats back to back, no header. Pure functions; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace orlume::SpeakerVector {

// Empty bytes for an empty vector.
std::vector<uint8_t> encode(std::span<const float> vector);
// The whole floats of `bytes`; 1 to 3 trailing bytes are ignored, fewer than 4 give nothing.
std::vector<float> decode(std::span<const uint8_t> bytes);

// Divided by its length; an empty vector, a zero vector or one whose length is not a number
// comes back unchanged.
std::vector<float> normalize(std::vector<float> vector);

// The cosine of the angle between a and b; 0 when a is empty, the lengths differ or either is
// a zero vector.
float cosine(std::span<const float> a, std::span<const float> b);

// The unit-length mean direction of the non-empty vectors; nothing when there are none or
// their lengths differ. Opposite vectors give a zero vector, which is a result.
std::optional<std::vector<float>> centroid(const std::vector<std::vector<float>>& vectors);

// The running mean of `existing` (standing for `count` vectors) and `added` (standing for
// `addCount`), normalised; `added` unchanged when the lengths differ or nothing is counted.
std::vector<float> merge(std::span<const float> existing, int64_t count, std::span<const float> added,
                         int64_t addCount);

}  // namespace orlume::SpeakerVector
