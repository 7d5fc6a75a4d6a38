#include "OrlumeCore/Observability/AudioClipGenerator.hpp"

#include <sndfile.h>

#include <cmath>
#include <functional>
#include <new>
#include <numbers>
#include <system_error>
#include <vector>

namespace orlume {

namespace fs = std::filesystem;

namespace {

using Code = AudioClipGenerator::ClipError::Code;
// Fills `samples` with the clip's samples from frame `first` on.
using Fill = std::function<void(std::vector<float>& samples, int64_t first)>;

constexpr double kMaxSampleRate = 768'000;

int containerOf(const fs::path& file) {
  const std::string extension = file.extension().string();
  if (extension == ".aiff" || extension == ".aif") return SF_FORMAT_AIFF | SF_ENDIAN_BIG;
  if (extension == ".wav") return SF_FORMAT_WAV;
  if (extension == ".caf") return SF_FORMAT_CAF;
  throw AudioClipGenerator::ClipError(Code::invalidFormat,
                                      "no audio container for the extension of '" + file.filename().string() + "'");
}

void writeClip(const fs::path& file, double seconds, double sampleRate, const Fill& fill) {
  if (!std::isfinite(seconds) || !std::isfinite(sampleRate) || sampleRate < 1 || sampleRate > kMaxSampleRate ||
      sampleRate != std::trunc(sampleRate)) {
    throw AudioClipGenerator::ClipError(Code::invalidFormat, "unsupported clip length or sample rate");
  }
  SF_INFO format{};
  format.samplerate = static_cast<int>(sampleRate);
  format.channels = 1;
  format.format = containerOf(file) | SF_FORMAT_PCM_16;
  std::error_code ignored;
  fs::remove(file, ignored);
  SNDFILE* out = sf_open(file.c_str(), SFM_WRITE, &format);
  if (out == nullptr) {
    throw AudioClipGenerator::ClipError(Code::openFailed, "could not open '" + file.filename().string() +
                                                              "' for writing: " + sf_strerror(nullptr));
  }
  // Out-of-range floats are clipped rather than wrapped round to the opposite sign.
  sf_command(out, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  const double product = seconds * sampleRate;
  const int64_t total = product > 0 ? static_cast<int64_t>(std::trunc(product)) : 0;
  try {
    std::vector<float> samples;
    for (int64_t first = 0; first < total; first += AudioClipGenerator::chunkFrames) {
      const int64_t frames = std::min(AudioClipGenerator::chunkFrames, total - first);
      try {
        samples.assign(static_cast<size_t>(frames), 0.0f);
      } catch (const std::bad_alloc&) {
        throw AudioClipGenerator::ClipError(Code::bufferAllocFailed, "failed to allocate audio buffer");
      }
      fill(samples, first);
      if (sf_writef_float(out, samples.data(), frames) != frames) {
        throw AudioClipGenerator::ClipError(Code::writeFailed,
                                            "could not write '" + file.filename().string() + "': " + sf_strerror(out));
      }
    }
  } catch (...) {
    sf_close(out);
    throw;
  }
  if (sf_close(out) != 0) {
    throw AudioClipGenerator::ClipError(Code::writeFailed, "could not finish '" + file.filename().string() + "'");
  }
}

}  // namespace

void AudioClipGenerator::writeSilence(const fs::path& file, double seconds, double sampleRate) {
  writeClip(file, seconds, sampleRate, [](std::vector<float>&, int64_t) {});
}

void AudioClipGenerator::writeTone(const fs::path& file, double seconds, double sampleRate, double frequency,
                                   float amplitude) {
  writeClip(file, seconds, sampleRate, [&](std::vector<float>& samples, int64_t first) {
    for (size_t i = 0; i < samples.size(); ++i) {
      const double n = static_cast<double>(first + static_cast<int64_t>(i));
      samples[i] = static_cast<float>(std::sin(2 * std::numbers::pi * frequency * n / sampleRate)) * amplitude;
    }
  });
}

}  // namespace orlume
