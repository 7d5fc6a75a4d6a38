// Where the audio engine hands each finished segment's row. Never throws; it answers whether
// the row was kept, so that no transcription is queued for a segment without a row. Callable
// from any thread.
#pragma once

#include <optional>
#include <string>

#include "OrlumeCore/Audio/AudioSegment.hpp"

namespace orlume {

class AudioSegmentSink {
 public:
  AudioSegmentSink() = default;
  virtual ~AudioSegmentSink() = default;
  AudioSegmentSink(const AudioSegmentSink&) = delete;
  AudioSegmentSink& operator=(const AudioSegmentSink&) = delete;

  // Nothing when the row was written; otherwise why it was not.
  virtual std::optional<std::string> persist(const AudioSegment& segment) noexcept = 0;
};

}  // namespace orlume
