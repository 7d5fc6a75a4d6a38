// Voice activity from loudness alone: a file holds voice when its loudest stretch (one
// 16,384-frame block of one channel, measured on at most 4,096 evenly spaced samples) reaches
// the threshold. Reads the file through FFmpeg at its own rate and channels. Immutable; any
// thread.
#pragma once

#include "OrlumeCore/Speech/VoiceActivityDetector.hpp"

namespace orlume {

class EnergyVAD final : public VoiceActivityDetector {
 public:
  static constexpr int blockFrames = 16384;
  static constexpr int samplesPerBlock = 4096;

  explicit EnergyVAD(float thresholdDb) : thresholdDb_(thresholdDb) {}

  // False for digital silence, for a file that cannot be opened as audio and for one without
  // frames; a read error part-way ends reading and what was read so far decides. A level equal
  // to the threshold counts as voice.
  bool hasVoice(const std::filesystem::path& fileURL) override;

  float thresholdDb() const noexcept { return thresholdDb_; }

 private:
  const float thresholdDb_;  // decibels relative to full scale
};

}  // namespace orlume
