// An audio engine for tests: records every call and answers hasRecentAudio with what the test
// set. Thread-safe (the capture engine's supervisor calls it from its own thread).
#pragma once

#include <atomic>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "OrlumeCore/Audio/AudioCaptureEngine.hpp"

namespace orlume::testing {

class RecordingAudioEngine final : public AudioCaptureEngine {
 public:
  void setCapturing(bool capturing) override {
    std::lock_guard lock(mu_);
    setCalls_.push_back(capturing);
    capturing_ = capturing;
  }
  void pauseForIdle() override {
    ++idlePauses;
    setCapturing(false);
  }
  void switchOff(AudioOffReason reason) override {
    {
      std::lock_guard lock(mu_);
      offReasons_.push_back(reason);
    }
    setCapturing(false);
  }
  void tick() override { ++ticks; }
  bool hasRecentAudio(int64_t withinNanos) override {
    std::lock_guard lock(mu_);
    recentAudioWindows_.push_back(withinNanos);
    return recentAudio;
  }
  std::optional<LivenessContract> crossChannelContract(int64_t envelopeNanos, int64_t voiceWindowNanos) override {
    std::lock_guard lock(mu_);
    contractRequests_.emplace_back(envelopeNanos, voiceWindowNanos);
    return contract;
  }
  bool isCapturing() const override {
    std::lock_guard lock(mu_);
    return capturing_;
  }

  std::vector<std::pair<int64_t, int64_t>> contractRequests() const {
    std::lock_guard lock(mu_);
    return contractRequests_;
  }
  std::vector<bool> setCalls() const {
    std::lock_guard lock(mu_);
    return setCalls_;
  }
  std::vector<AudioOffReason> offReasons() const {
    std::lock_guard lock(mu_);
    return offReasons_;
  }
  std::vector<int64_t> recentAudioWindows() const {
    std::lock_guard lock(mu_);
    return recentAudioWindows_;
  }
  void clear() {
    std::lock_guard lock(mu_);
    setCalls_.clear();
    offReasons_.clear();
    recentAudioWindows_.clear();
    ticks = 0;
    idlePauses = 0;
  }

  std::atomic<bool> recentAudio{false};
  std::atomic<int> ticks{0};
  std::atomic<int> idlePauses{0};
  std::optional<LivenessContract> contract;  // set before the engine runs

 private:
  mutable std::mutex mu_;
  bool capturing_ = false;                   // guarded by mu_
  std::vector<bool> setCalls_;               // guarded by mu_
  std::vector<AudioOffReason> offReasons_;   // guarded by mu_
  std::vector<int64_t> recentAudioWindows_;  // guarded by mu_
  std::vector<std::pair<int64_t, int64_t>> contractRequests_;  // guarded by mu_
};

}  // namespace orlume::testing
