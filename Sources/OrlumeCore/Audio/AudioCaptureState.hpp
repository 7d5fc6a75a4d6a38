// Where an audio capture controller stands: stopped, running, recovering after the given
// number of consecutive failures (a restart is scheduled), or failed with a reason. A plain
// value; equal when the case and its payload are equal.
#pragma once

#include <cstdint>
#include <string>

namespace orlume {

class AudioCaptureState {
 public:
  enum class Kind { stopped, running, recovering, failed };

  static AudioCaptureState stopped() { return AudioCaptureState(Kind::stopped, 0, {}); }
  static AudioCaptureState running() { return AudioCaptureState(Kind::running, 0, {}); }
  static AudioCaptureState recovering(int64_t attempt) { return AudioCaptureState(Kind::recovering, attempt, {}); }
  static AudioCaptureState failed(std::string reason) {
    return AudioCaptureState(Kind::failed, 0, std::move(reason));
  }

  Kind kind() const noexcept { return kind_; }
  int64_t attempt() const noexcept { return attempt_; }        // recovering only, else 0
  const std::string& reason() const noexcept { return reason_; }  // failed only, else empty

  bool operator==(const AudioCaptureState&) const = default;

 private:
  AudioCaptureState(Kind kind, int64_t attempt, std::string reason)
      : kind_(kind), attempt_(attempt), reason_(std::move(reason)) {}

  Kind kind_;
  int64_t attempt_;
  std::string reason_;
};

}  // namespace orlume
