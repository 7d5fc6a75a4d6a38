// Stand-in recording sources for tests. Like the real ones they take the segment's instant at
// start or roll, create the file ("mic-<ns>.caf" / "system-<ns>.caf", 32-bit float CAF) when
// the first buffer after that arrives, and keep reporting the last segment after stop. Tests
// play the sound server: deliver() hands over one buffer. Scripted failures: failing starts
// and listens, unhealthy spells, rolls that do nothing. Asked to (tellSoundLength), it also says
// how much sound each closed file holds, as the real sources do. Thread-safe.
#pragma once

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>

#include "OrlumeCore/Audio/AudioChannelSignal.hpp"
#include "OrlumeCore/Audio/AudioSilenceReporting.hpp"
#include "OrlumeCore/Audio/AudioSource.hpp"
#include "OrlumeCore/Audio/AudioSourceKind.hpp"
#include "OrlumeCore/Audio/SegmentSoundLengths.hpp"

struct sf_private_tag;

namespace orlume::testing {

class FakeAudioSource : public AudioSource, public AudioChannelSignal {
 public:
  using InstantClock = std::function<CaptureInstant()>;

  static constexpr float signalThreshold = 0.02f;

  FakeAudioSource(std::filesystem::path directory, AudioSourceKind kind, InstantClock now);
  ~FakeAudioSource() override;

  void start() override;
  void stop() override;
  bool isHealthy() override;
  std::optional<AudioSegmentInfo> currentSegment() const override;
  void roll() override;
  void listen() override;
  std::optional<int64_t> soundNanos(int64_t segmentId) const override;

  int64_t lastSignalAtNanos() const override;
  bool isCapturingNow() const override;

  // One buffer of `frames` frames of a constant `amplitude` on every channel. Ignored unless
  // recording or listening; while listening only the signal time moves.
  void deliver(int64_t frames, float amplitude, double sampleRate = 48'000, int channels = 1);

  // The next `count` starts (and listens) throw std::runtime_error(message).
  void failStarts(int count, std::string message);
  // The next `count` starts throw AudioDeviceMissing(message): no input to record.
  void failStartsForNoDevice(int count, std::string message);
  // The next `count` starts throw something that is no std::exception.
  void failStartsOddly(int count);
  // From now on the source hears the sound server's device news (deviceNews is a count, not
  // nothing); announceDevice() is one piece of it.
  void hearDeviceNews();
  void announceDevice();
  std::optional<uint64_t> deviceNews() const override;
  void failListens(int count, std::string message);
  void setHealthy(bool healthy);
  void setIgnoresRoll(bool ignores);
  void tellSoundLength(bool tells);

  bool isListening() const;
  int startCalls() const { return startCalls_; }
  int stopCalls() const { return stopCalls_; }
  int rollCalls() const { return rollCalls_; }
  int listenCalls() const { return listenCalls_; }
  int healthChecks() const { return healthChecks_; }

 protected:
  // Needs mu_.
  int64_t lastSignalAtLocked() const { return lastSignalAt_; }
  int64_t nowNanosLocked() const { return now_().wallclockNanos; }
  mutable std::mutex mu_;

 private:
  void closeFileLocked();
  void prepareSegmentLocked();

  const std::filesystem::path directory_;
  const AudioSourceKind kind_;
  const InstantClock now_;

  sf_private_tag* file_ = nullptr;               // guarded by mu_
  std::optional<AudioSegmentInfo> info_;      // guarded by mu_
  std::optional<CaptureInstant> pending_;     // guarded by mu_
  bool recording_ = false;                    // guarded by mu_
  bool listening_ = false;                    // guarded by mu_
  bool healthy_ = true;                       // guarded by mu_
  bool ignoresRoll_ = false;                  // guarded by mu_
  bool tellsSoundLength_ = false;             // guarded by mu_
  int64_t framesInFile_ = 0;                  // guarded by mu_
  SegmentSoundLengths closedLengths_;         // guarded by mu_
  int64_t lastSignalAt_ = 0;                  // guarded by mu_
  int failingStarts_ = 0;                     // guarded by mu_
  bool startsLackDevice_ = false;             // guarded by mu_; the failing starts throw AudioDeviceMissing
  bool startsFailOddly_ = false;              // guarded by mu_; the failing starts throw an int
  std::optional<uint64_t> deviceNews_;        // guarded by mu_
  int failingListens_ = 0;                    // guarded by mu_
  std::string startFailure_;                  // guarded by mu_
  std::string listenFailure_;                 // guarded by mu_

  std::atomic<int> startCalls_{0};
  std::atomic<int> stopCalls_{0};
  std::atomic<int> rollCalls_{0};
  std::atomic<int> listenCalls_{0};
  std::atomic<int> healthChecks_{0};
};

// The system-audio stand-in: also reports a silence verdict (set by the test) and the time
// since its last signal.
class FakeSystemAudioSource final : public FakeAudioSource, public AudioSilenceReporting {
 public:
  FakeSystemAudioSource(std::filesystem::path directory, InstantClock now)
      : FakeAudioSource(std::move(directory), AudioSourceKind::system, std::move(now)) {}

  AudioSilenceVerdict silenceVerdict() const override {
    std::lock_guard lock(mu_);
    return verdict_;
  }
  std::optional<int64_t> nanosSinceLastSignal() const override {
    std::lock_guard lock(mu_);
    if (lastSignalAtLocked() == 0) return std::nullopt;
    return nowNanosLocked() - lastSignalAtLocked();
  }
  void setVerdict(AudioSilenceVerdict verdict) {
    std::lock_guard lock(mu_);
    verdict_ = verdict;
  }
  std::optional<uint32_t> streamsPlaying() override {
    std::lock_guard lock(mu_);
    ++playingQuestions;
    return playing_;
  }
  void setStreamsPlaying(std::optional<uint32_t> playing) {
    std::lock_guard lock(mu_);
    playing_ = playing;
  }

  std::atomic<int> playingQuestions{0};

 private:
  AudioSilenceVerdict verdict_ = AudioSilenceVerdict::warming;  // guarded by mu_
  std::optional<uint32_t> playing_;                              // guarded by mu_; nothing: cannot tell
};

}  // namespace orlume::testing
