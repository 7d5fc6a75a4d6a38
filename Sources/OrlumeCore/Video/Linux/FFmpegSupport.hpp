// The small toolkit under the FFmpeg helpers: owners that free libav objects, and the one error
// convention of every raw libav call in this folder:
//
//   A libav call that returns a negative AVERROR (or a null object) goes through check() or
//   require(), which throw VideoCodecError with the caller's step code and libav's description
//   ("<what>: <av_strerror text>"). Nothing else is thrown from these files, and the owners
//   below release every object on all paths, so a throw leaks nothing.
//
// Stateless; the owners are used by one thread at a time.
#pragma once

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <memory>
#include <string>
#include <string_view>

#include "OrlumeCore/Video/VideoCodecError.hpp"

namespace orlume::ffmpeg {

// libav's text for an AVERROR code.
std::string errorText(int code);

// Throws VideoCodecError(code, "<what>: <libav text>") when rc < 0; returns rc otherwise.
int check(VideoCodecError::Code code, std::string_view what, int rc);
// Throws VideoCodecError(code, "<what>") when `pointer` is null; returns it otherwise.
template <class T>
T* require(VideoCodecError::Code code, std::string_view what, T* pointer) {
  if (pointer == nullptr) throw VideoCodecError(code, std::string(what));
  return pointer;
}

// Silences libav's own stderr logging once per process: every failure reaches our callers as a
// VideoCodecError and the daemon logs it in its own words, so libav's lines would only flood
// the daemon's log.
void quietLibraryLogs() noexcept;

struct CodecContextDeleter {
  void operator()(AVCodecContext* c) const noexcept { avcodec_free_context(&c); }
};
struct FrameDeleter {
  void operator()(AVFrame* f) const noexcept { av_frame_free(&f); }
};
struct PacketDeleter {
  void operator()(AVPacket* p) const noexcept { av_packet_free(&p); }
};
struct ScaleContextDeleter {
  void operator()(SwsContext* s) const noexcept { sws_freeContext(s); }
};
// An input container opened with avformat_open_input.
struct InputDeleter {
  void operator()(AVFormatContext* f) const noexcept { avformat_close_input(&f); }
};

using CodecContextPtr = std::unique_ptr<AVCodecContext, CodecContextDeleter>;
using FramePtr = std::unique_ptr<AVFrame, FrameDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, PacketDeleter>;
using ScaleContextPtr = std::unique_ptr<SwsContext, ScaleContextDeleter>;
using InputPtr = std::unique_ptr<AVFormatContext, InputDeleter>;

}  // namespace orlume::ffmpeg
