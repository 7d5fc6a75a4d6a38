// What a recording source publishes about the segment file it is writing now. The instant is
// the one taken when the source started or rolled to this segment; its wall-clock nanoseconds
// name the file and become the row id. A plain value.
#pragma once

#include <cstdint>
#include <filesystem>

#include "OrlumeCore/Storage/CaptureClock.hpp"

namespace orlume {

struct AudioSegmentInfo {
  CaptureInstant instant;
  std::filesystem::path url;  // absolute location of the plaintext file being written
  double sampleRate = 0;      // Hz, from the format of the first buffer written
  int64_t channels = 0;       // from the same format

  AudioSegmentInfo() = default;
  AudioSegmentInfo(CaptureInstant instant, std::filesystem::path url, double sampleRate, int64_t channels)
      : instant(instant), url(std::move(url)), sampleRate(sampleRate), channels(channels) {}

  // The future row id. Whether a source moved on to a new segment is judged on this alone.
  int64_t id() const noexcept { return instant.wallclockNanos; }

  bool operator==(const AudioSegmentInfo&) const = default;
};

}  // namespace orlume
