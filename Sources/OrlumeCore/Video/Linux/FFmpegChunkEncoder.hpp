// The production chunk encoder: HEVC through libx265 in a fragmented QuickTime movie.
//
// - Pictures: BGRA converted to 4:2:0 by libswscale (BT.601, limited range, tagged so in the
//   file); an odd width or height is padded by repeating the last column or row, and the movie
//   records the frame's own size so that readers crop the padding away.
// - Time: a millisecond timescale (a nanosecond one overflows the container's 32-bit sample
//   durations above 4.29 s); presentation time = nanoseconds ÷ 1,000,000, truncated, and never
//   earlier than 1 ms after the frame before.
// - No delay: no B-frames and no look-ahead, so each frame leaves the encoder at once.
// - Crash safety: every frame becomes its own movie fragment, written (and handed to the
//   kernel) as soon as the next frame fixes its duration; the file starts with a complete
//   header. A process killed mid-chunk leaves a movie readable up to its last complete fragment,
//   losing at most the last frame. The last frame gets its duration at finish().
// - Key frames: IDR frames with closed GOPs, forced by presentation time for
//   maxKeyFrameIntervalSeconds and by x265's keyint for maxKeyFrameIntervalFrames.
// - Rate control: a quality becomes one fixed quantiser for every frame (VideoCompressionConfig::
//   quantizer; x265 gives key frames a slightly finer one). x265's constant-rate factor weighs a
//   frame's complexity by its duration against 1/25 s: at the real 2 s spacing it ended at an
//   average QP of 15 on typed text and 2–3 times the bytes, and at a nominal 25 frames per
//   second it lets small frames fall below 25 dB PSNR. A fixed quantiser reads back equally
//   legibly at any frame size and spacing. An average bit rate is spread over the capture
//   cadence (0.5 frames per second), which x265 is told; the file keeps the real presentation
//   times either way.
// - Motion search: uneven multi-hexagon (x265's umh) instead of the preset's diamond, so that
//   scrolled text is found where it moved to.
// - Block sizes: coding units of at least 32 pixels, transforms of at most 16 (the preset tries
//   16-pixel units as well): about a third less CPU per frame on screens of text, key frames
//   most, at the same bytes and read-back error rate.
// - Quantiser: each frame's QP, as libx265 reports it, is averaged for the chunk's close line.
// - x265 logs nothing (log-level none) and runs single-threaded, since frames come seconds apart.
// One encoder per file, driven by one thread at a time.
#pragma once

#include <memory>

#include "OrlumeCore/Video/VideoChunkEncoder.hpp"

namespace orlume {

std::shared_ptr<VideoChunkEncoderFactory> makeFFmpegChunkEncoderFactory();

}  // namespace orlume
