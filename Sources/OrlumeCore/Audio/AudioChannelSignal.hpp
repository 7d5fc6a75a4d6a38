// The signal readings a recording source offers the cross-channel liveness contract. Both
// methods are cheap locked reads, callable from any thread.
#pragma once

#include <cstdint>

namespace orlume {

class AudioChannelSignal {
 public:
  AudioChannelSignal() = default;
  virtual ~AudioChannelSignal() = default;
  AudioChannelSignal(const AudioChannelSignal&) = delete;
  AudioChannelSignal& operator=(const AudioChannelSignal&) = delete;

  // Wall-clock nanoseconds of the last buffer that carried signal; 0 when there was none.
  virtual int64_t lastSignalAtNanos() const = 0;
  // Whether the source is recording now.
  virtual bool isCapturingNow() const = 0;
};

}  // namespace orlume
