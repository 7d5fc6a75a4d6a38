#include "OrlumeCore/Audio/Linux/FFmpegAudio.hpp"

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "OrlumeCore/Audio/AudioCompactor.hpp"
#include "OrlumeCore/Video/Linux/FFmpegSupport.hpp"

namespace orlume::FFmpegAudio {

namespace fs = std::filesystem;
using AudioCompactor::CompactError;

namespace {

struct ResamplerDeleter {
  void operator()(SwrContext* s) const noexcept { swr_free(&s); }
};
struct FifoDeleter {
  void operator()(AVAudioFifo* f) const noexcept { av_audio_fifo_free(f); }
};
// An output container from avformat_alloc_output_context2, with its file when one was opened.
struct OutputDeleter {
  void operator()(AVFormatContext* c) const noexcept {
    if (c->pb != nullptr) avio_closep(&c->pb);
    avformat_free_context(c);
  }
};
using ResamplerPtr = std::unique_ptr<SwrContext, ResamplerDeleter>;
using FifoPtr = std::unique_ptr<AVAudioFifo, FifoDeleter>;
using OutputPtr = std::unique_ptr<AVFormatContext, OutputDeleter>;

int readCheck(std::string_view what, int rc) {
  if (rc < 0) throw CompactError::readFailed(std::string(what) + ": " + ffmpeg::errorText(rc));
  return rc;
}
int writeCheck(std::string_view what, int rc) {
  if (rc < 0) throw CompactError::writeFailed(std::string(what) + ": " + ffmpeg::errorText(rc));
  return rc;
}

ffmpeg::InputPtr openInput(const fs::path& file) {
  AVFormatContext* raw = nullptr;
  readCheck("cannot open " + file.filename().string(), avformat_open_input(&raw, file.c_str(), nullptr, nullptr));
  ffmpeg::InputPtr input(raw);
  readCheck("cannot read the streams of " + file.filename().string(), avformat_find_stream_info(input.get(), nullptr));
  return input;
}

// The first audio stream's decoder, opened. Throws noAudioTrack or readFailed.
struct AudioInput {
  ffmpeg::InputPtr container;
  int streamIndex = -1;
  ffmpeg::CodecContextPtr decoder;
};

AudioInput openAudio(const fs::path& file) {
  AudioInput input;
  input.container = openInput(file);
  input.streamIndex = av_find_best_stream(input.container.get(), AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (input.streamIndex < 0) throw CompactError::noAudioTrack();
  const AVStream* stream = input.container->streams[input.streamIndex];
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (codec == nullptr) throw CompactError::readFailed("no decoder for the audio of " + file.filename().string());
  input.decoder.reset(avcodec_alloc_context3(codec));
  if (!input.decoder) throw CompactError::readFailed("cannot allocate the decoder");
  readCheck("cannot configure the decoder", avcodec_parameters_to_context(input.decoder.get(), stream->codecpar));
  input.decoder->pkt_timebase = stream->time_base;
  readCheck("cannot open the decoder", avcodec_open2(input.decoder.get(), codec, nullptr));
  if (input.decoder->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC && input.decoder->ch_layout.nb_channels > 0) {
    const int channels = input.decoder->ch_layout.nb_channels;
    av_channel_layout_uninit(&input.decoder->ch_layout);
    av_channel_layout_default(&input.decoder->ch_layout, channels);
  }
  return input;
}

// Feeds every decoded frame of the input's audio stream to `onFrame`, in order, then returns.
// Throws readFailed when a packet cannot be read or decoded.
void decodeAll(AudioInput& input, const std::function<void(const AVFrame&)>& onFrame) {
  const ffmpeg::PacketPtr packet(av_packet_alloc());
  const ffmpeg::FramePtr frame(av_frame_alloc());
  if (!packet || !frame) throw CompactError::readFailed("cannot allocate decoding buffers");
  const auto drain = [&] {
    while (true) {
      const int rc = avcodec_receive_frame(input.decoder.get(), frame.get());
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
      readCheck("cannot decode the audio", rc);
      onFrame(*frame);
      av_frame_unref(frame.get());
    }
  };
  while (true) {
    const int rc = av_read_frame(input.container.get(), packet.get());
    if (rc == AVERROR_EOF) break;
    readCheck("cannot read the audio", rc);
    if (packet->stream_index == input.streamIndex) {
      const int sent = avcodec_send_packet(input.decoder.get(), packet.get());
      av_packet_unref(packet.get());
      if (sent != AVERROR(EAGAIN)) readCheck("cannot decode the audio", sent);
      drain();
    } else {
      av_packet_unref(packet.get());
    }
  }
  readCheck("cannot finish decoding", avcodec_send_packet(input.decoder.get(), nullptr));
  drain();
}

}  // namespace

std::optional<AudioFileSummary> summarize(const fs::path& file) noexcept {
  try {
    ffmpeg::quietLibraryLogs();
    AudioInput input = openAudio(file);
    const AVStream* stream = input.container->streams[input.streamIndex];
    AudioFileSummary summary;
    if (stream->codecpar->sample_rate > 0) summary.sampleRate = stream->codecpar->sample_rate;
    if (stream->codecpar->ch_layout.nb_channels != 0) summary.channels = stream->codecpar->ch_layout.nb_channels;
    if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
      summary.durationSeconds = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
    } else {
      // No recorded length (a container cut off before its header was final): count samples.
      int64_t samples = 0;
      int sampleRate = 0;
      decodeAll(input, [&](const AVFrame& frame) {
        samples += frame.nb_samples;
        sampleRate = frame.sample_rate;
      });
      summary.durationSeconds = sampleRate > 0 ? static_cast<double>(samples) / sampleRate : 0;
    }
    return summary;
  } catch (...) {
    return std::nullopt;
  }
}

void transcodeToAAC(const fs::path& src, const fs::path& dst, double sampleRate, int64_t bitRate) {
  ffmpeg::quietLibraryLogs();
  std::error_code ignored;
  fs::remove(dst, ignored);

  AudioInput input = openAudio(src);

  const int outRate = static_cast<int>(std::lround(sampleRate));
  if (outRate <= 0 || bitRate <= 0) throw CompactError::writeFailed("the sample rate and bit rate must be positive");
  const AVCodec* codec = avcodec_find_encoder_by_name("aac");
  if (codec == nullptr) throw CompactError::writeFailed("the AAC encoder is not available");
  const ffmpeg::CodecContextPtr encoder(avcodec_alloc_context3(codec));
  if (!encoder) throw CompactError::writeFailed("cannot allocate the encoder");
  encoder->sample_rate = outRate;
  av_channel_layout_default(&encoder->ch_layout, 1);
  encoder->sample_fmt = AV_SAMPLE_FMT_FLTP;
  encoder->bit_rate = bitRate;
  encoder->time_base = AVRational{1, outRate};

  AVFormatContext* rawOutput = nullptr;
  writeCheck("cannot create " + dst.filename().string(),
             avformat_alloc_output_context2(&rawOutput, nullptr, "ipod", dst.c_str()));
  const OutputPtr output(rawOutput);
  if (output->oformat->flags & AVFMT_GLOBALHEADER) encoder->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  writeCheck("cannot open the AAC encoder", avcodec_open2(encoder.get(), codec, nullptr));
  AVStream* stream = avformat_new_stream(output.get(), nullptr);
  if (stream == nullptr) throw CompactError::writeFailed("cannot add the audio track");
  writeCheck("cannot describe the audio track", avcodec_parameters_from_context(stream->codecpar, encoder.get()));
  stream->time_base = encoder->time_base;
  writeCheck("cannot create " + dst.filename().string(), avio_open(&output->pb, dst.c_str(), AVIO_FLAG_WRITE));
  writeCheck("cannot start writing " + dst.filename().string(), avformat_write_header(output.get(), nullptr));

  // Mono as the plain average of the channels, so that a sound on every channel keeps its level.
  SwrContext* rawResampler = nullptr;
  writeCheck("cannot set up the resampler",
             swr_alloc_set_opts2(&rawResampler, &encoder->ch_layout, AV_SAMPLE_FMT_FLTP, outRate,
                                 &input.decoder->ch_layout, input.decoder->sample_fmt, input.decoder->sample_rate, 0,
                                 nullptr));
  const ResamplerPtr resampler(rawResampler);
  const int inChannels = std::max(1, input.decoder->ch_layout.nb_channels);
  const std::vector<double> matrix(static_cast<size_t>(inChannels), 1.0 / inChannels);
  writeCheck("cannot set the channel mix", swr_set_matrix(resampler.get(), matrix.data(), inChannels));
  writeCheck("cannot start the resampler", swr_init(resampler.get()));

  const FifoPtr fifo(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, 1, 4096));
  const ffmpeg::PacketPtr packet(av_packet_alloc());
  if (!fifo || !packet) throw CompactError::writeFailed("cannot allocate encoding buffers");

