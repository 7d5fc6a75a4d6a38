// Which diarization label spoke each transcript line: recognition and diarization cut the same
// file independently, so each line goes to the label whose turns overlap it longest (ties to
// the label that sorts first), with the overlapped share of the line as confidence; a line no
// turn overlaps goes to the turn nearest its midpoint with confidence 0. Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "OrlumeCore/Speech/SpeakerTurn.hpp"

namespace orlume::SpeakerAttribution {

// A line's span in milliseconds from the start of the file; a reversed span is taken as it is.
struct Span {
  int64_t startMs = 0;
  int64_t endMs = 0;
};

struct Attribution {
  std::string speaker;
  float confidence = 0.0f;  // 0 to 1
  bool operator==(const Attribution&) const = default;
};

// One element per span, in span order: all absent when there are no turns, all present
// otherwise. Turns may come in any order and overlap.
std::vector<std::optional<Attribution>> attribute(const std::vector<Span>& utterances,
                                                  const std::vector<SpeakerTurn>& turns);

}  // namespace orlume::SpeakerAttribution
