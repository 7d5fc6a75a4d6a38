// Whether a voiceprint belongs to a known speaker: the most similar candidate by cosine, when
// it is similar enough. Pure; any thread.
#pragma once

#include <cstdint>
#include <vector>

namespace orlume::SpeakerRecognition {

struct Candidate {
  int64_t id = 0;
  std::vector<float> centroid;
};

struct Match {
  enum class Kind { existing, newSpeaker };
  Kind kind = Kind::newSpeaker;
  int64_t id = 0;  // the matched candidate's; 0 for a new speaker

  static Match existing(int64_t id) { return {Kind::existing, id}; }
  static Match newSpeaker() { return {}; }
  bool operator==(const Match&) const = default;
};

// The first of the most similar candidates (a later one must be strictly more similar), when
// its similarity reaches `threshold`; a new speaker otherwise, also for no candidates and a
// similarity that is not a number.
Match resolve(const std::vector<float>& query, const std::vector<Candidate>& candidates, float threshold);

}  // namespace orlume::SpeakerRecognition
