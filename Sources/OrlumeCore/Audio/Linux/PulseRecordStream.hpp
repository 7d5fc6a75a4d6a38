// One recording stream of 32-bit float samples from a named source of the sound server. Its
// data arrive on the connection's loop thread: the server hands over fragments, which reach
// the handler cut into deliveries of at most the format's delivery size; the handler must
// return quickly and must not call into the connection. Thread-safe; destroying the stream
// guarantees that no handler call runs or follows.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "OrlumeCore/Audio/Linux/PulseConnection.hpp"

struct pa_stream;

namespace orlume {

class PulseRecordStream {
 public:
  // Interleaved samples: `frames` frames of the stream's channel count. Loop thread.
  using OnData = std::function<void(const float* samples, int64_t frames)>;

  struct Format {
    uint32_t sampleRate = 0;
    uint8_t channels = 0;
    uint32_t fragmentFrames = 4096;  // the size of the pieces the server is asked to hand over
    // The most frames one handler call receives (0: a whole fragment). Each fragment wakes the
    // loop thread, so a fragment several deliveries long keeps the handler's buffer size while
    // the thread wakes a fraction as often.
    uint32_t deliveryFrames = 0;
  };

  // Calls `deliver` with consecutive pieces of `frames` interleaved frames, each at most
  // `deliveryFrames` long (all of them at once when that is 0), in order.
  static void forEachDelivery(const float* samples, int64_t frames, uint8_t channels, uint32_t deliveryFrames,
                              const OnData& deliver);

  // Connects a stream called `name` to `sourceName` and waits until it records. The stream is
  // never moved to another source: it fails when its source goes away. Throws PulseError
  // (streamCreateFailed, streamStartFailed, noSoundServer).
  PulseRecordStream(std::shared_ptr<PulseConnection> connection, const std::string& name,
                    const std::string& sourceName, Format format, OnData onData);
  // Never from the loop thread.
  ~PulseRecordStream();
  PulseRecordStream(const PulseRecordStream&) = delete;
  PulseRecordStream& operator=(const PulseRecordStream&) = delete;

  // False once the stream failed or was ended by the server (its source or the server gone).
  bool isRecording() const noexcept { return recording_.load(); }
  const Format& format() const noexcept { return format_; }

 private:
  static void onState(pa_stream* stream, void* userdata);
  static void onRead(pa_stream* stream, size_t bytes, void* userdata);
  void closeLocked();

  const std::shared_ptr<PulseConnection> connection_;
  const Format format_;
  const OnData onData_;
  pa_stream* stream_ = nullptr;  // guarded by the connection's loop lock
  std::atomic<bool> recording_{false};
};

}  // namespace orlume
