// How chunk frames are compressed: an equatable value of four optional fields, mapped onto the
// x265 encoder by the chunk encoder. Plain value; thread-safe.
//
//   quality                     0 (smallest) to 1 (best); becomes x265's fixed quantiser through
//                               quantizer(). Ignored when averageBitRate is set.
//   averageBitRate              bits per second; x265 then runs in average-bit-rate mode.
//   maxKeyFrameIntervalFrames   at most this many frames from one key frame to the next.
//   maxKeyFrameIntervalSeconds  at most this much presentation time from one key frame to the
//                               next; frames arrive seconds apart, so the encoder forces key
//                               frames by time rather than by frame count.
#pragma once

#include <cstdint>
#include <optional>

namespace orlume {

struct VideoCompressionConfig {
  std::optional<double> quality;
  std::optional<int64_t> averageBitRate;
  std::optional<int64_t> maxKeyFrameIntervalFrames;
  std::optional<double> maxKeyFrameIntervalSeconds;

  VideoCompressionConfig() = default;
  VideoCompressionConfig(std::optional<double> quality, std::optional<int64_t> averageBitRate,
                         std::optional<int64_t> maxKeyFrameIntervalFrames,
                         std::optional<double> maxKeyFrameIntervalSeconds)
      : quality(quality),
        averageBitRate(averageBitRate),
        maxKeyFrameIntervalFrames(maxKeyFrameIntervalFrames),
        maxKeyFrameIntervalSeconds(maxKeyFrameIntervalSeconds) {}

  // Quality 0.6, a key frame at least every 10 s.
  static VideoCompressionConfig defaultConfig() { return {0.6, std::nullopt, std::nullopt, 10.0}; }
  // Quality 0.6, every frame a key frame.
  static VideoCompressionConfig allKeyframes() { return {0.6, std::nullopt, 1, std::nullopt}; }

  // x265's quantiser (QP) for a quality: 51 − 40 × quality, rounded, quality clamped to [0, 1]
  // (a quality that is not a number counts as 0). 0.6 gives 27: 14 px screen text reads back as
  // well as from the screen itself and stays well above 30 dB PSNR, while a changed 1080p frame
  // costs tens of kilobytes (typing about 36 kB, scrolling about 61 kB).
  static int quantizer(double quality) noexcept;

  bool operator==(const VideoCompressionConfig&) const = default;
};

}  // namespace orlume
