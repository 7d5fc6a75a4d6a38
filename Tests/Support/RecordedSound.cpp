#include "RecordedSound.hpp"

#include <sndfile.h>

#include <cmath>
#include <vector>

namespace orlume::testing {

RecordedSound readRecordedSound(const std::filesystem::path& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return {};
  std::vector<float> samples(static_cast<size_t>(info.frames * info.channels));
  const sf_count_t read = sf_readf_float(file, samples.data(), info.frames);
  sf_close(file);
  double sum = 0;
  for (const float sample : samples) sum += static_cast<double>(sample) * sample;
  RecordedSound sound{read, info.samplerate, info.channels, info.format, 0};
  if (!samples.empty()) sound.rms = std::sqrt(sum / static_cast<double>(samples.size()));
  return sound;
}

}  // namespace orlume::testing
