#include "OrlumeCore/Common/Graphemes.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <string>

namespace orlume {

namespace {

icu::UnicodeString unicodeOf(std::string_view utf8) {
  return icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
}

// One break iterator per thread: creating one loads the rules, counting is the hot path. Null
// when the rules cannot be loaded; code points then stand in for characters.
icu::BreakIterator* characterBreaker() {
  thread_local std::unique_ptr<icu::BreakIterator> breaker = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    return U_SUCCESS(status) ? std::move(it) : nullptr;
  }();
  return breaker.get();
}

}  // namespace

GraphemeMeasure measureGraphemes(std::string_view utf8, size_t limit) {
  const icu::UnicodeString unicode = unicodeOf(utf8);
  GraphemeMeasure measure;
  if (unicode.isEmpty()) return measure;
  icu::BreakIterator* breaker = characterBreaker();
  int32_t prefixEnd = 0;
  if (!breaker) {
    measure.characters = static_cast<size_t>(unicode.countChar32());
    prefixEnd = unicode.moveIndex32(0, static_cast<int32_t>(std::min(limit, measure.characters)));
  } else {
    breaker->setText(unicode);
    for (int32_t boundary = breaker->next(); boundary != icu::BreakIterator::DONE; boundary = breaker->next()) {
      ++measure.characters;
      if (measure.characters <= limit) prefixEnd = boundary;
    }
  }
  std::string prefix;
  unicode.tempSubString(0, prefixEnd).toUTF8String(prefix);
  measure.prefixBytes = prefix.size();
  return measure;
}

std::vector<std::string> splitGraphemes(std::string_view utf8) {
  const icu::UnicodeString unicode = unicodeOf(utf8);
  std::vector<std::string> characters;
  int32_t start = 0;
  const auto take = [&](int32_t end) {
    std::string piece;
    unicode.tempSubString(start, end - start).toUTF8String(piece);
    characters.push_back(std::move(piece));
    start = end;
  };
  if (icu::BreakIterator* breaker = characterBreaker()) {
    breaker->setText(unicode);
    for (int32_t boundary = breaker->next(); boundary != icu::BreakIterator::DONE; boundary = breaker->next()) {
      take(boundary);
    }
  } else {
    while (start < unicode.length()) take(unicode.moveIndex32(start, 1));
  }
  return characters;
}

}  // namespace orlume
