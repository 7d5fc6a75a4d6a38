// The silence diagnosis of a source that can tell a silent channel from a quiet one (system
// audio). Both methods are cheap locked reads, callable from any thread.
#pragma once

#include <cstdint>
#include <optional>

namespace orlume {

enum class AudioSilenceVerdict {
  notRunning,
  warming,
  receivingAudio,
  probablySilent,  // buffers flow but never carried signal: most likely no recording grant
  silentNoSignal,
  signalLost,  // had signal, now flows silent: playback stopped, or the capture wedged
};

class AudioSilenceReporting {
 public:
  AudioSilenceReporting() = default;
  virtual ~AudioSilenceReporting() = default;
  AudioSilenceReporting(const AudioSilenceReporting&) = delete;
  AudioSilenceReporting& operator=(const AudioSilenceReporting&) = delete;

  virtual AudioSilenceVerdict silenceVerdict() const = 0;
  // Nanoseconds since the last buffer that carried signal; nothing when there never was one.
  virtual std::optional<int64_t> nanosSinceLastSignal() const = 0;
  // How many streams play, not paused, into what this channel records (the speakers a monitor
  // records), so that a channel gone quiet because nothing plays can be told from one that no
  // longer hears what plays; nothing when that cannot be asked. May ask the sound server (up to
  // its timeout).
  virtual std::optional<uint32_t> streamsPlaying() { return std::nullopt; }
};

}  // namespace orlume
