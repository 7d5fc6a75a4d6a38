// Reading chunk movies back with FFmpeg's demuxer and native HEVC decoder: the length and
// frame count of a movie (for the boot reconciler), one frame at a presentation time (for
// frame extraction) and every frame in turn (for rewriting a chunk). Samples cut off by a crash, whose data does not lie wholly inside the file,
// are ignored, so a truncated movie reads up to its last complete fragment.
// Errors follow FFmpegSupport's convention (VideoCodecError::unreadable). Stateless; callable
// from any thread, each call (and each FrameSequence) with its own libav objects.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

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
// `writtenThrough`: also null unless the movie already holds a frame at or after the offset. A
// movie still being written may not hold the offset's frame yet, and its latest earlier frame
// would then be another instant's picture.
std::shared_ptr<const PixelImage> frameAt(const std::filesystem::path& file, int64_t offsetNanos,
                                          bool writtenThrough = false);

// One movie kept open for frames asked for one after another, mostly forward in time (playing a
// moment back): a frame ahead of the last one is reached by decoding only the frames between,
// through a key frame only when the next key frame lies before the target (then it seeks there);
// a frame behind it seeks back to its key frame as frameAt does. The frame already decoded for
// an earlier request is handed back again, not decoded twice. Answers are frameAt's. Used by
// one thread at a time.
class FrameCursor {
 public:
  // What the cursor did so far, for tests and measurements.
  struct Counters {
    int64_t seeks = 0;          // repositionings of the reader (the first read included)
    int64_t decodedFrames = 0;  // frames out of the decoder
    int64_t conversions = 0;    // frames converted to images
  };

  // Throws VideoCodecError(unreadable) when the file cannot be opened or has no decodable
  // video track.
  explicit FrameCursor(const std::filesystem::path& file);
  ~FrameCursor();
  FrameCursor(const FrameCursor&) = delete;
  FrameCursor& operator=(const FrameCursor&) = delete;

  // As frameAt(file, offsetNanos). Throws VideoCodecError(unreadable) when a frame cannot be
  // converted; the cursor then starts over at the next request.
  std::shared_ptr<const PixelImage> frameAt(int64_t offsetNanos);
  const Counters& counters() const noexcept;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The movie's complete frames one at a time, in presentation order, so that a whole chunk can be
// rewritten while only the frame at hand is held in memory. Used by one thread at a time.
class FrameSequence {
 public:
  struct Frame {
    int64_t presentationNanos = 0;  // from the movie's start
    std::shared_ptr<const PixelImage> image;  // cropped to the recorded size, opaque BGRA
  };

  // Throws VideoCodecError(unreadable) when the file cannot be opened or has no decodable
  // video track.
  explicit FrameSequence(const std::filesystem::path& file);
  ~FrameSequence();
  FrameSequence(const FrameSequence&) = delete;
  FrameSequence& operator=(const FrameSequence&) = delete;

  // The next frame, or nothing once every frame was handed out. Throws
  // VideoCodecError(unreadable) when a complete sample cannot be decoded or converted: a frame
  // is never skipped silently.
  std::optional<Frame> next();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace orlume::FFmpegMovieReader
