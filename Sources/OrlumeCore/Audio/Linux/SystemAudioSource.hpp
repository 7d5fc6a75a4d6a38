// System audio: records everything played on the default output (the monitor of the sound
// server's default sink, mixed down to stereo) through a recording stream named
// "Orlume System Tap" into segment files "system-<ns>.caf" (32-bit float CAF) in the audio
// folder. It also tells a flowing-but-silent channel from a live one (silenceVerdict).
// Buffers arrive on the connection's loop thread and share the state below with every caller
// behind one small lock; sound-server calls and the permission probe run outside it.
// Thread-safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

#include "OrlumeCore/Audio/AudioChannelSignal.hpp"
#include "OrlumeCore/Audio/AudioSilenceReporting.hpp"
#include "OrlumeCore/Audio/AudioSource.hpp"
#include "OrlumeCore/Audio/AudioStallCheck.hpp"
#include "OrlumeCore/Audio/SegmentSoundLengths.hpp"
#include "OrlumeCore/Audio/Linux/CafSegmentFile.hpp"
#include "OrlumeCore/Audio/Linux/PulseConnection.hpp"
#include "OrlumeCore/Audio/Linux/PulseRecordStream.hpp"
#include "OrlumeCore/Storage/CaptureClock.hpp"

namespace orlume {

class SystemAudioSource final : public AudioSource, public AudioChannelSignal, public AudioSilenceReporting {
 public:
  class AudioError : public std::runtime_error {
   public:
    enum class Code {
      tapFormatUnavailable,  // the default output or its monitor cannot be read
      ioProcFailed,          // the recording stream cannot be made
      deviceStartFailed,     // the recording stream does not start
      noSoundServer,
    };
    // `status` is libpulse's error number, 0 when there is none.
    AudioError(Code code, int status);
    Code code() const noexcept { return code_; }
    int status() const noexcept { return status_; }

   private:
    Code code_;
    int status_;
  };

  struct Diag {
    int64_t calls = 0;   // buffers handled since construction
    int64_t frames = 0;  // frames written (or counted while no file was open)
    std::optional<std::string> lastError;
  };

  using InstantClock = std::function<CaptureInstant()>;
  using PermissionProbe = std::function<bool()>;

  static constexpr const char* streamName = "Orlume System Tap";
  static constexpr int64_t defaultStallThresholdNanos = 5'000'000'000;
  static constexpr int64_t defaultSilenceGraceNanos = 8'000'000'000;
  static constexpr int64_t defaultSignalLossNanos = 60'000'000'000;
  // The longest gap before the stream has delivered as much sound as the stall threshold
  // (AudioStallCheck): an output waking from suspension, a server handing over its first
  // seconds late.
  static constexpr int64_t startGraceNanos = 10'000'000'000;
  static constexpr uint8_t channels = 2;
  // Frames per delivery from the sound server: about 0.2 s at 44.1 or 48 kHz. Each delivery
  // costs the loop thread a round of system calls whatever its size, so fewer, larger ones
  // nearly halve the recording's CPU. The stall threshold stays ten times longer, and the
  // signal test still looks at 256 frames of every delivery.
  static constexpr uint32_t bufferFrames = 8192;

  // Starts nothing. Without a probe the recording grant counts as given: the sound server
  // asks for none. `now` stamps segments and buffers (the capture clock by default).
  SystemAudioSource(std::shared_ptr<PulseConnection> connection, std::filesystem::path directory,
                    int64_t stallThresholdNanos, int64_t silenceGraceNanos, int64_t signalLossNanos,
                    PermissionProbe permissionGranted = {}, InstantClock now = [] { return CaptureClock::now(); });
  ~SystemAudioSource() override;

