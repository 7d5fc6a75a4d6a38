#include "OrlumeCore/Common/Graphemes.hpp"

#include <unicode/brkiter.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <algorithm>
#include <memory>
#include <string>

namespace orlume {

GraphemeMeasure measureGraphemes(std::string_view utf8, size_t limit) {
  const icu::UnicodeString unicode =
      icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  GraphemeMeasure measure;
  if (unicode.isEmpty()) return measure;
  // One break iterator per thread: creating one loads the rules, counting is the hot path.
  thread_local std::unique_ptr<icu::BreakIterator> breaker = [] {
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::BreakIterator> it(icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
    return U_SUCCESS(status) ? std::move(it) : nullptr;
  }();
  int32_t prefixEnd = 0;
  if (!breaker) {
    // Without break rules code points stand in for characters.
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

}  // namespace orlume
