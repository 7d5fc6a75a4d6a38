// One continuous stretch of speech by one voice in one audio file, as a diarization engine
// hands it over. Nothing orders or validates turns: they may overlap, come in any order, and
// end before they start; whoever reads them copes with that. A plain value; may cross threads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace orlume {

struct SpeakerTurn {
  std::string speaker;  // the engine's label for the voice; meaningful only within one call
  int64_t startMs = 0;  // from the beginning of the file
  int64_t endMs = 0;    // from the beginning of the file
  std::optional<float> confidence;
  // The voiceprint of the turn; absent or empty when the engine has none, and then the turn
  // still names a speaker but cannot help to recognise the voice again.
  std::optional<std::vector<float>> embedding;

  SpeakerTurn() = default;
  SpeakerTurn(std::string speaker, int64_t startMs, int64_t endMs, std::optional<float> confidence = std::nullopt,
              std::optional<std::vector<float>> embedding = std::nullopt)
      : speaker(std::move(speaker)),
        startMs(startMs),
        endMs(endMs),
        confidence(confidence),
        embedding(std::move(embedding)) {}

  // Field by field: an absent embedding differs from an empty one, an absent confidence from 0.
  bool operator==(const SpeakerTurn&) const = default;
};

}  // namespace orlume
