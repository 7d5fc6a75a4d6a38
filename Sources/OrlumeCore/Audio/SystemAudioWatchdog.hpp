// The silence diagnosis of the system-audio channel as a pure function of the source's state,
// so that the decision table can be checked without a sound server. Stateless.
#pragma once

#include <cstdint>

#include "OrlumeCore/Audio/AudioSilenceReporting.hpp"

namespace orlume {

class SystemAudioWatchdog {
 public:
  SystemAudioWatchdog() = delete;

  // Not running: notRunning. A stall (no buffer for stallThresholdNanos or more) is reported
  // by the source's health, so a stalled source reads receivingAudio once it had signal and
  // warming before. Otherwise: had signal — receivingAudio until signalLossNanos without any,
  // then signalLost; never had signal — warming for silenceGraceNanos after the start, then
  // silentNoSignal when the recording grant is there, probablySilent when it is not.
  static AudioSilenceVerdict verdict(bool intendRunning, bool everSawSignal, bool permissionGranted, int64_t nowNanos,
                                     int64_t lastBufferAt, int64_t lastSignalAt, int64_t startedAt,
                                     int64_t stallThresholdNanos, int64_t silenceGraceNanos,
                                     int64_t signalLossNanos) noexcept;
};

}  // namespace orlume
