#include "OrlumeCore/Speech/AudioEnergyProbe.hpp"

#include <algorithm>
#include <cmath>

#include "OrlumeCore/Audio/AudioReadError.hpp"
#include "OrlumeCore/Audio/Linux/AudioFileReader.hpp"

namespace orlume {

namespace {
constexpr int64_t measuredSamples = 4096;
}

double AudioEnergyProbe::stridedRms(const float* samples, int64_t count) {
  if (count <= 0) return 0;
  const int64_t stride = std::max<int64_t>(count / measuredSamples, 1);
  double sum = 0;
  int64_t taken = 0;
  for (int64_t i = 0; i < count; i += stride) {
    sum += static_cast<double>(samples[i]) * samples[i];
    ++taken;
  }
  return std::sqrt(sum / static_cast<double>(taken));
}

std::optional<AudioEnergyProbe> AudioEnergyProbe::load(const std::filesystem::path& fileURL) {
  std::optional<AudioFileReader> reader;
  try {
    reader.emplace(fileURL);
  } catch (const AudioReadError&) {
    return std::nullopt;
  }
  if (reader->channels() < 1 || reader->sampleRate() <= 0) return std::nullopt;
  std::vector<float> mono;
  if (const auto seconds = reader->stream().durationSeconds) {
    // Reserved once from the recorded length, so that a long segment is not copied as it grows.
    mono.reserve(static_cast<size_t>(std::clamp(*seconds * reader->sampleRate(), 0.0, 1e9)) + blockFrames);
  }
  std::vector<std::vector<float>> planes;
  bool firstRead = true;
  while (true) {
    int64_t frames = 0;
    try {
      frames = reader->read(planes, blockFrames);
    } catch (const AudioReadError&) {
      if (firstRead) return std::nullopt;
      break;  // what was read so far is kept
    }
    firstRead = false;
    if (frames == 0) break;
    const size_t start = mono.size();
    mono.resize(start + static_cast<size_t>(frames), 0.0f);
    for (const auto& plane : planes) {
      for (int64_t i = 0; i < frames; ++i) mono[start + static_cast<size_t>(i)] += plane[static_cast<size_t>(i)];
    }
    const auto channelCount = static_cast<float>(planes.size());
    for (size_t i = start; i < mono.size(); ++i) mono[i] /= channelCount;
  }
  if (mono.empty()) return std::nullopt;
  return AudioEnergyProbe(reader->sampleRate(), std::move(mono));
}

float AudioEnergyProbe::dbFS(double startSec, double endSec) const {
  const double first = std::floor(startSec * sampleRate_);
  const double last = std::ceil(endSec * sampleRate_);
  const double count = static_cast<double>(samples_.size());
  // Clamped while still doubles, so that a window far outside the file (or not a number) never
  // overflows the conversion to an index.
  const double lo = std::max(first, 0.0);
  const double hi = std::min(last, count);
  if (!(lo < hi)) return silenceDb;
  const auto from = static_cast<int64_t>(lo);
  const auto to = static_cast<int64_t>(hi);
  const double rms = stridedRms(samples_.data() + from, to - from);
  if (rms == 0) return silenceDb;
  return std::max(static_cast<float>(20.0 * std::log10(rms)), silenceDb);
}

}  // namespace orlume
