// The seam between the chunk writer and the video codec: one encoder writes one movie file.
// The production encoder is FFmpeg's (Video/Linux/FFmpegChunkEncoder); tests stand in their
// own. An encoder is driven by one thread at a time (the writer's lock); none is shared.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

#include "OrlumeCore/Capture/PixelImage.hpp"
#include "OrlumeCore/Video/VideoCompressionConfig.hpp"
#include "OrlumeCore/Video/VideoCodecError.hpp"

namespace orlume {

class VideoChunkEncoder {
 public:
  VideoChunkEncoder() = default;
  virtual ~VideoChunkEncoder() = default;
  VideoChunkEncoder(const VideoChunkEncoder&) = delete;
  VideoChunkEncoder& operator=(const VideoChunkEncoder&) = delete;

  // Whether the encoder takes another frame now; the writer polls it before each frame.
  virtual bool isReadyForMoreMediaData() = 0;

  // Encodes `image` (exactly the chunk's size) at `presentationNanos` from the file's start,
  // never earlier than the frame before. Throws VideoCodecError (pixelBuffer, appendFailed);
  // the file then holds the frames before it.
  virtual void append(const PixelImage& image, int64_t presentationNanos) = 0;

  // Completes the file; the last frame lasts until `endNanos` (from the file's start), at least
  // one millisecond. Throws VideoCodecError(finishFailed). Nothing may be appended afterwards.
  virtual void finish(int64_t endNanos) = 0;

  // The mean quantiser (QP) over the frames the codec has put out so far, all of them once
  // finish() returned; nothing when it has put out none or does not report one.
  virtual std::optional<double> averageQuantizer() const = 0;
};

class VideoChunkEncoderFactory {
 public:
  VideoChunkEncoderFactory() = default;
  virtual ~VideoChunkEncoderFactory() = default;
  VideoChunkEncoderFactory(const VideoChunkEncoderFactory&) = delete;
  VideoChunkEncoderFactory& operator=(const VideoChunkEncoderFactory&) = delete;

  // Creates (replacing) `file` as an HEVC movie of width × height, ready for frames. Throws
  // VideoCodecError (cannotCreateFile, cannotAddInput, cannotStartWriting).
  virtual std::unique_ptr<VideoChunkEncoder> start(const std::filesystem::path& file, int64_t width, int64_t height,
                                                   const VideoCompressionConfig& compression) = 0;
};

}  // namespace orlume
