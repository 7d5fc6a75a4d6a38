// A whole audio file held as mono samples, so that the level of any time window in it can be
// measured without reading it again (the speech adapter measures every recognised segment).
// Costs four bytes per frame of the file. An immutable value; any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <vector>

namespace orlume {

class AudioEnergyProbe {
 public:
  static constexpr int blockFrames = 65536;
  // The level of silence and of an empty window.
  static constexpr float silenceDb = -160.0f;

  AudioEnergyProbe(double sampleRate, std::vector<float> samples)
      : sampleRate_(sampleRate), samples_(std::move(samples)) {}

  // The file read through FFmpeg at its own rate, each frame the mean of its channels. Nothing
  // when the file cannot be opened as audio, its first read fails or it yields no frame; a
  // read error later on keeps what was read. Never throws.
  static std::optional<AudioEnergyProbe> load(const std::filesystem::path& fileURL);

  // The level in dBFS of the window from `startSec` to `endSec`, measured on at most about
  // 4,096 evenly spaced samples of it; never below -160, which is also the level of a window
  // outside the file, of zero length or of digital silence.
  float dbFS(double startSec, double endSec) const;

  // The root mean square of samples[0], samples[stride], ... below `count`, with stride
  // count / 4,096 (at least 1): an even sample of a long stretch, every sample of a short one.
  static double stridedRms(const float* samples, int64_t count);

  double sampleRate() const noexcept { return sampleRate_; }
  const std::vector<float>& samples() const noexcept { return samples_; }

 private:
  double sampleRate_;           // frames per second of the file
  std::vector<float> samples_;  // the whole file, mixed down to mono
};

}  // namespace orlume
