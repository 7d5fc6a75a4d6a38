#include "OrlumeCore/Speech/SpeakerAttribution.hpp"

#include <algorithm>
#include <map>

namespace orlume::SpeakerAttribution {

namespace {

Attribution attributeOne(const Span& span, const std::vector<SpeakerTurn>& turns) {
  const int64_t s = span.startMs;
  const int64_t e = span.endMs;
  // Ordered by label, so that the first of equal totals is the label that sorts first.
  std::map<std::string, int64_t> overlap;
  for (const SpeakerTurn& turn : turns) {
    const int64_t lo = std::max(s, turn.startMs);
    const int64_t hi = std::min(e, turn.endMs);
    if (lo < hi) overlap[turn.speaker] += hi - lo;
  }
  if (!overlap.empty()) {
    auto best = overlap.begin();
    for (auto it = overlap.begin(); it != overlap.end(); ++it) {
      if (it->second > best->second) best = it;
    }
    const float confidence = static_cast<float>(best->second) / static_cast<float>(e - s);
    return {best->first, std::min(confidence, 1.0f)};
  }
  const int64_t midpoint = s + std::max<int64_t>(e - s, 0) / 2;
  const auto distance = [midpoint](const SpeakerTurn& turn) -> int64_t {
    if (turn.startMs <= midpoint && midpoint <= turn.endMs) return 0;
    return midpoint < turn.startMs ? turn.startMs - midpoint : midpoint - turn.endMs;
  };
  const SpeakerTurn* nearest = &turns.front();
  int64_t nearestDistance = distance(*nearest);
  for (const SpeakerTurn& turn : turns) {
    const int64_t d = distance(turn);
    if (d < nearestDistance) {
      nearest = &turn;
      nearestDistance = d;
    }
  }
  return {nearest->speaker, 0.0f};
}

}  // namespace

std::vector<std::optional<Attribution>> attribute(const std::vector<Span>& utterances,
                                                  const std::vector<SpeakerTurn>& turns) {
  std::vector<std::optional<Attribution>> result(utterances.size());
  if (turns.empty()) return result;
  for (size_t i = 0; i < utterances.size(); ++i) result[i] = attributeOne(utterances[i], turns);
  return result;
}

}  // namespace orlume::SpeakerAttribution
