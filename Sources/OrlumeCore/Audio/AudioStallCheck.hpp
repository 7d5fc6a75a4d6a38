// When a recording stream that still counts as open has stopped delivering. A stream that has
// kept up with real time for as long as the stall threshold is settled: from then on a gap of
// the threshold without a buffer is a stall. Before that, a pause is what a start looks like
// (a Bluetooth headset switching its profile, a suspended output waking, a sound server whose
// timer hands over its first seconds late and in one block): such a stream stalls only after
// the start grace without a buffer, so that a slow start is not cut into a fraction of a
// second and a restart. Pure arithmetic on the times it is given; not thread-safe (its owner's
// lock guards it).
#pragma once

#include <cstdint>

namespace orlume {

class AudioStallCheck {
 public:
  // `stallThresholdNanos`: the longest gap of a settled stream; `startGraceNanos`: the longest
  // gap before that (taken as the threshold when smaller). Counts as started at time 0.
  AudioStallCheck(int64_t stallThresholdNanos, int64_t startGraceNanos) noexcept;

  // A stream began at `nowNanos`: nothing delivered yet.
  void started(int64_t nowNanos) noexcept;
  // A buffer of `frames` frames at `sampleRate` (the stream's one rate) arrived at `nowNanos`.
  void delivered(int64_t nowNanos, int64_t frames, double sampleRate) noexcept;
  // Whether the gap since the last buffer (or the start) is too long for the stream's stage.
  bool isStalled(int64_t nowNanos) const noexcept;
  // Whether the stream has delivered as much sound as the stall threshold since it started.
  bool isSettled() const noexcept;

 private:
  int64_t stallThresholdNanos_;
  int64_t startGraceNanos_;
  int64_t lastDeliveryAt_;
  int64_t framesSinceStart_;
  double sampleRate_;  // of the last buffer; 0 before the first
};

}  // namespace orlume
