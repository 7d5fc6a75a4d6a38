// Playback through the user's sound server: a worker thread per playing file decodes it with
// FFmpeg at the file's own rate and channels and writes interleaved float samples to a simple
// PulseAudio playback stream. Pausing stops writing (what is already buffered, a quarter of a
// second, plays out); stopping discards the buffer and joins the worker before the file may be
// deleted.
#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "OrlumeCore/Audio/Linux/AudioFileReader.hpp"
#include "orlume/AppCore/SoundOutput.hpp"

namespace orlume::app {

namespace {

// Recorded sound is not latency-critical: a quarter of a second buffered in the server, topped
// up a tenth of a second at a time, wakes the worker and the server about ten times a second
// instead of dozens.
constexpr double kBufferSeconds = 0.25;
constexpr double kBlockSeconds = 0.1;

class PulsePlayback final : public SoundPlayback {
 public:
  PulsePlayback(std::optional<std::string> server, std::filesystem::path file, double offsetSeconds,
                SoundOutput::Finished finished)
      : server_(std::move(server)),
        worker_([this, file = std::move(file), offsetSeconds, finished = std::move(finished)](std::stop_token stop) {
          run(stop, file, offsetSeconds, finished);
        }) {}

  ~PulsePlayback() override {
    worker_.request_stop();
    {
      std::lock_guard lock(mu_);
      paused_ = false;
    }
    wake_.notify_all();
    worker_.join();
  }

  void pause() override {
    std::lock_guard lock(mu_);
    paused_ = true;
  }
  void resume() override {
    {
      std::lock_guard lock(mu_);
      paused_ = false;
    }
    wake_.notify_all();
  }

 private:
  // Returns true when stopped.
  bool waitWhilePaused(const std::stop_token& stop) {
    std::unique_lock lock(mu_);
    wake_.wait(lock, [&] { return !paused_ || stop.stop_requested(); });
    return stop.stop_requested();
  }

  void run(const std::stop_token& stop, const std::filesystem::path& file, double offsetSeconds,
           const SoundOutput::Finished& finished) {
    std::optional<std::string> failure;
    pa_simple* stream = nullptr;
    try {
      AudioFileReader reader(file);
      pa_sample_spec spec{};
      spec.format = PA_SAMPLE_FLOAT32NE;
      spec.rate = static_cast<uint32_t>(reader.sampleRate());
      spec.channels = static_cast<uint8_t>(reader.channels());
      // Stopping is prompt whatever the buffer holds: the stream is flushed.
      const uint32_t frameBytes = spec.channels * sizeof(float);
      const auto blockFrames = std::max<int64_t>(1, static_cast<int64_t>(spec.rate * kBlockSeconds));
      pa_buffer_attr attr{};
      attr.maxlength = static_cast<uint32_t>(-1);
      attr.tlength = static_cast<uint32_t>(spec.rate * kBufferSeconds) * frameBytes;
      attr.prebuf = static_cast<uint32_t>(-1);
      attr.minreq = static_cast<uint32_t>(blockFrames) * frameBytes;
      attr.fragsize = static_cast<uint32_t>(-1);
      int error = 0;
      stream = pa_simple_new(server_ ? server_->c_str() : nullptr, "Orlume", PA_STREAM_PLAYBACK, nullptr, "recorded audio", &spec, nullptr, &attr,
                             &error);
      if (!stream) throw std::runtime_error(std::string("no sound output: ") + pa_strerror(error));

      int64_t skip = static_cast<int64_t>(offsetSeconds * reader.sampleRate());
      std::vector<std::vector<float>> planes;
      std::vector<float> interleaved;
      while (!stop.stop_requested()) {
        if (waitWhilePaused(stop)) break;
        const int64_t frames = reader.read(planes, blockFrames);
        if (frames == 0) {
          if (pa_simple_drain(stream, &error) < 0) throw std::runtime_error(pa_strerror(error));
          break;
        }
        const int64_t dropped = std::min(skip, frames);
        skip -= dropped;
        if (dropped == frames) continue;
        const size_t channels = planes.size();
        interleaved.resize(static_cast<size_t>(frames - dropped) * channels);
        for (int64_t f = dropped; f < frames; ++f) {
          for (size_t c = 0; c < channels; ++c) interleaved[static_cast<size_t>(f - dropped) * channels + c] = planes[c][static_cast<size_t>(f)];
        }
        if (pa_simple_write(stream, interleaved.data(), interleaved.size() * sizeof(float), &error) < 0) {
          throw std::runtime_error(pa_strerror(error));
        }
      }
      if (stop.stop_requested()) pa_simple_flush(stream, &error);
    } catch (const std::exception& error) {
      failure = error.what();
    }
    if (stream) pa_simple_free(stream);
    if (!stop.stop_requested()) finished(failure);
  }

  std::mutex mu_;
  std::condition_variable wake_;
  const std::optional<std::string> server_;
  bool paused_ = false;  // guarded by mu_
  std::jthread worker_;  // last: starts after the members it uses exist
};

class PulseSoundOutput final : public SoundOutput {
 public:
  explicit PulseSoundOutput(std::optional<std::string> server) : server_(std::move(server)) {}
  std::unique_ptr<SoundPlayback> play(const std::filesystem::path& file, double offsetSeconds, Finished finished) override {
    return std::make_unique<PulsePlayback>(server_, file, offsetSeconds, std::move(finished));
  }

 private:
  const std::optional<std::string> server_;
};

}  // namespace

std::shared_ptr<SoundOutput> makePulseSoundOutput(std::optional<std::string> server) {
  return std::make_shared<PulseSoundOutput>(std::move(server));
}

}  // namespace orlume::app
