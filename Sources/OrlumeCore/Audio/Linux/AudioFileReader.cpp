#include "OrlumeCore/Audio/Linux/AudioFileReader.hpp"

extern "C" {
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cerrno>
#include <exception>
#include <string>

#include "OrlumeCore/Audio/AudioReadError.hpp"
#include "OrlumeCore/Video/Linux/FFmpegSupport.hpp"

namespace orlume {

namespace fs = std::filesystem;
using Code = AudioReadError::Code;

namespace {

struct ResamplerDeleter {
  void operator()(SwrContext* s) const noexcept { swr_free(&s); }
};
struct FifoDeleter {
  void operator()(AVAudioFifo* f) const noexcept { av_audio_fifo_free(f); }
};
// A custom input's context and its buffer (which the context may have replaced).
struct InputOutputDeleter {
  void operator()(AVIOContext* context) const noexcept {
    av_freep(&context->buffer);
    avio_context_free(&context);
  }
};
// What a custom input reads at a time.
constexpr int kSourceBufferBytes = 64 * 1024;
struct LayoutOwner {
  AVChannelLayout layout{};
  ~LayoutOwner() { av_channel_layout_uninit(&layout); }
};

}  // namespace

struct AudioFileReader::State {
  fs::path file;
  AudioFileReader::ByteSource source;  // empty for a file read by its path
  std::exception_ptr sourceError;      // what the source threw, handed on in place of the demuxer's error
  // Closed after the container that reads through it.
  std::unique_ptr<AVIOContext, InputOutputDeleter> input;
  ffmpeg::InputPtr container;
  int streamIndex = -1;
  ffmpeg::CodecContextPtr decoder;
  ffmpeg::PacketPtr packet{av_packet_alloc()};
  ffmpeg::FramePtr frame{av_frame_alloc()};
  std::unique_ptr<SwrContext, ResamplerDeleter> resampler;  // made on the first decoded frame
  std::unique_ptr<AVAudioFifo, FifoDeleter> fifo;
  AudioFileReader::StreamInfo info;
  bool mixToMono = false;
  int outRate = 0;
  LayoutOwner outLayout;
  bool inputEnded = false;  // the demuxer reported its end and the decoder was told
  bool finished = false;    // the decoder and the resampler are drained
  std::vector<std::vector<float>> scratch;

  int checked(Code code, std::string_view what, int rc) const {
    if (rc < 0 && sourceError) std::rethrow_exception(sourceError);
    if (rc < 0) throw AudioReadError(code, file, std::string(what) + ": " + ffmpeg::errorText(rc));
    return rc;
  }

  void openResampler(const AVFrame& first) {
    LayoutOwner in;
    if (first.ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || first.ch_layout.nb_channels == 0) {
      const int count = first.ch_layout.nb_channels > 0 ? first.ch_layout.nb_channels : decoder->ch_layout.nb_channels;
      av_channel_layout_default(&in.layout, std::max(1, count));
    } else {
      checked(Code::decodeFailed, "cannot read the channel layout", av_channel_layout_copy(&in.layout, &first.ch_layout));
    }
    SwrContext* raw = nullptr;
    checked(Code::decodeFailed, "cannot set up the converter",
            swr_alloc_set_opts2(&raw, &outLayout.layout, AV_SAMPLE_FMT_FLTP, outRate, &in.layout,
                                static_cast<AVSampleFormat>(first.format), first.sample_rate, 0, nullptr));
    resampler.reset(raw);
    if (mixToMono) {
      const int inChannels = std::max(1, in.layout.nb_channels);
      const std::vector<double> matrix(static_cast<size_t>(inChannels), 1.0 / inChannels);
      checked(Code::decodeFailed, "cannot set the channel mix", swr_set_matrix(raw, matrix.data(), inChannels));
    }
    checked(Code::decodeFailed, "cannot start the converter", swr_init(raw));
  }

  // Converts `inSamples` frames (none: drains the converter) and queues the result.
  void convert(const uint8_t** in, int inSamples) {
    if (!resampler) return;  // nothing was ever decoded, so nothing is held back either
    const int outChannels = outLayout.layout.nb_channels;
    while (true) {
      const int capacity = std::max(swr_get_out_samples(resampler.get(), inSamples), 0) + 256;
      scratch.resize(static_cast<size_t>(outChannels));
      std::vector<uint8_t*> planes(static_cast<size_t>(outChannels));
      for (int c = 0; c < outChannels; ++c) {
        scratch[static_cast<size_t>(c)].resize(static_cast<size_t>(capacity));
        planes[static_cast<size_t>(c)] = reinterpret_cast<uint8_t*>(scratch[static_cast<size_t>(c)].data());
      }
      const int made = checked(Code::decodeFailed, "cannot convert the samples",
                               swr_convert(resampler.get(), planes.data(), capacity, in, inSamples));
      if (made > 0 && av_audio_fifo_write(fifo.get(), reinterpret_cast<void**>(planes.data()), made) < made) {
        throw AudioReadError(Code::decodeFailed, file, "cannot queue the converted samples");
      }
      // Input is consumed in one call; only the drain (no input) repeats until it runs dry.
      if (in != nullptr || made == 0) return;
    }
  }

  // Decodes until some samples were queued or everything is drained.
  void pump() {
    while (true) {
      const int received = avcodec_receive_frame(decoder.get(), frame.get());
      if (received == 0) {
        if (!resampler) openResampler(*frame);
        convert(const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
        av_frame_unref(frame.get());
        return;
      }
      if (received == AVERROR_EOF) {
        convert(nullptr, 0);
        finished = true;
        return;
      }
      if (received != AVERROR(EAGAIN)) checked(Code::decodeFailed, "cannot decode the audio", received);
      if (inputEnded) {  // a decoder that wants input after its end: nothing more will come
        convert(nullptr, 0);
        finished = true;
        return;
      }
      const int rc = av_read_frame(container.get(), packet.get());
      // A source that failed may look ended to the demuxer.
      if (rc == AVERROR_EOF && sourceError) std::rethrow_exception(sourceError);
      if (rc == AVERROR_EOF) {
        inputEnded = true;
        checked(Code::decodeFailed, "cannot finish decoding", avcodec_send_packet(decoder.get(), nullptr));
        continue;
      }
      checked(Code::decodeFailed, "cannot read the audio", rc);
      if (packet->stream_index == streamIndex) {
        const int sent = avcodec_send_packet(decoder.get(), packet.get());
        av_packet_unref(packet.get());
        if (sent != AVERROR(EAGAIN)) checked(Code::decodeFailed, "cannot decode the audio", sent);
      } else {
        av_packet_unref(packet.get());
      }
    }
  }
};

AudioFileReader::AudioFileReader(const fs::path& file, std::optional<Conversion> conversion)
    : AudioFileReader(ByteSource{}, file, conversion) {}

AudioFileReader::AudioFileReader(ByteSource source, const fs::path& name, std::optional<Conversion> conversion)
    : state_(std::make_unique<State>()) {
  ffmpeg::quietLibraryLogs();
  State& s = *state_;
  const fs::path& file = name;
  s.file = file;
  s.source = std::move(source);
  if (!s.packet || !s.frame) throw AudioReadError(Code::decodeFailed, file, "cannot allocate decoding buffers");

  AVFormatContext* raw = nullptr;
  if (s.source) {
    auto* buffer = static_cast<unsigned char*>(av_malloc(kSourceBufferBytes));
    if (buffer == nullptr) throw AudioReadError(Code::decodeFailed, file, "cannot allocate decoding buffers");
    // No seek callback: the demuxer reads the bytes once, in order.
    s.input.reset(avio_alloc_context(buffer, kSourceBufferBytes, 0, &s, [](void* opaque, uint8_t* into, int size) -> int {
      auto& state = *static_cast<State*>(opaque);
      if (state.sourceError) return AVERROR(EIO);
      try {
        const size_t got = state.source(std::span<uint8_t>(into, static_cast<size_t>(size)));
        return got == 0 ? AVERROR_EOF : static_cast<int>(got);
      } catch (...) {
        state.sourceError = std::current_exception();
        return AVERROR(EIO);
      }
    }, nullptr, nullptr));
    if (!s.input) {
      av_free(buffer);
      throw AudioReadError(Code::decodeFailed, file, "cannot allocate decoding buffers");
    }
    raw = avformat_alloc_context();
    if (raw == nullptr) throw AudioReadError(Code::decodeFailed, file, "cannot allocate decoding buffers");
    raw->pb = s.input.get();
    raw->flags |= AVFMT_FLAG_CUSTOM_IO;
  }
  // On failure the container is freed by the call itself.
  const int opened = avformat_open_input(&raw, s.source ? "" : file.c_str(), nullptr, nullptr);
  if (opened == AVERROR(ENOENT) && !s.source) throw AudioReadError(Code::fileMissing, file);
  s.checked(Code::unreadable, "cannot open", opened);
  s.container.reset(raw);
  s.checked(Code::unreadable, "cannot read the streams", avformat_find_stream_info(raw, nullptr));
  s.streamIndex = av_find_best_stream(raw, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (s.streamIndex < 0) throw AudioReadError(Code::noAudioTrack, file);

  const AVStream* stream = raw->streams[s.streamIndex];
  s.info.sampleRate = stream->codecpar->sample_rate;
  s.info.channels = stream->codecpar->ch_layout.nb_channels;
  if (stream->duration != AV_NOPTS_VALUE && stream->duration > 0) {
    s.info.durationSeconds = static_cast<double>(stream->duration) * av_q2d(stream->time_base);
  }
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (codec == nullptr) throw AudioReadError(Code::decodeFailed, file, "no decoder for its audio");
  s.decoder.reset(avcodec_alloc_context3(codec));
  if (!s.decoder) throw AudioReadError(Code::decodeFailed, file, "cannot allocate the decoder");
  s.checked(Code::decodeFailed, "cannot configure the decoder",
            avcodec_parameters_to_context(s.decoder.get(), stream->codecpar));
  s.decoder->pkt_timebase = stream->time_base;
  s.checked(Code::decodeFailed, "cannot open the decoder", avcodec_open2(s.decoder.get(), codec, nullptr));

  const int fileChannels = std::max(1, s.decoder->ch_layout.nb_channels);
  s.mixToMono = conversion && conversion->mono && fileChannels > 1;
  s.outRate = conversion ? conversion->sampleRate : s.decoder->sample_rate;
  if (s.outRate <= 0) throw AudioReadError(Code::decodeFailed, file, "the sample rate is not above 0");
  av_channel_layout_default(&s.outLayout.layout, conversion && conversion->mono ? 1 : fileChannels);
  s.fifo.reset(av_audio_fifo_alloc(AV_SAMPLE_FMT_FLTP, s.outLayout.layout.nb_channels, 4096));
  if (!s.fifo) throw AudioReadError(Code::decodeFailed, file, "cannot allocate the sample queue");
}

AudioFileReader::~AudioFileReader() = default;

int AudioFileReader::sampleRate() const noexcept { return state_->outRate; }

int AudioFileReader::channels() const noexcept { return state_->outLayout.layout.nb_channels; }

const AudioFileReader::StreamInfo& AudioFileReader::stream() const noexcept { return state_->info; }

int64_t AudioFileReader::read(std::vector<std::vector<float>>& planes, int64_t maxFrames) {
  State& s = *state_;
  const int wanted = static_cast<int>(std::clamp<int64_t>(maxFrames, 1, 1 << 24));
  while (av_audio_fifo_size(s.fifo.get()) < wanted && !s.finished) s.pump();
  const int count = std::min(av_audio_fifo_size(s.fifo.get()), wanted);
  const int channelCount = channels();
  planes.resize(static_cast<size_t>(channelCount));
  std::vector<void*> pointers(static_cast<size_t>(channelCount));
  for (int c = 0; c < channelCount; ++c) {
    planes[static_cast<size_t>(c)].resize(static_cast<size_t>(count));
    pointers[static_cast<size_t>(c)] = planes[static_cast<size_t>(c)].data();
  }
  if (count > 0 && av_audio_fifo_read(s.fifo.get(), pointers.data(), count) < count) {
    throw AudioReadError(Code::decodeFailed, s.file, "cannot take samples from the queue");
  }
  return count;
}

std::vector<float> AudioFileReader::readMono(const fs::path& file, int sampleRate) {
  AudioFileReader reader(file, Conversion{sampleRate, true});
  std::vector<float> samples;
  if (const auto seconds = reader.stream().durationSeconds) {
    // Reserved once from the recorded length, so that a long segment is not copied as it grows.
    samples.reserve(static_cast<size_t>(std::clamp(*seconds * sampleRate, 0.0, 1e9)) + 65536);
  }
  std::vector<std::vector<float>> planes;
  while (reader.read(planes, 65536) > 0) samples.insert(samples.end(), planes[0].begin(), planes[0].end());
  return samples;
}

}  // namespace orlume
