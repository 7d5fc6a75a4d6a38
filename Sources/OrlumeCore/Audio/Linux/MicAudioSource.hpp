// The microphone: records the sound server's default source into segment files
// "mic-<ns>.caf" (32-bit float CAF at the source's rate and channel count) in the audio folder,
// when that source is an input (isPulseInputSource, the setup probe's own judgement). A default
// source that is the monitor of an output (a desktop with speakers and no microphone) carries
// what the computer plays, which system audio records already: the microphone then records
// nothing, says why once in the log, and starts with the first start() that finds an input (the
// capture controller tries again as soon as the sound server announces a source or a new
// default, and on its back-off, at least every 30 s).
// A segment begins at start() or roll(); its file is created by the first buffer after that.
// Buffers arrive on the connection's loop thread and share the state below with every caller
// behind one small lock; sound-server calls are made outside it. Thread-safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "OrlumeCore/Audio/AudioChannelSignal.hpp"
#include "OrlumeCore/Audio/AudioSource.hpp"
#include "OrlumeCore/Audio/AudioStallCheck.hpp"
#include "OrlumeCore/Audio/SegmentSoundLengths.hpp"
#include "OrlumeCore/Audio/Linux/CafSegmentFile.hpp"
#include "OrlumeCore/Audio/Linux/PulseConnection.hpp"
#include "OrlumeCore/Audio/Linux/PulseRecordStream.hpp"
#include "OrlumeCore/Storage/CaptureClock.hpp"

namespace orlume {

class MicAudioSource final : public AudioSource, public AudioChannelSignal {
 public:
  class AudioError : public AudioDeviceMissing {
   public:
    enum class Code { noInputDevice };
    explicit AudioError(Code code);
    Code code() const noexcept { return code_; }

   private:
    Code code_;
  };

  using InstantClock = std::function<CaptureInstant()>;
  using Log = std::function<void(std::string_view)>;

  static constexpr int64_t defaultStallThresholdNanos = 2'000'000'000;
  // The longest gap of a stream that has not yet delivered as much sound as the stall threshold
  // (AudioStallCheck): a headset waking, or a server handing over its first seconds late.
  static constexpr int64_t startGraceNanos = 10'000'000'000;
  static constexpr float defaultVoicePeakThreshold = 0.02f;
  // Frames per delivery asked of the sound server; the peak test is sized for it (256 samples
  // of a 4096-frame buffer). The system-audio source asks for larger ones.
  static constexpr uint32_t bufferFrames = 4096;
  // Frames per fragment asked of the sound server, handed on in buffers of bufferFrames: about
  // 0.2 s, as the system-audio source asks, so that the loop thread wakes half as often. Not
  // more: what the server holds when a segment rolls goes into the new segment, and that
  // misplaces its start by up to one fragment.
  static constexpr uint32_t fragmentFrames = 2 * bufferFrames;

  // Starts nothing. `log` (may be empty) hears why nothing is recorded when the server offers no
  // input, and when an input is recorded again; `now` stamps segments and buffers (the capture
  // clock by default).
  MicAudioSource(std::shared_ptr<PulseConnection> connection, std::filesystem::path directory,
                 int64_t stallThresholdNanos, float voicePeakThreshold, Log log = {},
                 InstantClock now = [] { return CaptureClock::now(); });
  ~MicAudioSource() override;

  // (Re)starts recording into a new segment. Throws the file-system error of creating the
  // folder, PulseError ("no sound server", a stream that would not start), or
  // AudioError::noInputDevice when the server's default source is none or no input (the
  // monitor of an output), logging why when that reason was not the last one logged; a failure
  // leaves the published segment and the running flag as they were.
  void start() override;
  void stop() override;
  // Recording, its stream alive, and not stalled: a buffer within the stall threshold once the
  // stream has settled, within the start grace before (AudioStallCheck). When not, the frames
  // gathered for the open file are written now.
  bool isHealthy() override;
  std::optional<AudioSegmentInfo> currentSegment() const override;
  // From the next segment on, files are written sealed under `key` (a vault's media key) and
  // reach the disk only encrypted: "<name>.caf.enc" once closed (see CafSegmentFile).
  void sealSegmentsWith(const SymmetricKey& key);
  // While recording: the next buffer opens a new segment; the current file is closed now.
  void roll() override;
  // The whole frames a closed file took, at its rate: a file whose device went away holds only
  // the sound before that.
  std::optional<int64_t> soundNanos(int64_t segmentId) const override;

  // The connection's count of the sound server's news of its sources and of its default.
  std::optional<uint64_t> deviceNews() const override { return connection_->deviceNews(); }

  int64_t lastSignalAtNanos() const override;
  bool isCapturingNow() const override;

  // The largest absolute sample among about 256 evenly spaced frames of every channel of
  // interleaved `samples`; 0 for no frames, no channels or no data.
  static float peakAmplitude(const float* samples, int64_t frames, int channels) noexcept;

 private:
  void onBuffer(const float* samples, int64_t frames, uint32_t sampleRate, int channels);
  int64_t nowNanos() const { return now_().wallclockNanos; }
  std::filesystem::path segmentPath(const CaptureInstant& instant) const;
  // Closes `file`, the file of `segment`, and notes the sound it holds. Without mu_.
  void closeFile(std::unique_ptr<CafSegmentFile> file, const std::optional<AudioSegmentInfo>& segment);

  const std::shared_ptr<PulseConnection> connection_;
  const std::filesystem::path directory_;
  const float voicePeakThreshold_;
  const Log log_;
  const InstantClock now_;

  std::mutex operationMu_;  // one start/stop at a time; never taken by the buffer handler
  // Why the last start found no input, as logged; nothing once an input was recorded.
  std::optional<std::string> noInputLogged_;  // guarded by operationMu_
  mutable std::mutex mu_;
  std::unique_ptr<PulseRecordStream> stream_;    // guarded by mu_; torn down outside it
  std::optional<SymmetricKey> sealKey_;           // guarded by mu_
  std::unique_ptr<CafSegmentFile> file_;          // guarded by mu_
  std::optional<AudioSegmentInfo> info_;          // guarded by mu_
  std::optional<std::filesystem::path> pendingURL_;  // guarded by mu_
  std::optional<CaptureInstant> pendingInstant_;  // guarded by mu_
  bool intendRunning_ = false;                    // guarded by mu_
  AudioStallCheck stall_;                         // guarded by mu_
  int64_t lastSignalAt_ = 0;                      // guarded by mu_
  SegmentSoundLengths closedLengths_;             // guarded by mu_
};

}  // namespace orlume
