// Reads the audio of a plaintext media file (a recorder's CAF segment, a compacted AAC ".m4a",
// anything else FFmpeg decodes) as 32-bit float samples, one array per channel, in blocks of a
// size the caller chooses: at the file's own rate and channels, or converted to a given rate
// and mixed down to mono. Raw libav calls stay in this file; every failure is an
// AudioReadError, but for a byte source's own. One reader is used by one thread at a time; separate readers share nothing.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace orlume {

class AudioFileReader {
 public:
  // The rate speech recognisers take their samples at.
  static constexpr int speechSampleRate = 16000;

  // What the samples are converted to: `sampleRate` frames per second, mixed to one channel as
  // the plain average of the file's channels when `mono` (so a sound on every channel keeps its
  // level).
  struct Conversion {
    int sampleRate = speechSampleRate;
    bool mono = true;
  };

  // Opens the first audio stream of `file`. Throws AudioReadError: fileMissing when nothing is
  // at the path, unreadable when it cannot be opened as media, noAudioTrack, decodeFailed when
  // the decoder or the converter cannot be set up (a rate that is not above 0 included).
  explicit AudioFileReader(const std::filesystem::path& file, std::optional<Conversion> conversion = std::nullopt);
  // Hands out the next bytes of a media file, up to the span's size; 0 at its end.
  using ByteSource = std::function<size_t(std::span<uint8_t>)>;
  // Opens the first audio stream of the bytes `source` hands out in order, as read from start to
  // end without going back (a file decrypted as it is read): `name` names them in errors.
  // Throws as the constructor above does; what `source` throws reaches the caller unchanged,
  // from here or from read().
  AudioFileReader(ByteSource source, const std::filesystem::path& name, std::optional<Conversion> conversion = std::nullopt);
  ~AudioFileReader();
  AudioFileReader(const AudioFileReader&) = delete;
  AudioFileReader& operator=(const AudioFileReader&) = delete;

  // Frames per second and channels of the samples that read() hands out.
  int sampleRate() const noexcept;
  int channels() const noexcept;

  // What the file's audio stream itself records: its rate and channels (0 when not recorded)
  // and its length (absent when the container does not record one, as in a file whose writer
  // was cut off before its header was final).
  struct StreamInfo {
    int sampleRate = 0;
    int channels = 0;
    std::optional<double> durationSeconds;
  };
  const StreamInfo& stream() const noexcept;

  // Reads the next frames, at most `maxFrames` (at least 1 is asked), into `planes`: one array
  // per channel, each resized to the number of frames read, which is returned. Fewer than
  // `maxFrames` only at the end of the file; 0 once everything was read. Throws
  // AudioReadError(decodeFailed) when a packet cannot be read or decoded; what was returned
  // before stays valid, and the reader must not be read again.
  int64_t read(std::vector<std::vector<float>>& planes, int64_t maxFrames);

  // The whole file mixed to mono at `sampleRate` (16 kHz unless told): what a speech engine
  // takes. Throws AudioReadError as the constructor and read() do.
  static std::vector<float> readMono(const std::filesystem::path& file, int sampleRate = speechSampleRate);

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace orlume