  // Tears down what a previous start or listen left, then records into a new segment whose
  // file the first buffer creates. Throws AudioError (noSoundServer before anything is
  // created) or the file-system error of creating the folder.
  void start() override;
  // Tears the stream down and closes the file; the last segment is still reported.
  void stop() override;
  // Recording, its stream alive (its output and the sound server still there), and not stalled
  // (AudioStallCheck: the stall threshold once settled, the start grace before). When not, the
  // frames gathered for the open file are written now.
  bool isHealthy() override;
  std::optional<AudioSegmentInfo> currentSegment() const override;
  // From the next segment on, files are written sealed under `key` (a vault's media key) and
  // reach the disk only encrypted: "<name>.caf.enc" once closed (see CafSegmentFile).
  void sealSegmentsWith(const SymmetricKey& key);
  // While recording: closes the file now; the next buffer opens (and publishes) a new one.
  void roll() override;
  // The whole frames a closed file took, at its rate: a file whose output went away holds only
  // the sound before that.
  std::optional<int64_t> soundNanos(int64_t segmentId) const override;
  // Receives what is played without writing any file, so that the signal readings show when
  // sound starts again. Throws like start(). stop() or start() ends it.
  void listen() override;

  int64_t lastSignalAtNanos() const override;
  bool isCapturingNow() const override;
  // Asks the permission probe (outside the lock), then SystemAudioWatchdog with this state.
  AudioSilenceVerdict silenceVerdict() const override;
  // While recording or listening, and once a buffer carried signal since: the time since it.
  std::optional<int64_t> nanosSinceLastSignal() const override;
  // The streams that play into the output whose monitor the stream records; nothing before a
  // stream ran or when the sound server cannot tell.
  std::optional<uint32_t> streamsPlaying() override;
  Diag diagnostics() const;

  // Whether any examined byte is non-zero: the bytes at multiples of size / 1024 (every byte
  // of a buffer under 2048 bytes). No amplitude threshold: any bit pattern is signal.
  static bool bufferHasSignal(std::span<const std::byte> bytes) noexcept;

 private:
  // Reaches the sound server; throws AudioError noSoundServer. Needs operationMu_.
  void connect();
  // The default output's monitor; throws AudioError. Needs operationMu_.
  PulseConnection::Device monitor();
  // Opens the recording stream on `device`; throws AudioError. Needs operationMu_.
  std::unique_ptr<PulseRecordStream> openStream(const PulseConnection::Device& device);
  // Opens the monitor stream and starts the signal readings afresh: recording, or only
  // listening (buffers move the readings, nothing is written).
  void runStream(const PulseConnection::Device& device, bool listening);
  void teardown();
  // Closes `file`, the file of `segment`, and notes the sound it holds. Without mu_.
  void closeFile(std::unique_ptr<CafSegmentFile> file, const std::optional<AudioSegmentInfo>& segment);
  void onBuffer(const float* samples, int64_t frames, uint32_t sampleRate);
  int64_t nowNanos() const { return now_().wallclockNanos; }

  const std::shared_ptr<PulseConnection> connection_;
  const std::filesystem::path directory_;
  const int64_t stallThresholdNanos_;
  const int64_t silenceGraceNanos_;
  const int64_t signalLossNanos_;
  const PermissionProbe permissionGranted_;
  const InstantClock now_;

  std::mutex operationMu_;  // one start/stop/listen at a time; never taken by the buffer handler
  mutable std::mutex mu_;
  std::unique_ptr<PulseRecordStream> stream_;        // guarded by mu_; torn down outside it
  std::optional<SymmetricKey> sealKey_;           // guarded by mu_
  std::unique_ptr<CafSegmentFile> file_;              // guarded by mu_
  std::optional<AudioSegmentInfo> info_;              // guarded by mu_
  std::optional<std::filesystem::path> pendingURL_;   // guarded by mu_
  std::optional<CaptureInstant> pendingInstant_;      // guarded by mu_
  bool intendRunning_ = false;                        // guarded by mu_
  bool listening_ = false;                            // guarded by mu_
  std::string monitorName_;                           // guarded by mu_; the last stream's source
  int64_t lastBufferAt_ = 0;                          // guarded by mu_
  AudioStallCheck stall_;                             // guarded by mu_
  int64_t startedAt_ = 0;                             // guarded by mu_
  bool everSawSignal_ = false;                        // guarded by mu_
  int64_t lastSignalAt_ = 0;                          // guarded by mu_
  int64_t ioProcCalls_ = 0;                           // guarded by mu_
  int64_t framesWritten_ = 0;                         // guarded by mu_
  std::optional<std::string> lastWriteError_;         // guarded by mu_
  SegmentSoundLengths closedLengths_;                 // guarded by mu_
};

}  // namespace orlume
