// The engine's audio supervisor: once a second it decides whether audio may be recorded,
// tells the audio engine, lets it do its periodic work, and reports a screen cycle that hung.
// Runs on its own thread and touches only immutable services, the privacy latch and the cycle
// liveness, so a hung cycle never holds it up.
#include <string>

#include "OrlumeCore/Capture/CaptureEngine.hpp"

namespace orlume {

std::optional<LivenessContract> CaptureEngine::audioCrossChannelContract() {
  if (!services_.audio) return std::nullopt;
  return services_.audio->crossChannelContract(crossChannelEnvelopeNanos, crossChannelVoiceWindowNanos);
}

void CaptureEngine::superviseAudioOnce() {
  const auto& audio = services_.audio;
  if (!audio) return;
  if (services_.isPaused()) {
    audio->switchOff(AudioOffReason::userPaused);
    return;
  }
  if (services_.isLocked()) {
    audio->switchOff(AudioOffReason::screenLocked);
  } else if (privacyLatch_.isExcluded()) {
    audio->switchOff(AudioOffReason::excluded);
  } else if (services_.idleSeconds() >= config_.idleThresholdSeconds &&
             !audio->hasRecentAudio(config_.audioIdleSignalWindowNanos)) {
    // An idle user may still be listening to something: recording goes on only while it plays.
    // Off for idleness alone, the sources keep listening without recording, so that sound
    // starting again (a call heard after a lull) can switch recording back on.
    audio->pauseForIdle();
  } else {
    audio->setCapturing(true);
  }
  audio->tick();
}

void CaptureEngine::checkCycleStall() {
  const int64_t now = services_.now();
  const auto elapsed = cycleLiveness_.claimStallReport(now, config_.cycleStallThresholdNanos);
  if (!elapsed) return;
  log("⚠️ capture: screen cycle STALLED " + std::to_string(*elapsed / 1'000'000'000) +
      "s — video/OCR wedged; audio unaffected (#100)");
}

void CaptureEngine::audioSuperviseLoop(std::stop_token stop) {
  if (!services_.audio) return;
  while (!stop.stop_requested()) {
    superviseAudioOnce();
    checkCycleStall();
    services_.sleep(config_.audioSuperviseInterval, stop);
  }
}

}  // namespace orlume
