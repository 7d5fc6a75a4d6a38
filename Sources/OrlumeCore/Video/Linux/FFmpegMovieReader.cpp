#include "OrlumeCore/Video/Linux/FFmpegMovieReader.hpp"

#include <algorithm>
#include <optional>
#include <system_error>
#include <vector>

#include "OrlumeCore/Video/Linux/FFmpegSupport.hpp"

namespace orlume::FFmpegMovieReader {

namespace fs = std::filesystem;
using Code = VideoCodecError::Code;

namespace {

struct OpenMovie {
  ffmpeg::InputPtr input;
  AVStream* video = nullptr;  // owned by input
  int64_t fileSize = 0;
};

OpenMovie openMovie(const fs::path& file) {
  ffmpeg::quietLibraryLogs();
  OpenMovie movie;
  std::error_code ec;
  const auto size = fs::file_size(file, ec);
  if (ec) throw VideoCodecError(Code::unreadable, "cannot read the movie's size: " + ec.message());
  movie.fileSize = static_cast<int64_t>(size);
  AVFormatContext* context = nullptr;
  ffmpeg::check(Code::unreadable, "cannot open the movie", avformat_open_input(&context, file.c_str(), nullptr, nullptr));
  movie.input.reset(context);
  // No avformat_find_stream_info: it would decode frames and replace the size the movie records
  // with the padded size of the pictures.
  const int index = av_find_best_stream(context, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  ffmpeg::check(Code::unreadable, "the movie has no video track", index);
  movie.video = context->streams[index];
  return movie;
}

// Whether the packet's data lies wholly inside the file (a crash may cut the last fragment).
bool isComplete(const AVPacket& packet, int64_t fileSize) {
  if (packet.flags & AV_PKT_FLAG_CORRUPT) return false;
  return packet.pos < 0 || packet.pos + packet.size <= fileSize;
}

ffmpeg::CodecContextPtr openDecoder(const AVStream& stream) {
  const AVCodec* codec = ffmpeg::require(Code::unreadable, "no decoder for the movie's video",
                                         avcodec_find_decoder(stream.codecpar->codec_id));
  ffmpeg::CodecContextPtr decoder(ffmpeg::require(Code::unreadable, "cannot allocate the decoder", avcodec_alloc_context3(codec)));
  ffmpeg::check(Code::unreadable, "cannot configure the decoder", avcodec_parameters_to_context(decoder.get(), stream.codecpar));
  decoder->thread_count = 1;
  ffmpeg::check(Code::unreadable, "cannot open the decoder", avcodec_open2(decoder.get(), codec, nullptr));
  return decoder;
}

// `kept`, when given, holds a conversion context reused while the frames' size and format stay;
// `recycled` is memory to write the pixels into when it is large enough.
std::shared_ptr<const PixelImage> toImage(const AVFrame& frame, int width, int height,
                                          ffmpeg::ScaleContextPtr* kept = nullptr, std::vector<uint8_t> recycled = {}) {
  const int w = (width > 0 && width <= frame.width) ? width : frame.width;
  const int h = (height > 0 && height <= frame.height) ? height : frame.height;
  ffmpeg::ScaleContextPtr own;
  ffmpeg::ScaleContextPtr& scaler = kept ? *kept : own;
  SwsContext* previous = scaler.release();
  scaler.reset(ffmpeg::require(Code::unreadable, "cannot set up the colour conversion",
                               sws_getCachedContext(previous, w, h, static_cast<AVPixelFormat>(frame.format), w, h,
                                                    AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr, nullptr, nullptr)));
  const size_t stride = static_cast<size_t>(w) * PixelImage::bytesPerPixel;
  const size_t size = stride * static_cast<size_t>(h);
  std::vector<uint8_t> bytes;
  if (recycled.size() >= size) {
    bytes = std::move(recycled);
    bytes.resize(size);
  } else {
    bytes.resize(size);
  }
  uint8_t* planes[1] = {bytes.data()};
  const int strides[1] = {static_cast<int>(stride)};
  if (sws_scale(scaler.get(), frame.data, frame.linesize, 0, h, planes, strides) <= 0) {
    throw VideoCodecError(Code::unreadable, "cannot convert the frame's colours");
  }
  return PixelImage::make(w, h, stride, std::move(bytes));
}

}  // namespace

MovieSummary summarize(const fs::path& file) {
  OpenMovie movie = openMovie(file);
  MovieSummary summary;
  ffmpeg::PacketPtr packet(ffmpeg::require(Code::unreadable, "cannot allocate a packet", av_packet_alloc()));
  int64_t lastPts = 0;
  std::optional<int64_t> cutAt;  // presentation time of the first sample cut off by a crash
  while (av_read_frame(movie.input.get(), packet.get()) >= 0) {
    if (packet->stream_index == movie.video->index) {
      if (!isComplete(*packet, movie.fileSize)) {
        if (!cutAt && packet->pts != AV_NOPTS_VALUE) cutAt = packet->pts;
      } else if (!cutAt) {
        ++summary.frameCount;
        if (packet->pts != AV_NOPTS_VALUE) lastPts = std::max(lastPts, packet->pts);
      }
    }
    av_packet_unref(packet.get());
  }
  if (summary.frameCount == 0) return summary;
  // The track's own length includes the last frame's duration. A cut-off movie ends where its
  // first missing frame would have started.
  int64_t durationTicks = lastPts + 1;
  if (cutAt) {
    durationTicks = *cutAt;
  } else if (movie.video->duration != AV_NOPTS_VALUE && movie.video->duration > 0) {
    durationTicks = movie.video->duration;
  }
  summary.durationNanos = av_rescale_q(durationTicks, movie.video->time_base, AVRational{1, 1'000'000'000});
  return summary;
}

std::shared_ptr<const PixelImage> frameAt(const fs::path& file, int64_t offsetNanos, bool writtenThrough) {
  OpenMovie movie = openMovie(file);
  AVStream* stream = movie.video;
  ffmpeg::CodecContextPtr decoder = openDecoder(*stream);
  const int storedWidth = stream->codecpar->width;
  const int storedHeight = stream->codecpar->height;

  // Millisecond precision: the frame written for an instant sits at its truncated millisecond.
  const int64_t target = av_rescale_q_rnd(std::max<int64_t>(offsetNanos, 0), AVRational{1, 1'000'000'000},
                                          stream->time_base, AV_ROUND_DOWN);
  // Start at the key frame at or before the target; when seeking fails, decode from the start.
  if (av_seek_frame(movie.input.get(), stream->index, target, AVSEEK_FLAG_BACKWARD) < 0) {
    av_seek_frame(movie.input.get(), stream->index, 0, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
  }

  ffmpeg::PacketPtr packet(ffmpeg::require(Code::unreadable, "cannot allocate a packet", av_packet_alloc()));
  ffmpeg::FramePtr frame(ffmpeg::require(Code::unreadable, "cannot allocate a frame", av_frame_alloc()));
  ffmpeg::FramePtr best(ffmpeg::require(Code::unreadable, "cannot allocate a frame", av_frame_alloc()));
  bool haveBest = false;
  bool reached = false;  // a complete sample at or after the target was seen

  // Keeps the latest decoded frame at or before the target.
  const auto receive = [&] {
    while (true) {
      const int rc = avcodec_receive_frame(decoder.get(), frame.get());
      if (rc < 0) return;  // EAGAIN, EOF, or an undecodable frame: keep what was found so far
      const int64_t pts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
      if (pts == AV_NOPTS_VALUE || pts <= target) {
        av_frame_unref(best.get());
        av_frame_move_ref(best.get(), frame.get());
        haveBest = true;
      }
      av_frame_unref(frame.get());
    }
  };

  // Decode order is presentation order (no B-frames), so the first sample after the target ends
  // the reading; the decoder is then drained of what it still holds.
  while (av_read_frame(movie.input.get(), packet.get()) >= 0) {
    if (packet->stream_index != stream->index || !isComplete(*packet, movie.fileSize)) {
      av_packet_unref(packet.get());
      continue;
    }
    const bool pastTarget = packet->pts != AV_NOPTS_VALUE && packet->pts > target;
    if (packet->pts != AV_NOPTS_VALUE && packet->pts >= target) reached = true;
    if (!pastTarget && avcodec_send_packet(decoder.get(), packet.get()) >= 0) receive();
    av_packet_unref(packet.get());
    if (pastTarget) break;
  }
  if (writtenThrough && !reached) return nullptr;
  avcodec_send_packet(decoder.get(), nullptr);
  receive();
  if (!haveBest) return nullptr;
  return toImage(*best, storedWidth, storedHeight);
}

struct FrameCursor::State {
  OpenMovie movie;
  ffmpeg::CodecContextPtr decoder;
  ffmpeg::PacketPtr pending;  // the first sample after the last target, read but not yet decoded
  bool hasPending = false;
  ffmpeg::FramePtr frame;
  ffmpeg::FramePtr current;  // the latest decoded frame at or before the last target
  bool hasCurrent = false;
  int64_t currentPts = AV_NOPTS_VALUE;
  std::shared_ptr<const PixelImage> currentImage;  // `current` converted, once asked for
  ffmpeg::ScaleContextPtr scaler;
  // Images handed out lately: once their holders let go, their memory takes the next frame (a
  // 4K frame is 33 MB, and fresh memory costs as much as converting into it).
  std::vector<std::shared_ptr<const PixelImage>> handedOut;
  bool positioned = false;  // the reader and decoder continue where the last request stopped
  bool ended = false;       // every sample was read and the decoder drained
  int64_t lastTarget = 0;
  Counters counters;

  void seek(int64_t target) {
    AVStream& stream = *movie.video;
    // Start at the key frame at or before the target; when seeking fails, decode from the start.
    if (av_seek_frame(movie.input.get(), stream.index, target, AVSEEK_FLAG_BACKWARD) < 0) {
      av_seek_frame(movie.input.get(), stream.index, 0, AVSEEK_FLAG_BACKWARD | AVSEEK_FLAG_ANY);
    }
    avcodec_flush_buffers(decoder.get());
    av_packet_unref(pending.get());
    hasPending = false;
    av_frame_unref(current.get());
    hasCurrent = false;
    currentPts = AV_NOPTS_VALUE;
    currentImage.reset();
    ended = false;
    positioned = true;
    ++counters.seeks;
  }

  // Whether a key frame lies after what was decoded and at or before the target: seeking there
  // skips the frames before it.
  bool keyFrameAhead(int64_t target) {
    AVStream* stream = movie.video;
    const int index = av_index_search_timestamp(stream, target, AVSEEK_FLAG_BACKWARD);
    if (index < 0) return false;
    const AVIndexEntry* entry = avformat_index_get_entry(stream, index);
    return entry && entry->timestamp > lastTarget && entry->timestamp <= target;
  }

  // Keeps every frame out of the decoder that is at or before the target; counts them.
  void receive(int64_t target, int64_t& inDecoder) {
    while (avcodec_receive_frame(decoder.get(), frame.get()) >= 0) {
      ++counters.decodedFrames;
      if (inDecoder > 0) --inDecoder;
      const int64_t pts = frame->best_effort_timestamp != AV_NOPTS_VALUE ? frame->best_effort_timestamp : frame->pts;
      if (pts == AV_NOPTS_VALUE || pts <= target) {
        av_frame_unref(current.get());
        av_frame_move_ref(current.get(), frame.get());
        hasCurrent = true;
        currentPts = pts;
        currentImage.reset();
      }
      av_frame_unref(frame.get());
    }
  }

  // Decodes forward up to the target. Decode order is presentation order (no B-frames), so the
  // first sample after the target ends the reading and waits for the next request.
  void advance(int64_t target) {
    if (ended) return;
    int64_t inDecoder = 0;  // samples sent whose frames have not come out yet
    while (true) {
      if (!hasPending) {
        if (av_read_frame(movie.input.get(), pending.get()) < 0) {
          avcodec_send_packet(decoder.get(), nullptr);
          receive(target, inDecoder);
          ended = true;
          return;
        }
        if (pending->stream_index != movie.video->index || !isComplete(*pending, movie.fileSize)) {
          av_packet_unref(pending.get());
          continue;
        }
        hasPending = true;
      }
      if (pending->pts != AV_NOPTS_VALUE && pending->pts > target) break;
      if (avcodec_send_packet(decoder.get(), pending.get()) >= 0) {
        ++inDecoder;
        receive(target, inDecoder);
      }
      av_packet_unref(pending.get());
      hasPending = false;
    }
    if (inDecoder > 0) {
      // A decoder that holds frames back gives them up only when drained; it then has to start
      // over at the next request.
      avcodec_send_packet(decoder.get(), nullptr);
      receive(target, inDecoder);
      positioned = false;
    }
  }
};

FrameCursor::FrameCursor(const fs::path& file) : state_(std::make_unique<State>()) {
  state_->movie = openMovie(file);
  state_->decoder = openDecoder(*state_->movie.video);
  state_->pending.reset(ffmpeg::require(Code::unreadable, "cannot allocate a packet", av_packet_alloc()));
  state_->frame.reset(ffmpeg::require(Code::unreadable, "cannot allocate a frame", av_frame_alloc()));
  state_->current.reset(ffmpeg::require(Code::unreadable, "cannot allocate a frame", av_frame_alloc()));
}

FrameCursor::~FrameCursor() = default;

const FrameCursor::Counters& FrameCursor::counters() const noexcept { return state_->counters; }

std::shared_ptr<const PixelImage> FrameCursor::frameAt(int64_t offsetNanos) {
  State& s = *state_;
  const AVStream& stream = *s.movie.video;
  // Millisecond precision, as frameAt.
  const int64_t target = av_rescale_q_rnd(std::max<int64_t>(offsetNanos, 0), AVRational{1, 1'000'000'000},
                                          stream.time_base, AV_ROUND_DOWN);
  const bool sameFrameBehind = s.positioned && target < s.lastTarget && s.hasCurrent &&
                               s.currentPts != AV_NOPTS_VALUE && s.currentPts <= target;
  if (!sameFrameBehind) {
    if (!s.positioned || target < s.lastTarget || (!s.ended && s.keyFrameAhead(target))) s.seek(target);
    s.lastTarget = target;
    s.advance(target);
  }
  if (!s.hasCurrent) return nullptr;
  if (!s.currentImage) {
    std::vector<uint8_t> recycled;
    for (auto it = s.handedOut.begin(); it != s.handedOut.end();) {
      if (it->use_count() == 1) {
        std::vector<uint8_t> bytes = PixelImage::reclaim(std::move(*it));
        if (bytes.size() > recycled.size()) recycled = std::move(bytes);
        it = s.handedOut.erase(it);
      } else {
        ++it;
      }
    }
    try {
      s.currentImage =
          toImage(*s.current, stream.codecpar->width, stream.codecpar->height, &s.scaler, std::move(recycled));
    } catch (...) {
      s.positioned = false;
      throw;
    }
    ++s.counters.conversions;
    // Two are enough for a picture on screen and the one replacing it; older ones are forgotten.
    if (s.handedOut.size() >= 2) s.handedOut.erase(s.handedOut.begin());
    s.handedOut.push_back(s.currentImage);
  }
  return s.currentImage;
}

struct FrameSequence::State {
  OpenMovie movie;
  ffmpeg::CodecContextPtr decoder;
  ffmpeg::PacketPtr packet;
  ffmpeg::FramePtr frame;
  bool flushed = false;  // the decoder was told that no packet follows
};

FrameSequence::FrameSequence(const fs::path& file) : state_(std::make_unique<State>()) {
  state_->movie = openMovie(file);
  state_->decoder = openDecoder(*state_->movie.video);
  state_->packet.reset(ffmpeg::require(Code::unreadable, "cannot allocate a packet", av_packet_alloc()));
  state_->frame.reset(ffmpeg::require(Code::unreadable, "cannot allocate a frame", av_frame_alloc()));
}

FrameSequence::~FrameSequence() = default;

std::optional<FrameSequence::Frame> FrameSequence::next() {
  State& s = *state_;
  const AVStream& stream = *s.movie.video;
  while (true) {
    const int received = avcodec_receive_frame(s.decoder.get(), s.frame.get());
    if (received == 0) {
      const int64_t pts =
          s.frame->best_effort_timestamp != AV_NOPTS_VALUE ? s.frame->best_effort_timestamp : s.frame->pts;
      Frame out;
      // av_rescale_q rounds to the nearest, halves away from zero.
      out.presentationNanos = pts == AV_NOPTS_VALUE ? 0 : av_rescale_q(pts, stream.time_base, AVRational{1, 1'000'000'000});
      try {
        out.image = toImage(*s.frame, stream.codecpar->width, stream.codecpar->height);
      } catch (...) {
        av_frame_unref(s.frame.get());
        throw;
      }
      av_frame_unref(s.frame.get());
      return out;
    }
    if (received == AVERROR_EOF) return std::nullopt;
    if (received != AVERROR(EAGAIN)) ffmpeg::check(Code::unreadable, "cannot decode a frame", received);
    if (s.flushed) return std::nullopt;

    // The decoder wants input: the next complete sample of the video track, or the end.
    bool sent = false;
    while (!sent && av_read_frame(s.movie.input.get(), s.packet.get()) >= 0) {
      if (s.packet->stream_index == stream.index && isComplete(*s.packet, s.movie.fileSize)) {
        const int rc = avcodec_send_packet(s.decoder.get(), s.packet.get());
        av_packet_unref(s.packet.get());
        ffmpeg::check(Code::unreadable, "cannot decode a sample", rc);
        sent = true;
      } else {
        av_packet_unref(s.packet.get());
      }
    }
    if (!sent) {
      avcodec_send_packet(s.decoder.get(), nullptr);
      s.flushed = true;
    }
  }
}

}  // namespace orlume::FFmpegMovieReader
