// Real-time factor of the speech-recognition models the daemon can use: the time to turn 30 s of
// speech into text (mel spectrogram, encoder, and a greedy decode of 110 tokens, about what 30 s
// of conversation holds with its time stamps) on 4 threads, divided by 30 s. The default model is
// the most accurate one whose factor stays at or below 0.3 on the target machine.
//
// The models are written with random weights of the exact published shapes into the build's
// model cache (the first run takes a while and about 1.2 GB of disk); their output is noise, but
// encoder and decoder do exactly the work of the real models.
//
//   build/bin/WhisperRealTimeFactorBenchmark
#include <benchmark/benchmark.h>

#include <whisper.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <memory>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "Support/WhisperModelFile.hpp"

namespace {

namespace fs = std::filesystem;
using orlume::testing::WhisperModelShape;

constexpr int kThreads = 4;
constexpr int kSampleRate = 16000;
constexpr double kSpeechSeconds = 30.0;
constexpr int kDecodedTokens = 110;

fs::path cachedModel(const std::string& name, const WhisperModelShape& shape) {
  const fs::path folder = fs::path(ORLUME_MODEL_CACHE_DIR);
  fs::create_directories(folder);
  const fs::path model = folder / ("random-ggml-" + name + ".bin");
  if (!fs::exists(model)) {
    const fs::path part = model.string() + ".part";
    orlume::testing::writeWhisperModel(part, shape);
    fs::rename(part, model);
  }
  return model;
}

// Voiced-sounding input: a few harmonics with a slow amplitude envelope.
std::vector<float> syntheticSpeech() {
  std::vector<float> samples(static_cast<size_t>(kSpeechSeconds * kSampleRate));
  for (size_t i = 0; i < samples.size(); ++i) {
    const double t = static_cast<double>(i) / kSampleRate;
    const double envelope = 0.5 + 0.5 * std::sin(2 * std::numbers::pi * 3.0 * t);
    double v = 0;
    for (int h = 1; h <= 5; ++h) v += std::sin(2 * std::numbers::pi * 140.0 * h * t) / h;
    samples[i] = static_cast<float>(0.2 * envelope * v);
  }
  return samples;
}

void BM_RealTimeFactor(benchmark::State& state, std::string name, WhisperModelShape shape) {
  const fs::path model = cachedModel(name, shape);
  whisper_log_set([](ggml_log_level, const char*, void*) {}, nullptr);
  whisper_context_params params = whisper_context_default_params();
  params.use_gpu = false;
  std::unique_ptr<whisper_context, decltype(&whisper_free)> context(
      whisper_init_from_file_with_params(model.c_str(), params), &whisper_free);
  if (!context) {
    state.SkipWithError("the model did not load");
    return;
  }
  std::unique_ptr<whisper_state, decltype(&whisper_free_state)> session(whisper_init_state(context.get()),
                                                                        &whisper_free_state);
  const std::vector<float> speech = syntheticSpeech();

  std::vector<whisper_token> prompt{whisper_token_sot(context.get())};
  if (whisper_is_multilingual(context.get())) {
    prompt.push_back(whisper_token_lang(context.get(), whisper_lang_id("en")));
    prompt.push_back(whisper_token_transcribe(context.get()));
  }

  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    if (whisper_pcm_to_mel_with_state(context.get(), session.get(), speech.data(), static_cast<int>(speech.size()),
                                      kThreads) != 0 ||
        whisper_encode_with_state(context.get(), session.get(), 0, kThreads) != 0 ||
        whisper_decode_with_state(context.get(), session.get(), prompt.data(), static_cast<int>(prompt.size()), 0,
                                  kThreads) != 0) {
      state.SkipWithError("encoding failed");
      return;
    }
    int past = static_cast<int>(prompt.size());
    for (int i = 0; i < kDecodedTokens; ++i) {
      // The token fed back does not change the cost of a step; any text token will do.
      const whisper_token next = 400 + i;
      if (whisper_decode_with_state(context.get(), session.get(), &next, 1, past++, kThreads) != 0) {
        state.SkipWithError("decoding failed");
        return;
      }
    }
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["real_time_factor"] = seconds / (static_cast<double>(state.iterations()) * kSpeechSeconds);
  state.counters["model_MB"] = static_cast<double>(fs::file_size(model)) / 1e6;
}

BENCHMARK_CAPTURE(BM_RealTimeFactor, base_en, std::string("base.en"), WhisperModelShape::baseEn())
    ->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(BM_RealTimeFactor, small_en, std::string("small.en"), WhisperModelShape::smallEn())
    ->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();
BENCHMARK_CAPTURE(BM_RealTimeFactor, large_v3_turbo_q5_0, std::string("large-v3-turbo-q5_0"),
                  WhisperModelShape::largeV3TurboQ5())
    ->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
