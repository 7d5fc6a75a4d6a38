// One recording source (microphone, system audio): the seam between the audio engine and the
// sound server. Its state is shared with the sound server's delivery thread behind the
// source's own small lock, so every method may be called from any thread; none of them may
// wait on the engine. Copying is not allowed.
#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>

#include "OrlumeCore/Audio/AudioSegmentInfo.hpp"

namespace orlume {

// What start() throws when the sound server offers no device to record (no input plugged in,
// only the monitor of an output): the retry then also ends with the server's next news of its
// devices (AudioSource::deviceNews), not only with the back-off.
class AudioDeviceMissing : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

class AudioSource {
 public:
  AudioSource() = default;
  virtual ~AudioSource() = default;
  AudioSource(const AudioSource&) = delete;
  AudioSource& operator=(const AudioSource&) = delete;

  // Begins recording into a new segment; called again while recording, listening or after a
  // failure it starts from scratch. Throws (std::exception) when the source cannot record; the
  // error's what() is recorded as the reason.
  virtual void start() = 0;
  // Stops recording or listening and closes the file being written. Must not throw.
  virtual void stop() = 0;
  // True while the source records normally; false once it stalled or stopped on its own.
  virtual bool isHealthy() = 0;
  // The segment being written now, or the last one opened; nothing before the first file.
  // Cheap: one locked read.
  virtual std::optional<AudioSegmentInfo> currentSegment() const = 0;
  // Closes the current file; the next audio begins a new segment. Nothing by default.
  virtual void roll() {}
  // How much sound the closed file of segment `segmentId` holds, in nanoseconds at its sample
  // rate: what a row's length must say, whatever time passed while it was open (a source whose
  // device went away stops writing long before the segment is finished). Nothing while that
  // file is open, for a segment the source no longer remembers, and by default.
  virtual std::optional<int64_t> soundNanos(int64_t segmentId) const {
    (void)segmentId;
    return std::nullopt;
  }
  // Receives audio and keeps its signal readings current without writing any file, so that
  // sound can switch recording back on while the user is idle; start() then records, stop()
  // ends it. Throws like start(). Nothing by default: such a source stays deaf while idle.
  virtual void listen() {}
  // How many times the sound server has said that a device appeared, changed or went, or that
  // its default changed; a count that moved since a failure means that a start may now find
  // what it lacked. Nothing when the source cannot hear such news (and by default): its
  // retries wait out the back-off alone. Cheap; any thread.
  virtual std::optional<uint64_t> deviceNews() const { return std::nullopt; }
};

}  // namespace orlume
