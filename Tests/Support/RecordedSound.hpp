// A recorded sound file read back as any later reader would, through its header: length,
// format and overall level (RMS over every sample of every channel).
#pragma once

#include <cstdint>
#include <filesystem>

namespace orlume::testing {

struct RecordedSound {
  int64_t frames = -1;  // -1 when the file cannot be opened
  int sampleRate = 0;
  int channels = 0;
  int format = 0;  // libsndfile's SF_FORMAT_* bits
  double rms = 0;
  double seconds() const { return sampleRate > 0 ? static_cast<double>(frames) / sampleRate : 0; }
};

RecordedSound readRecordedSound(const std::filesystem::path& path);

}  // namespace orlume::testing
