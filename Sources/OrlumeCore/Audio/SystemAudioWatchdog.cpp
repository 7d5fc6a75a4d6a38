#include "OrlumeCore/Audio/SystemAudioWatchdog.hpp"

namespace orlume {

AudioSilenceVerdict SystemAudioWatchdog::verdict(bool intendRunning, bool everSawSignal, bool permissionGranted,
                                                 int64_t nowNanos, int64_t lastBufferAt, int64_t lastSignalAt,
                                                 int64_t startedAt, int64_t stallThresholdNanos,
                                                 int64_t silenceGraceNanos, int64_t signalLossNanos) noexcept {
  if (!intendRunning) return AudioSilenceVerdict::notRunning;
  const bool stalled = nowNanos - lastBufferAt >= stallThresholdNanos;
  if (everSawSignal) {
    if (stalled || nowNanos - lastSignalAt < signalLossNanos) return AudioSilenceVerdict::receivingAudio;
    return AudioSilenceVerdict::signalLost;
  }
  if (stalled || nowNanos - startedAt < silenceGraceNanos) return AudioSilenceVerdict::warming;
  return permissionGranted ? AudioSilenceVerdict::silentNoSignal : AudioSilenceVerdict::probablySilent;
}

}  // namespace orlume
