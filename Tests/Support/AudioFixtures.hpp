// Audio files for tests: segment files written the way the recorders write them (32-bit float
// CAF), and any audio file decoded back to measure its length and level. Not thread-safe per
// call's objects; separate calls may run on separate threads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <vector>

namespace orlume::testing {

// A sine of `frequencyHz` at `amplitude` (full scale 1.0), the same on every channel, written as
// a recorder's CAF segment. Throws std::runtime_error when it cannot be written.
void writeToneSegment(const std::filesystem::path& file, double seconds, double frequencyHz, double amplitude,
                      uint32_t sampleRate = 48000, int channels = 2);

struct DecodedAudio {
  int sampleRate = 0;
  int channels = 0;
  std::vector<float> firstChannel;  // every decoded sample of the first channel, in order

  double seconds() const { return sampleRate > 0 ? static_cast<double>(firstChannel.size()) / sampleRate : 0; }
  // Root-mean-square level in dB full scale over [fromSeconds, toSeconds).
  double rmsDecibels(double fromSeconds, double toSeconds) const;
};

// Decodes the first audio stream with FFmpeg, with the container's edit lists applied (encoder
// priming dropped). Throws std::runtime_error when the file cannot be decoded.
DecodedAudio decodeAudio(const std::filesystem::path& file);

}  // namespace orlume::testing
