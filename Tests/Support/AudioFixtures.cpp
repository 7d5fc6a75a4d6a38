#include "Support/AudioFixtures.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string>

#include "OrlumeCore/Audio/Linux/CafSegmentFile.hpp"

namespace orlume::testing {

void writeToneSegment(const std::filesystem::path& file, double seconds, double frequencyHz, double amplitude,
                      uint32_t sampleRate, int channels) {
  auto segment = CafSegmentFile::create(file, sampleRate, channels);
  if (!segment) throw std::runtime_error("cannot create " + file.string());
  const int64_t frames = static_cast<int64_t>(std::llround(seconds * sampleRate));
  std::vector<float> block;
  for (int64_t start = 0; start < frames; start += 4800) {
    const int64_t count = std::min<int64_t>(4800, frames - start);
    block.assign(static_cast<size_t>(count * channels), 0.0f);
    for (int64_t i = 0; i < count; ++i) {
      const double t = static_cast<double>(start + i) / sampleRate;
      const auto value = static_cast<float>(amplitude * std::sin(2 * std::numbers::pi * frequencyHz * t));
      for (int c = 0; c < channels; ++c) block[static_cast<size_t>(i * channels + c)] = value;
    }
    if (auto error = segment->append(block.data(), count)) throw std::runtime_error(*error);
  }
}

double DecodedAudio::rmsDecibels(double fromSeconds, double toSeconds) const {
  const auto from = static_cast<size_t>(std::max(0.0, fromSeconds * sampleRate));
  const auto to = std::min(firstChannel.size(), static_cast<size_t>(toSeconds * sampleRate));
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += static_cast<double>(firstChannel[i]) * firstChannel[i];
  const double rms = to > from ? std::sqrt(sum / static_cast<double>(to - from)) : 0.0;
  return 20.0 * std::log10(std::max(rms, 1e-12));
}

DecodedAudio decodeAudio(const std::filesystem::path& file) {
  AVFormatContext* format = nullptr;
  if (avformat_open_input(&format, file.c_str(), nullptr, nullptr) < 0) throw std::runtime_error("cannot open");
  struct Closer {
    AVFormatContext*& f;
    AVCodecContext* codec = nullptr;
    SwrContext* swr = nullptr;
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    ~Closer() {
      av_frame_free(&frame);
      av_packet_free(&packet);
      swr_free(&swr);
      avcodec_free_context(&codec);
      avformat_close_input(&f);
    }
  } owned{format};
  if (avformat_find_stream_info(format, nullptr) < 0) throw std::runtime_error("cannot read streams");
  const int index = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
  if (index < 0) throw std::runtime_error("no audio stream");
  const AVCodec* decoder = avcodec_find_decoder(format->streams[index]->codecpar->codec_id);
  owned.codec = avcodec_alloc_context3(decoder);
  avcodec_parameters_to_context(owned.codec, format->streams[index]->codecpar);
  owned.codec->pkt_timebase = format->streams[index]->time_base;
  if (avcodec_open2(owned.codec, decoder, nullptr) < 0) throw std::runtime_error("cannot open the decoder");

  DecodedAudio audio;
  audio.sampleRate = owned.codec->sample_rate;
  audio.channels = owned.codec->ch_layout.nb_channels;
  // Every channel kept, as interleaved float at the same rate: no mixing, so channel 0 is exact.
  AVChannelLayout layout{};
  av_channel_layout_default(&layout, audio.channels);
  if (swr_alloc_set_opts2(&owned.swr, &layout, AV_SAMPLE_FMT_FLT, audio.sampleRate, &layout,
                          owned.codec->sample_fmt, audio.sampleRate, 0, nullptr) < 0 ||
      swr_init(owned.swr) < 0) {
    throw std::runtime_error("cannot convert the samples");
  }
  std::vector<float> interleaved;
  const auto take = [&] {
    while (avcodec_receive_frame(owned.codec, owned.frame) == 0) {
      interleaved.resize(static_cast<size_t>(owned.frame->nb_samples * audio.channels));
      uint8_t* out[1] = {reinterpret_cast<uint8_t*>(interleaved.data())};
      const int made = swr_convert(owned.swr, out, owned.frame->nb_samples,
                                   const_cast<const uint8_t**>(owned.frame->extended_data), owned.frame->nb_samples);
      for (int i = 0; i < made; ++i) audio.firstChannel.push_back(interleaved[static_cast<size_t>(i * audio.channels)]);
      av_frame_unref(owned.frame);
    }
  };
  while (av_read_frame(format, owned.packet) >= 0) {
    if (owned.packet->stream_index == index) avcodec_send_packet(owned.codec, owned.packet);
    av_packet_unref(owned.packet);
    take();
  }
  avcodec_send_packet(owned.codec, nullptr);
  take();
  return audio;
}

}  // namespace orlume::testing
