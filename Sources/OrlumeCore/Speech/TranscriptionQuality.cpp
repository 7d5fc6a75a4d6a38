#include "OrlumeCore/Speech/TranscriptionQuality.hpp"

#include "OrlumeCore/Common/Graphemes.hpp"
#include "OrlumeCore/Common/UnicodeScalars.hpp"
#include "OrlumeCore/Speech/TextEval.hpp"

namespace orlume::TranscriptionQuality {
namespace {

bool holdsLetterOrNumber(std::string_view text) {
  const icu::UnicodeString unicode =
      icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  for (int32_t i = 0; i < unicode.length(); i = unicode.moveIndex32(i, 1)) {
    if (UnicodeScalars::isLetterOrNumber(unicode.char32At(i))) return true;
  }
  return false;
}

}  // namespace

const std::unordered_set<std::string>& stockConfabulations() {
  static const std::unordered_set<std::string> phrases = [] {
    std::unordered_set<std::string> set;
    for (const char* phrase : {"thank you", "thanks", "thanks for watching", "thank you for watching", "you", "bye",
                               "please subscribe", "subscribe"}) {
      set.insert(TextEval::normalize(phrase));
    }
    return set;
  }();
  return phrases;
}

bool isNonSpeechAnnotation(std::string_view text) {
  const std::vector<std::string> characters = splitGraphemes(UnicodeScalars::trimmed(text));
  if (characters.empty()) return false;
  const std::string& first = characters.front();
  const std::string& last = characters.back();
  return (first == "(" && last == ")") || (first == "[" && last == "]");
}

bool isLikelyHallucination(std::string_view text, float noSpeechProb, float avgLogprob,
                           std::optional<float> segmentDbFS) {
  if (isNonSpeechAnnotation(text)) return true;
  if (!holdsLetterOrNumber(text)) return true;
  if (segmentDbFS && *segmentDbFS < silenceFloorDb) return true;
  if (noSpeechProb >= noSpeechThreshold && avgLogprob <= logprobThreshold) return true;
  if (noSpeechProb < unsureNoSpeechThreshold) return false;
  // Reached with an unsure recogniser only: a no-speech probability that is not a number
  // fails this comparison too, so it never drops the text here.
  return noSpeechProb >= unsureNoSpeechThreshold && stockConfabulations().contains(TextEval::normalize(text));
}

}  // namespace orlume::TranscriptionQuality
