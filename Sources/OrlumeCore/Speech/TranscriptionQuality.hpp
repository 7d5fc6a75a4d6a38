// The hallucination gate of every recognised segment: is its text likely the recogniser's
// invention rather than speech (a bracketed annotation, no words at all, text over
// near-silence, text the recogniser itself doubts, or a stock phrase while it is unsure)?
// Pure functions over constants; any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

namespace orlume::TranscriptionQuality {

// A segment whose no-speech probability reaches this is suspect ...
inline constexpr float noSpeechThreshold = 0.6f;
// ... and is dropped when its average log-probability is at or below this.
inline constexpr float logprobThreshold = -1.0f;
// From this no-speech probability on, stock phrases are dropped.
inline constexpr float unsureNoSpeechThreshold = 0.4f;
// A segment whose audio is quieter than this (dBFS) is dropped.
inline constexpr float silenceFloorDb = -50.0f;

// The phrases a recogniser is known to invent over silence, in normalised form (TextEval).
const std::unordered_set<std::string>& stockConfabulations();

// `text` is already stripped of special tokens and trimmed; `segmentDbFS` is absent when the
// audio could not be measured. First match wins: an annotation; no letter and no number; a
// level strictly below the floor; a high no-speech probability with a low log-probability; a
// confident recogniser (below the unsure threshold) keeps the text; otherwise only a stock
// phrase is dropped. A no-speech probability that is not a number keeps the text unless one of
// the first three rules applies; a log-probability that is not a number fails its rule only;
// a level that is not a number passes the floor.
bool isLikelyHallucination(std::string_view text, float noSpeechProb, float avgLogprob,
                           std::optional<float> segmentDbFS);

// Trimmed text that begins with "(" and ends with ")", or begins with "[" and ends with "]":
// "[Music]", "(laughs)", "[ inaudible ]". Empty text is not an annotation.
bool isNonSpeechAnnotation(std::string_view text);

}  // namespace orlume::TranscriptionQuality
