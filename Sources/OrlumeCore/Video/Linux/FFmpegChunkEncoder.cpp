#include "OrlumeCore/Video/Linux/FFmpegChunkEncoder.hpp"

extern "C" {
#include <libavutil/intreadwrite.h>
#include <libavutil/opt.h>
}

#include <algorithm>
#include <cstring>
#include <optional>
#include <limits>
#include <string>
#include <system_error>
#include <vector>

#include "OrlumeCore/Video/Linux/FFmpegSupport.hpp"

namespace orlume {

namespace fs = std::filesystem;
using Code = VideoCodecError::Code;

namespace {

constexpr AVRational kMillisecond{1, 1000};
constexpr int64_t kNanosPerMs = 1'000'000;
// Each frame its own fragment, cut by us once its duration is known; the header stands alone.
constexpr const char* kMovFlags = "frag_custom+empty_moov+default_base_moof";
constexpr const char* kPreset = "ultrafast";
// The capture cadence, which average-bit-rate mode needs to spread its bits per second over the
// frames that really come. The quality mode does not use it: there every frame gets one fixed
// quantiser (see the header).
constexpr AVRational kCaptureFrameRate{1, 2};

std::string x265Params(const VideoCompressionConfig& compression) {
  std::string params =
      "log-level=none:info=0:bframes=0:rc-lookahead=0:scenecut=0:open-gop=0:frame-threads=1:pools=none"
      // Scrolled text moves by tens of pixels between frames; the preset's diamond search misses
      // that and codes the page anew (three times the bytes and nearly twice the CPU).
      ":me=umh"
      // Coding units of 32 pixels at least, split into transforms of 16 at most: the preset's
      // 16-pixel units made every key frame of a page of text weigh each block at two sizes,
      // for a third more CPU per frame (key frames most), with the same bytes and text as
      // legible once decoded.
      ":min-cu-size=32:max-tu-size=16";
  if (compression.maxKeyFrameIntervalFrames && *compression.maxKeyFrameIntervalFrames > 0) {
    params += ":keyint=" + std::to_string(*compression.maxKeyFrameIntervalFrames) + ":min-keyint=1";
  } else {
    params += ":keyint=-1";  // no frame-count limit; time-based key frames are forced per frame
  }
  return params;
}

// The container's output context with its file, closed (and the file removed when asked) on
// destruction.
class Output {
 public:
  Output() = default;
  ~Output() { close(false); }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  AVFormatContext* context = nullptr;
  fs::path file;
  bool removeOnClose = true;  // until the header is written

  void close(bool keepFile) noexcept {
    if (context == nullptr) return;
    if (context->pb != nullptr) avio_closep(&context->pb);
    avformat_free_context(context);
    context = nullptr;
    if (!keepFile && removeOnClose) {
      std::error_code ignored;
      fs::remove(file, ignored);
    }
  }
};

class FFmpegChunkEncoder final : public VideoChunkEncoder {
 public:
  FFmpegChunkEncoder(const fs::path& file, int64_t width, int64_t height, const VideoCompressionConfig& compression)
      : width_(width), height_(height), encodedWidth_((width + 1) & ~int64_t{1}), encodedHeight_((height + 1) & ~int64_t{1}) {
    ffmpeg::quietLibraryLogs();
    output_.file = file;
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384) {
      throw VideoCodecError(Code::cannotAddInput, "unsupported frame size " + std::to_string(width) + "x" +
                                                      std::to_string(height));
    }
    if (compression.maxKeyFrameIntervalSeconds && *compression.maxKeyFrameIntervalSeconds > 0) {
      keyIntervalMs_ = static_cast<int64_t>(*compression.maxKeyFrameIntervalSeconds * 1000.0);
    }

    ffmpeg::check(Code::cannotCreateFile, "cannot create the movie container",
                  avformat_alloc_output_context2(&output_.context, nullptr, "mov", file.c_str()));
    const AVCodec* codec = ffmpeg::require(Code::cannotAddInput, "no libx265 encoder", avcodec_find_encoder_by_name("libx265"));
    stream_ = ffmpeg::require(Code::cannotAddInput, "cannot add the video track", avformat_new_stream(output_.context, nullptr));
    encoder_.reset(ffmpeg::require(Code::cannotAddInput, "cannot allocate the encoder", avcodec_alloc_context3(codec)));
    encoder_->width = static_cast<int>(encodedWidth_);
    encoder_->height = static_cast<int>(encodedHeight_);
    encoder_->pix_fmt = AV_PIX_FMT_YUV420P;
    encoder_->time_base = kMillisecond;
    encoder_->framerate = kCaptureFrameRate;
    encoder_->color_range = AVCOL_RANGE_MPEG;
    encoder_->colorspace = AVCOL_SPC_SMPTE170M;
    encoder_->color_primaries = AVCOL_PRI_SMPTE170M;
    encoder_->color_trc = AVCOL_TRC_SMPTE170M;
    encoder_->thread_count = 1;
    if (output_.context->oformat->flags & AVFMT_GLOBALHEADER) encoder_->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    av_opt_set(encoder_->priv_data, "preset", kPreset, 0);
    av_opt_set_int(encoder_->priv_data, "forced-idr", 1, 0);
    if (compression.averageBitRate && *compression.averageBitRate > 0) {
      encoder_->bit_rate = *compression.averageBitRate;
    } else {
      const double quality = compression.quality.value_or(VideoCompressionConfig::defaultConfig().quality.value_or(0.6));
      av_opt_set_int(encoder_->priv_data, "qp", VideoCompressionConfig::quantizer(quality), 0);
    }
    av_opt_set(encoder_->priv_data, "x265-params", x265Params(compression).c_str(), 0);
    ffmpeg::check(Code::cannotAddInput, "cannot open the HEVC encoder", avcodec_open2(encoder_.get(), codec, nullptr));
    ffmpeg::check(Code::cannotAddInput, "cannot describe the video track",
                  avcodec_parameters_from_context(stream_->codecpar, encoder_.get()));
    // The movie records the frame's own size; readers crop the padding of odd sizes away.
    stream_->codecpar->width = static_cast<int>(width_);
    stream_->codecpar->height = static_cast<int>(height_);
    stream_->time_base = kMillisecond;

