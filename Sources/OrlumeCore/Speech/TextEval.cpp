#include "OrlumeCore/Speech/TextEval.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "OrlumeCore/Common/Graphemes.hpp"
#include "OrlumeCore/Common/UnicodeScalars.hpp"

namespace orlume::TextEval {
namespace {

std::vector<std::string> words(const std::string& normalized) {
  std::vector<std::string> pieces;
  size_t start = 0;
  while (start <= normalized.size()) {
    const size_t end = std::min(normalized.find(' ', start), normalized.size());
    if (end > start) pieces.push_back(normalized.substr(start, end - start));
    start = end + 1;
  }
  return pieces;
}

double rate(int64_t distance, size_t referenceLength, bool hypothesisEmpty) {
  if (referenceLength == 0) return hypothesisEmpty ? 0.0 : 1.0;
  return static_cast<double>(distance) / static_cast<double>(referenceLength);
}

}  // namespace

std::string normalize(std::string_view text) {
  const icu::UnicodeString lowered = UnicodeScalars::lowercased(text);
  icu::UnicodeString kept;
  enum class Last { none, alphanumeric, space } last = Last::none;
  for (int32_t i = 0; i < lowered.length(); i = lowered.moveIndex32(i, 1)) {
    const UChar32 scalar = lowered.char32At(i);
    if (UnicodeScalars::isAlphanumeric(scalar)) {
      kept.append(scalar);
      last = Last::alphanumeric;
    } else if (UnicodeScalars::isWhitespaceOrNewline(scalar)) {
      if (last != Last::space) kept.append(static_cast<UChar>(u' '));
      last = Last::space;
    }
  }
  std::string out;
  kept.toUTF8String(out);
  const size_t first = out.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return out.substr(first, out.find_last_not_of(' ') - first + 1);
}

double characterErrorRate(std::string_view reference, std::string_view hypothesis) {
  const std::vector<std::string> ref = splitGraphemes(normalize(reference));
  const std::vector<std::string> hyp = splitGraphemes(normalize(hypothesis));
  return rate(levenshtein(ref, hyp), ref.size(), hyp.empty());
}

double wordErrorRate(std::string_view reference, std::string_view hypothesis) {
  const std::vector<std::string> ref = words(normalize(reference));
  const std::vector<std::string> hyp = words(normalize(hypothesis));
  return rate(levenshtein(ref, hyp), ref.size(), hyp.empty());
}

}  // namespace orlume::TextEval
