// Reading chunk movies back with FFmpeg's demuxer and native HEVC decoder: the length and
// frame count of a movie (for the boot reconciler) and one frame at a presentation time (for
// frame extraction). Samples cut off by a crash, whose data does not lie wholly inside the file,
// are ignored, so a truncated movie reads up to its last complete fragment.
// Errors follow FFmpegSupport's convention (VideoCodecError::unreadable). Stateless; callable
// from any thread, each call with its own libav objects.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "OrlumeCore/Capture/PixelImage.hpp"

namespace orlume::FFmpegMovieReader {

struct MovieSummary {
  int64_t durationNanos = 0;  // of the video track, in its own millisecond timescale; 0 when unknown
  int64_t frameCount = 0;     // complete video samples
};

// Throws VideoCodecError(unreadable) when the file is not a movie with a video track.
MovieSummary summarize(const std::filesystem::path& file);

// The frame presented at `offsetNanos` from the movie's start (at millisecond precision), or else
// the latest frame before it, never a later one; cropped to the size the movie records and
// converted to opaque BGRA. Null when the movie holds no frame at or before the offset. Throws
// VideoCodecError(unreadable) when the file cannot be opened or has no decodable video track.
std::shared_ptr<const PixelImage> frameAt(const std::filesystem::path& file, int64_t offsetNanos);

}  // namespace orlume::FFmpegMovieReader
