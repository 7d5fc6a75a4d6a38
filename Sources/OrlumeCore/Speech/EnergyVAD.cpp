#include "OrlumeCore/Speech/EnergyVAD.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "OrlumeCore/Audio/AudioReadError.hpp"
#include "OrlumeCore/Audio/Linux/AudioFileReader.hpp"
#include "OrlumeCore/Speech/AudioEnergyProbe.hpp"

namespace orlume {

bool EnergyVAD::hasVoice(const std::filesystem::path& fileURL) {
  std::optional<AudioFileReader> reader;
  try {
    reader.emplace(fileURL);
  } catch (const AudioReadError&) {
    return false;
  }
  if (reader->channels() < 1) return false;
  double peak = 0;
  std::vector<std::vector<float>> planes;
  while (true) {
    int64_t frames = 0;
    try {
      frames = reader->read(planes, blockFrames);
    } catch (const AudioReadError&) {
      break;  // what was read so far decides
    }
    if (frames == 0) break;
    for (const auto& plane : planes) peak = std::max(peak, AudioEnergyProbe::stridedRms(plane.data(), frames));
  }
  if (peak == 0) return false;
  return static_cast<float>(20.0 * std::log10(peak)) >= thresholdDb_;
}

}  // namespace orlume
