#include "OrlumeCore/Audio/AudioStallCheck.hpp"

#include <algorithm>

namespace orlume {

AudioStallCheck::AudioStallCheck(int64_t stallThresholdNanos, int64_t startGraceNanos) noexcept
    : stallThresholdNanos_(stallThresholdNanos), startGraceNanos_(std::max(startGraceNanos, stallThresholdNanos)) {
  started(0);
}

void AudioStallCheck::started(int64_t nowNanos) noexcept {
  lastDeliveryAt_ = nowNanos;
  framesSinceStart_ = 0;
  sampleRate_ = 0;
}

void AudioStallCheck::delivered(int64_t nowNanos, int64_t frames, double sampleRate) noexcept {
  lastDeliveryAt_ = nowNanos;
  framesSinceStart_ += frames;
  sampleRate_ = sampleRate;
}

bool AudioStallCheck::isSettled() const noexcept {
  // Whole frames against the threshold's length at the stream's rate: one frame short is short.
  return sampleRate_ > 0 &&
         static_cast<double>(framesSinceStart_) >= static_cast<double>(stallThresholdNanos_) * sampleRate_ / 1e9;
}

bool AudioStallCheck::isStalled(int64_t nowNanos) const noexcept {
  return nowNanos - lastDeliveryAt_ >= (isSettled() ? stallThresholdNanos_ : startGraceNanos_);
}

}  // namespace orlume
