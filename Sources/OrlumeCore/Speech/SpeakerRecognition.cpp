#include "OrlumeCore/Speech/SpeakerRecognition.hpp"

#include "OrlumeCore/Speech/SpeakerVector.hpp"

namespace orlume::SpeakerRecognition {

Match resolve(const std::vector<float>& query, const std::vector<Candidate>& candidates, float threshold) {
  if (candidates.empty()) return Match::newSpeaker();
  const Candidate* best = &candidates.front();
  float bestScore = SpeakerVector::cosine(query, best->centroid);
  for (size_t i = 1; i < candidates.size(); ++i) {
    const float score = SpeakerVector::cosine(query, candidates[i].centroid);
    if (score > bestScore) {
      bestScore = score;
      best = &candidates[i];
    }
  }
  if (bestScore >= threshold) return Match::existing(best->id);
  return Match::newSpeaker();
}

}  // namespace orlume::SpeakerRecognition