    picture_.reset(ffmpeg::require(Code::cannotAddInput, "cannot allocate a picture", av_frame_alloc()));
    picture_->format = AV_PIX_FMT_YUV420P;
    picture_->width = encoder_->width;
    picture_->height = encoder_->height;
    ffmpeg::check(Code::cannotAddInput, "cannot allocate a picture", av_frame_get_buffer(picture_.get(), 0));
    scaler_.reset(ffmpeg::require(Code::cannotAddInput, "cannot set up the colour conversion",
                                  sws_getContext(encoder_->width, encoder_->height, AV_PIX_FMT_BGRA, encoder_->width,
                                                 encoder_->height, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr,
                                                 nullptr)));
    packet_.reset(ffmpeg::require(Code::cannotAddInput, "cannot allocate a packet", av_packet_alloc()));
    held_.reset(ffmpeg::require(Code::cannotAddInput, "cannot allocate a packet", av_packet_alloc()));

    ffmpeg::check(Code::cannotCreateFile, "cannot create the movie file",
                  avio_open(&output_.context->pb, file.c_str(), AVIO_FLAG_WRITE));
    AVDictionary* options = nullptr;
    av_dict_set(&options, "movflags", kMovFlags, 0);
    av_dict_set(&options, "video_track_timescale", "1000", 0);
    const int rc = avformat_write_header(output_.context, &options);
    av_dict_free(&options);
    ffmpeg::check(Code::cannotStartWriting, "cannot write the movie header", rc);
    // The header on disk at once: a chunk cut off before its second frame is still a movie.
    avio_flush(output_.context->pb);
    output_.removeOnClose = false;
  }

  bool isReadyForMoreMediaData() override {
    // Encoding is synchronous: every frame leaves the encoder before append returns.
    return !finished_;
  }

  void append(const PixelImage& image, int64_t presentationNanos) override {
    if (finished_) throw VideoCodecError(Code::appendFailed, "the chunk is already finished");
    if (image.width() != width_ || image.height() != height_) {
      throw VideoCodecError(Code::pixelBuffer, "frame size differs from the chunk's");
    }
    convert(image);
    int64_t pts = std::max<int64_t>(presentationNanos, 0) / kNanosPerMs;
    if (lastPts_ && pts <= *lastPts_) pts = *lastPts_ + 1;
    picture_->pts = pts;
    const bool forceKey = keyIntervalMs_ > 0 && (!lastKeyPts_ || pts - *lastKeyPts_ >= keyIntervalMs_);
    picture_->pict_type = forceKey ? AV_PICTURE_TYPE_I : AV_PICTURE_TYPE_NONE;
    ffmpeg::check(Code::appendFailed, "the encoder refused the frame", avcodec_send_frame(encoder_.get(), picture_.get()));
    lastPts_ = pts;
    drainEncoder(Code::appendFailed);
  }

  std::optional<double> averageQuantizer() const override {
    if (quantizedFrames_ == 0) return std::nullopt;
    return quantizerSum_ / static_cast<double>(quantizedFrames_);
  }

  void finish(int64_t endNanos) override {
    if (finished_) throw VideoCodecError(Code::finishFailed, "the chunk is already finished");
    finished_ = true;
    ffmpeg::check(Code::finishFailed, "cannot flush the encoder", avcodec_send_frame(encoder_.get(), nullptr));
    drainEncoder(Code::finishFailed);
    if (held_->data != nullptr) {
      const int64_t endMs = std::max<int64_t>(endNanos, 0) / kNanosPerMs;
      held_->duration = std::max<int64_t>(endMs - held_->dts, 1);
      ffmpeg::check(Code::finishFailed, "cannot write the last frame", av_write_frame(output_.context, held_.get()));
      av_packet_unref(held_.get());
    }
    ffmpeg::check(Code::finishFailed, "cannot complete the movie", av_write_trailer(output_.context));
    avio_flush(output_.context->pb);
    const int error = output_.context->pb->error;
    output_.close(true);
    ffmpeg::check(Code::finishFailed, "cannot write the movie file", error);
  }

