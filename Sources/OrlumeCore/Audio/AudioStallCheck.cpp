#include "OrlumeCore/Audio/AudioStallCheck.hpp"

#include <algorithm>

namespace orlume {

AudioStallCheck::AudioStallCheck(int64_t stallThresholdNanos, int64_t startGraceNanos) noexcept
    : stallThresholdNanos_(stallThresholdNanos), startGraceNanos_(std::max(startGraceNanos, stallThresholdNanos)) {}

void AudioStallCheck::started(int64_t nowNanos) noexcept {
  lastDeliveryAt_ = nowNanos;
  soundSinceStartNanos_ = 0;
}

void AudioStallCheck::delivered(int64_t nowNanos, int64_t frames, double sampleRate) noexcept {
  lastDeliveryAt_ = nowNanos;
  if (frames > 0 && sampleRate > 0) soundSinceStartNanos_ += static_cast<double>(frames) * 1e9 / sampleRate;
}

bool AudioStallCheck::isSettled() const noexcept {
  return soundSinceStartNanos_ >= static_cast<double>(stallThresholdNanos_);
}

bool AudioStallCheck::isStalled(int64_t nowNanos) const noexcept {
  return nowNanos - lastDeliveryAt_ >= (isSettled() ? stallThresholdNanos_ : startGraceNanos_);
}

}  // namespace orlume