  const auto receivePackets = [&] {
    while (true) {
      const int rc = avcodec_receive_packet(encoder.get(), packet.get());
      if (rc == AVERROR(EAGAIN) || rc == AVERROR_EOF) return;
      writeCheck("cannot encode the audio", rc);
      av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
      packet->stream_index = stream->index;
      writeCheck("cannot write the audio", av_interleaved_write_frame(output.get(), packet.get()));
    }
  };
  const int frameSize = encoder->frame_size > 0 ? encoder->frame_size : 1024;
  const bool takesShortLastFrame = (codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0;
  int64_t nextPts = 0;
  const auto encodeQueued = [&](bool finishing) {
    while (av_audio_fifo_size(fifo.get()) >= frameSize || (finishing && av_audio_fifo_size(fifo.get()) > 0)) {
      const int available = std::min(av_audio_fifo_size(fifo.get()), frameSize);
      const ffmpeg::FramePtr frame(av_frame_alloc());
      if (!frame) throw CompactError::writeFailed("cannot allocate an audio frame");
      frame->nb_samples = takesShortLastFrame ? available : frameSize;
      frame->format = AV_SAMPLE_FMT_FLTP;
      frame->sample_rate = outRate;
      writeCheck("cannot describe an audio frame", av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout));
      writeCheck("cannot allocate an audio frame", av_frame_get_buffer(frame.get(), 0));
      // A short last frame is padded with silence for an encoder that takes whole frames only.
      std::fill_n(reinterpret_cast<float*>(frame->data[0]), frame->nb_samples, 0.0f);
      if (av_audio_fifo_read(fifo.get(), reinterpret_cast<void**>(frame->data), available) < available) {
        throw CompactError::writeFailed("cannot take samples from the queue");
      }
      frame->pts = nextPts;
      nextPts += available;
      writeCheck("cannot encode the audio", avcodec_send_frame(encoder.get(), frame.get()));
      receivePackets();
    }
  };
  std::vector<float> converted;
  const auto queueConverted = [&](const uint8_t** in, int inSamples) {
    while (true) {
      const int capacity = swr_get_out_samples(resampler.get(), inSamples) + 256;
      converted.resize(static_cast<size_t>(std::max(capacity, 256)));
      uint8_t* planes[1] = {reinterpret_cast<uint8_t*>(converted.data())};
      const int made = writeCheck("cannot resample the audio",
                                  swr_convert(resampler.get(), planes, static_cast<int>(converted.size()), in, inSamples));
      if (made > 0 && av_audio_fifo_write(fifo.get(), reinterpret_cast<void**>(planes), made) < made) {
        throw CompactError::writeFailed("cannot queue resampled audio");
      }
      // Input is consumed in one call; only the flush (no input) is repeated until it runs dry.
      if (in != nullptr || made == 0) return;
    }
  };

  decodeAll(input, [&](const AVFrame& frame) {
    queueConverted(const_cast<const uint8_t**>(frame.extended_data), frame.nb_samples);
    encodeQueued(false);
  });
  queueConverted(nullptr, 0);
  encodeQueued(true);
  writeCheck("cannot finish encoding", avcodec_send_frame(encoder.get(), nullptr));
  receivePackets();
  writeCheck("cannot finish " + dst.filename().string(), av_write_trailer(output.get()));
  writeCheck("cannot close " + dst.filename().string(), avio_closep(&output->pb));
}

}  // namespace orlume::FFmpegAudio
