#include "OrlumeCore/Audio/Linux/FFmpegAudio.hpp"

extern "C" {
#include <libavutil/channel_layout.h>
}

#include <algorithm>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

#include "OrlumeCore/Audio/AudioCompactor.hpp"
#include "OrlumeCore/Audio/AudioReadError.hpp"
#include "OrlumeCore/Audio/Linux/AudioFileReader.hpp"
#include "OrlumeCore/Video/Linux/FFmpegSupport.hpp"

namespace orlume::FFmpegAudio {

namespace fs = std::filesystem;
using AudioCompactor::CompactError;

namespace {

// An output container from avformat_alloc_output_context2, with its file when one was opened.
struct OutputDeleter {
  void operator()(AVFormatContext* c) const noexcept {
    if (c->pb != nullptr) avio_closep(&c->pb);
    avformat_free_context(c);
  }
};
using OutputPtr = std::unique_ptr<AVFormatContext, OutputDeleter>;

int writeCheck(std::string_view what, int rc) {
  if (rc < 0) throw CompactError::writeFailed(std::string(what) + ": " + ffmpeg::errorText(rc));
  return rc;
}

// The source side of a transcoding fails as the compactor's read errors.
CompactError readError(const AudioReadError& error) {
  if (error.code() == AudioReadError::Code::noAudioTrack) return CompactError::noAudioTrack();
  return CompactError::readFailed(error.what());
}

}  // namespace

std::optional<AudioFileSummary> summarize(const fs::path& file) noexcept {
  try {
    AudioFileReader reader(file);
    const AudioFileReader::StreamInfo& stream = reader.stream();
    AudioFileSummary summary;
    if (stream.sampleRate > 0) summary.sampleRate = stream.sampleRate;
    if (stream.channels != 0) summary.channels = stream.channels;
    if (stream.durationSeconds) {
      summary.durationSeconds = *stream.durationSeconds;
    } else {
      // No recorded length (a container cut off before its header was final): count frames.
      int64_t frames = 0;
      std::vector<std::vector<float>> planes;
      while (const int64_t n = reader.read(planes, 65536)) frames += n;
      summary.durationSeconds = static_cast<double>(frames) / reader.sampleRate();
    }
    return summary;
  } catch (...) {
    return std::nullopt;
  }
}

namespace {

// From `source`, or from the file `src` when the source is empty.
void transcode(const AudioFileReader::ByteSource& source, const fs::path& src, const fs::path& dst, double sampleRate,
               int64_t bitRate) {
  ffmpeg::quietLibraryLogs();
  std::error_code ignored;
  fs::remove(dst, ignored);

  const int outRate = static_cast<int>(std::lround(sampleRate));
  std::unique_ptr<AudioFileReader> reader;
  try {
    // A source that cannot be read is reported as such, before any complaint about the setting.
    if (outRate <= 0 || bitRate <= 0) AudioFileReader{source, src};
    else reader = std::make_unique<AudioFileReader>(source, src, AudioFileReader::Conversion{outRate, true});
  } catch (const AudioReadError& error) {
    throw readError(error);
  }
  if (!reader) throw CompactError::writeFailed("the sample rate and bit rate must be positive");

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

  const ffmpeg::PacketPtr packet(av_packet_alloc());
  if (!packet) throw CompactError::writeFailed("cannot allocate encoding buffers");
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

  // The reader hands out whole encoder frames of mono samples (the average of the source's
  // channels, so that a sound on every channel keeps its level); only the last may be short.
  const int frameSize = encoder->frame_size > 0 ? encoder->frame_size : 1024;
  const bool takesShortLastFrame = (codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) != 0;
  std::vector<std::vector<float>> planes;
  int64_t nextPts = 0;
  while (true) {
    int64_t available = 0;
    try {
      available = reader->read(planes, frameSize);
    } catch (const AudioReadError& error) {
      throw readError(error);
    }
    if (available == 0) break;
    const ffmpeg::FramePtr frame(av_frame_alloc());
    if (!frame) throw CompactError::writeFailed("cannot allocate an audio frame");
    frame->nb_samples = takesShortLastFrame ? static_cast<int>(available) : frameSize;
    frame->format = AV_SAMPLE_FMT_FLTP;
    frame->sample_rate = outRate;
    writeCheck("cannot describe an audio frame", av_channel_layout_copy(&frame->ch_layout, &encoder->ch_layout));
    writeCheck("cannot allocate an audio frame", av_frame_get_buffer(frame.get(), 0));
    // A short last frame is padded with silence for an encoder that takes whole frames only.
    auto* samples = reinterpret_cast<float*>(frame->data[0]);
    std::fill_n(samples, frame->nb_samples, 0.0f);
    std::copy(planes[0].begin(), planes[0].end(), samples);
    frame->pts = nextPts;
    nextPts += available;
    writeCheck("cannot encode the audio", avcodec_send_frame(encoder.get(), frame.get()));
    receivePackets();
  }
  writeCheck("cannot finish encoding", avcodec_send_frame(encoder.get(), nullptr));
  receivePackets();
  writeCheck("cannot finish " + dst.filename().string(), av_write_trailer(output.get()));
  writeCheck("cannot close " + dst.filename().string(), avio_closep(&output->pb));
}

}  // namespace

void transcodeToAAC(const fs::path& src, const fs::path& dst, double sampleRate, int64_t bitRate) {
  transcode(AudioFileReader::ByteSource{}, src, dst, sampleRate, bitRate);
}

void transcodeToAAC(const AudioFileReader::ByteSource& source, const fs::path& name, const fs::path& dst,
                    double sampleRate, int64_t bitRate) {
  if (!source) throw std::invalid_argument("transcoding needs a byte source");
  transcode(source, name, dst, sampleRate, bitRate);
}

}  // namespace orlume::FFmpegAudio
