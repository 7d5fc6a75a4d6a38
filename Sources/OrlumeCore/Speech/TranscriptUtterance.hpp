// One stretch of recognised speech in one audio file, as a speech engine hands it over: its
// words and where in the file it lies. A plain value; may cross threads freely.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace orlume {

struct TranscriptUtterance {
  std::string text;                 // the recognised words, untrimmed
  int64_t startMs = 0;              // from the beginning of the file
  int64_t endMs = 0;                // from the beginning of the file
  std::optional<float> confidence;  // absent when the engine gives none

  TranscriptUtterance() = default;
  TranscriptUtterance(std::string text, int64_t startMs, int64_t endMs, std::optional<float> confidence = std::nullopt)
      : text(std::move(text)), startMs(startMs), endMs(endMs), confidence(confidence) {}

  bool operator==(const TranscriptUtterance&) const = default;
};

}  // namespace orlume
