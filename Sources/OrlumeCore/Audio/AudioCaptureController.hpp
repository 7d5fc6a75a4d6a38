// Owns one audio source: starts and stops it, checks its health once per supervision tick and
// restarts it after a failure with exponential back-off (0.5 s doubling to 30 s by default),
// reporting every transition through the gap sink; a restart that fails as the one before it did
// (no microphone, for hours) changes nothing and is not reported again. A wait after a failure
// that may be the device's (the server offered no input, or the source stopped on its own) also
// ends with the sound server's next news of its devices (AudioSource::deviceNews): a headset
// plugged back in is recorded on the next tick, not after a back-off grown while it was away.
// Other failures (a stream that would not start, no sound server) wait out the back-off. Thread-safe: operations run one at a time;
// state() may be read at any moment.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "OrlumeCore/Audio/AudioCaptureState.hpp"
#include "OrlumeCore/Audio/AudioGapSink.hpp"
#include "OrlumeCore/Audio/AudioSource.hpp"
#include "OrlumeCore/Storage/CaptureClock.hpp"

namespace orlume {

class AudioCaptureController {
 public:
  struct Config {
    int64_t backoffBase = 500'000'000;    // delay after the first failure, nanoseconds
    int64_t backoffCap = 30'000'000'000;  // longest delay

    static Config defaults() { return Config{}; }
  };

  // Wall-clock nanoseconds; the default is the capture clock's.
  using Clock = std::function<int64_t()>;

  AudioCaptureController(std::shared_ptr<AudioSource> source, std::shared_ptr<AudioGapSink> sink,
                         Config config = Config::defaults(), Clock now = CaptureClock::wallclockNanosNow);
  AudioCaptureController(const AudioCaptureController&) = delete;
  AudioCaptureController& operator=(const AudioCaptureController&) = delete;

  AudioCaptureState state() const;
  int64_t failureStreak() const;
  // Wall-clock nanoseconds before which no restart is tried; meaningful while recovering.
  int64_t nextAttemptAt() const;

  // Starts the source unless it is running. A failure never reaches the caller: it becomes an
  // "audio_failed" report and a timed retry.
  void start();
  // One supervision step: a running source that turned unhealthy is scheduled for restart; a
  // recovering one is restarted once its back-off has passed, or, after a failure that may be
  // the device's, once the source heard news of the devices since. Stopped and failed controllers
  // are left alone. Returns the state after the step.
  AudioCaptureState superviseTick();
  // Stops the source in every state (also when already stopped) and reports it.
  void stop();

  // backoffBase * 2^(streak-1), capped at backoffCap; a streak of 0 or less counts as 1, and
  // a product past the cap or past 64 bits is the cap.
  int64_t backoff(int64_t forStreak) const noexcept;

 private:
  // Common failure path. Needs operationMu_. `error`: the source's failure, for a start that
  // failed; the report is left out when it is the one reported last.
  void scheduleRetry(CaptureStateEvent::Kind kind, const std::string& reason,
                     const std::optional<std::string>& error = std::nullopt);
  // Whether the source's device news moved since a failure that waits for it. Needs operationMu_.
  bool deviceNewsArrived() const;

  const std::shared_ptr<AudioSource> source_;
  const std::shared_ptr<AudioGapSink> sink_;
  const Config config_;
  const Clock now_;

  std::mutex operationMu_;  // held for a whole operation, source calls included
  mutable std::mutex stateMu_;  // short reads and writes of the fields below
  AudioCaptureState state_ = AudioCaptureState::stopped();  // guarded by stateMu_
  int64_t failureStreak_ = 0;                               // guarded by stateMu_
  int64_t nextAttemptAt_ = 0;                               // guarded by stateMu_
  // The start failure last reported, until the source runs or stops. Needs operationMu_.
  std::optional<std::string> failureReported_;
  // The source's device news read before its last successful start, and before the failure
  // being waited out when that failure may be the device's (nothing otherwise). Need operationMu_.
  std::optional<uint64_t> newsAtStart_;
  std::optional<uint64_t> newsAtFailure_;
};

}  // namespace orlume
