// Keeps captured screens as HEVC chunk files: per display one open chunk, to which each frame is
// appended at its capture time's offset from the chunk's start; near-duplicates of the last
// written frame (the same signature, and no text changed: FrameSignature::isDuplicateOf) are
// counted, not encoded; a chunk rolls after its maximum length or when the frame size changes;
// a chunk whose display gets no more frames (a monitor gone, a screen cast reopened, a quiet or
// held-back screen) is closed by the first frame of any display past its maximum length, and by
// closeDue() once its maximum length has run out, so that none stays open without frames coming;
// a closed chunk is sealed with the media vault when there is one. The chunk's
// row is written when it opens and completed when it closes. Every log line begins "video: "; a
// chunk's close line ends with its average QP when the encoder reports one.
// Thread-safe: each call runs whole under one lock (mu_), so appends from the OCR job and
// finalize() from the capture coordinator never interleave; a finalize() waits for a frame in
// flight to land in the chunk it closes.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "OrlumeCore/Capture/PerceptualHash.hpp"
#include "OrlumeCore/Video/VideoChunkEncoder.hpp"
#include "OrlumeCore/Video/VideoChunkSink.hpp"
#include "OrlumeCore/Video/VideoCompressionConfig.hpp"
#include "OrlumeCore/Video/VideoRetentionWriter.hpp"
#include "OrlumeCore/Crypto/MediaVault.hpp"
#include "OrlumeCore/Governance/ResourceGovernor.hpp"
#include "OrlumeCore/Storage/CaptureClock.hpp"

namespace orlume {

class HEVCChunkWriter final : public VideoRetentionWriter {
 public:
  static constexpr int64_t defaultMaxChunkNanos = 300'000'000'000;
  // The key of frames without a display: they share one chunk of their own.
  static constexpr int64_t noDisplayKey = std::numeric_limits<int64_t>::min();
  static constexpr int64_t readinessPollNanos = 5'000'000;
  static constexpr int readinessPollLimit = 199;
  static constexpr int64_t colorThreshold = 24;
  // How long past its maximum length a chunk without frames coming may take to be closed and
  // recorded: the daemon's closer runs every second, and finishing a long chunk (its last
  // fragment encoded, the file sealed) takes a while more.
  static constexpr int64_t closeAllowanceNanos = 30'000'000'000;
  // The latest a chunk that began at `startNanos` is closed and readable in the daemon.
  static constexpr int64_t latestCloseNanos(int64_t startNanos) {
    return startNanos + defaultMaxChunkNanos + closeAllowanceNanos;
  }

  using Log = std::function<void(std::string_view)>;
  using Clock = std::function<int64_t()>;
  using Sleep = std::function<void(int64_t nanos)>;

  // Nothing touches the disk until the first frame. `dedupThreshold` is the largest structural
  // distance that still counts as a near duplicate (negative: de-duplication off). `vault`,
  // `governor` and `log` may be empty. `now` is kept for the owner's sake only: every time the
  // writer uses comes from the frames' capture instants. `encoders` defaults to FFmpeg's;
  // `sleep` (the readiness wait) to a real sleep.
  HEVCChunkWriter(std::filesystem::path directory, std::string relativeDirectory, std::shared_ptr<VideoChunkSink> sink,
                  int64_t maxChunkNanos = defaultMaxChunkNanos,
                  VideoCompressionConfig compression = VideoCompressionConfig::defaultConfig(),
                  int64_t dedupThreshold = PerceptualHash::dedupThreshold(PerceptualHash::defaultSide,
                                                                          PerceptualHash::defaultDedupFraction),
                  std::shared_ptr<const MediaVault> vault = nullptr, std::shared_ptr<ResourceGovernor> governor = nullptr,
                  Clock now = CaptureClock::wallclockNanosNow, Log log = {},
                  std::shared_ptr<VideoChunkEncoderFactory> encoders = nullptr, Sleep sleep = {});
  // Does not close open chunks (their files stay as a crash leaves them): call finalize() first.
  ~HEVCChunkWriter() override;

  // Frames of one display must come in capture order. Never fails: a frame that cannot be kept
  // is dropped and logged.
  void append(const FramePixels& frame, std::optional<int64_t> displayId, const CaptureInstant& at) override;
  // Closes, seals and records every open chunk. Never fails.
  void finalize() override;
  // Closes, seals and records every chunk that began at least the maximum length before
  // `wallclockNanos`. Never fails.
  void closeDue(int64_t wallclockNanos) override;

  const std::filesystem::path& directory() const noexcept { return directory_; }
  const VideoCompressionConfig& compression() const noexcept { return compression_; }

 private:
  struct OpenChunk {
    std::unique_ptr<VideoChunkEncoder> encoder;
    CaptureInstant start;
    std::optional<int64_t> displayId;
    std::filesystem::path url;
    std::string name;
    int64_t width = 0;
    int64_t height = 0;
    int64_t frameCount = 0;
    int64_t lastCoveredNanos = 0;
    // The monotonic side of the last covered instant: tells a wall clock set back from a frame
    // that really is stale.
    int64_t lastCoveredMonotonic = 0;
    int64_t lastCoveredBootSession = 0;
    std::optional<FrameSignature> lastRetainedSig;
    int64_t dedupedCount = 0;
  };

  // Requires mu_ held. Nothing when the chunk cannot be started (already logged).
  std::optional<OpenChunk> startChunk(std::optional<int64_t> displayId, const CaptureInstant& at, int64_t width,
                                      int64_t height);
  // Requires mu_ held.
  void finalizeKey(int64_t key);
  // Requires mu_ held. Closes every chunk but `except`'s that a frame at `t` would roll.
  void closeLapsed(std::optional<int64_t> except, int64_t t);
  void cover(OpenChunk& chunk, const CaptureInstant& at) const noexcept;

  const std::filesystem::path directory_;
  const std::string relativeDirectory_;
  const std::shared_ptr<VideoChunkSink> sink_;
  const int64_t maxChunkNanos_;
  const VideoCompressionConfig compression_;
  const int64_t dedupThreshold_;
  const std::shared_ptr<const MediaVault> vault_;
  const std::shared_ptr<ResourceGovernor> governor_;
  const Clock now_;
  const Log log_;
  const std::shared_ptr<VideoChunkEncoderFactory> encoders_;
  const Sleep sleep_;

  std::mutex mu_;
  std::map<int64_t, OpenChunk> open_;  // by display key; guarded by mu_
};

}  // namespace orlume