 private:
  void convert(const PixelImage& image) {
    ffmpeg::check(Code::pixelBuffer, "cannot reuse the picture", av_frame_make_writable(picture_.get()));
    const uint8_t* source = image.bytes().data();
    int stride = static_cast<int>(image.bytesPerRow());
    if (encodedWidth_ != width_ || encodedHeight_ != height_) {
      padded_.resize(static_cast<size_t>(encodedWidth_ * encodedHeight_ * 4));
      const size_t rowBytes = static_cast<size_t>(width_) * 4;
      const size_t paddedRow = static_cast<size_t>(encodedWidth_) * 4;
      for (int64_t y = 0; y < encodedHeight_; ++y) {
        uint8_t* out = padded_.data() + static_cast<size_t>(y) * paddedRow;
        std::memcpy(out, image.row(std::min(y, height_ - 1)), rowBytes);
        if (encodedWidth_ != width_) std::memcpy(out + rowBytes, out + rowBytes - 4, 4);
      }
      source = padded_.data();
      stride = static_cast<int>(paddedRow);
    }
    const uint8_t* planes[1] = {source};
    const int strides[1] = {stride};
    const int rows = sws_scale(scaler_.get(), planes, strides, 0, static_cast<int>(encodedHeight_), picture_->data,
                               picture_->linesize);
    if (rows <= 0) throw VideoCodecError(Code::pixelBuffer, "cannot convert the frame's colours");
  }

  // Moves every packet the encoder has ready into the file. A packet waits in held_ until the
  // next one fixes its duration; then it is written as one fragment and handed to the kernel.
  void drainEncoder(Code code) {
    while (true) {
      const int rc = avcodec_receive_packet(encoder_.get(), packet_.get());
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
      ffmpeg::check(code, "the encoder failed", rc);
      packet_->stream_index = stream_->index;
      av_packet_rescale_ts(packet_.get(), encoder_->time_base, stream_->time_base);
      if (packet_->flags & AV_PKT_FLAG_KEY) lastKeyPts_ = packet_->pts;
      noteQuantizer(*packet_);
      if (held_->data != nullptr) {
        held_->duration = std::max<int64_t>(packet_->dts - held_->dts, 1);
        const int written = av_write_frame(output_.context, held_.get());
        av_packet_unref(held_.get());
        ffmpeg::check(code, "cannot write a frame", written);
        ffmpeg::check(code, "cannot write a fragment", av_write_frame(output_.context, nullptr));
        avio_flush(output_.context->pb);
        ffmpeg::check(code, "cannot write the movie file", output_.context->pb->error);
      }
      av_packet_move_ref(held_.get(), packet_.get());
    }
  }

  // libx265 reports each frame's QP in the packet's quality side data, as a lambda
  // (QP × FF_QP2LAMBDA) in its first four bytes.
  void noteQuantizer(const AVPacket& packet) {
    size_t size = 0;
    const uint8_t* stats = av_packet_get_side_data(&packet, AV_PKT_DATA_QUALITY_STATS, &size);
    if (stats == nullptr || size < 4) return;
    const int32_t lambda = static_cast<int32_t>(AV_RL32(stats));
    quantizerSum_ += static_cast<double>(lambda) / FF_QP2LAMBDA;
    ++quantizedFrames_;
  }

  const int64_t width_;
  const int64_t height_;
  const int64_t encodedWidth_;
  const int64_t encodedHeight_;
  int64_t keyIntervalMs_ = 0;  // 0: no time-based key frames
  Output output_;              // declared before the codec objects: closed after them
  AVStream* stream_ = nullptr;  // owned by output_
  ffmpeg::CodecContextPtr encoder_;
  ffmpeg::FramePtr picture_;
  ffmpeg::ScaleContextPtr scaler_;
  ffmpeg::PacketPtr packet_;
  ffmpeg::PacketPtr held_;
  std::vector<uint8_t> padded_;
  std::optional<int64_t> lastPts_;
  std::optional<int64_t> lastKeyPts_;
  double quantizerSum_ = 0;
  int64_t quantizedFrames_ = 0;
  bool finished_ = false;
};

class FFmpegChunkEncoderFactory final : public VideoChunkEncoderFactory {
 public:
  std::unique_ptr<VideoChunkEncoder> start(const fs::path& file, int64_t width, int64_t height,
                                           const VideoCompressionConfig& compression) override {
    return std::make_unique<FFmpegChunkEncoder>(file, width, height, compression);
  }
};

}  // namespace

std::shared_ptr<VideoChunkEncoderFactory> makeFFmpegChunkEncoderFactory() {
  return std::make_shared<FFmpegChunkEncoderFactory>();
}

}  // namespace orlume
