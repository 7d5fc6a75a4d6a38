// The audio recorder (system audio and microphone) as screen capture drives it: switched on and
// off once a second by the capture engine's audio supervisor and ticked for its periodic work.
// Implementations serialise their own calls, so any thread may call; no operation fails.
#pragma once

#include <cstdint>
#include <optional>

#include "OrlumeCore/Observability/LivenessContract.hpp"

namespace orlume {

// Why recording goes off, for the line that says so.
enum class AudioOffReason {
  userPaused,    // the user paused capture
  screenLocked,  // the screen is locked
  excluded,      // a password field or an excluded application is in front
  stopping,      // the capture engine stops (the daemon is stopping)
};

// "you paused capture", "the screen is locked", ...: the reason in a few words.
const char* words(AudioOffReason reason);

class AudioCaptureEngine {
 public:
  AudioCaptureEngine() = default;
  virtual ~AudioCaptureEngine() = default;
  AudioCaptureEngine(const AudioCaptureEngine&) = delete;
  AudioCaptureEngine& operator=(const AudioCaptureEngine&) = delete;

  // Nothing at all when `capturing` equals isCapturing(), so it may be repeated every second.
  // Otherwise records the value, logs the change and starts every source, or stops every
  // source and finalises its open segment.
  virtual void setCapturing(bool capturing) = 0;

  // Recording off because the user is idle and nothing was heard lately: like
  // setCapturing(false), but the sources may keep listening (without writing files) so that
  // hasRecentAudio can notice sound starting again.
  virtual void pauseForIdle() { setCapturing(false); }

  // Recording off for `reason`: as setCapturing(false), with the reason in its line.
  virtual void switchOff(AudioOffReason) { setCapturing(false); }

  // Periodic work while capturing (restarting unhealthy sources, adopting and rolling
  // segments, finishing the segment of a source that went, silence checks); nothing while not
  // capturing.
  virtual void tick() = 0;

  // Whether a source that reports silence (in the daemon only system audio; never the
  // microphone) had signal within the last `withinNanos`; false when no such source exists.
  virtual bool hasRecentAudio(int64_t withinNanos) = 0;

  // With both a microphone and a system-audio source that report channel signal: the
  // cross-channel liveness contract over those two, with the given envelope and voice window.
  // Nothing otherwise.
  virtual std::optional<LivenessContract> crossChannelContract(int64_t envelopeNanos, int64_t voiceWindowNanos) = 0;

  // The last value given to setCapturing; false at construction.
  virtual bool isCapturing() const = 0;

  // Finalises the open segments: switchOff(AudioOffReason::stopping).
  void shutdown() { switchOff(AudioOffReason::stopping); }
};

}  // namespace orlume
