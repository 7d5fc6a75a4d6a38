#include "OrlumeCore/Knowledge/UnicodeText.hpp"

#include <unicode/filteredbrk.h>
#include <unicode/locid.h>
#include <unicode/uchar.h>

#include <string>
#include <vector>

#include "OrlumeCore/Knowledge/Lexicon.hpp"

namespace orlume {

std::string UnicodeText::utf8(int32_t start, int32_t end) const {
  std::string out;
  units.tempSubStringBetween(start, end).toUTF8String(out);
  return out;
}

std::string UnicodeText::lowerUtf8(int32_t start, int32_t end) const {
  icu::UnicodeString part = units.tempSubStringBetween(start, end);
  part.toLower(icu::Locale::getRoot());
  std::string out;
  part.toUTF8String(out);
  return out;
}

int32_t UnicodeText::skipWhiteSpace(int32_t start, int32_t end) const {
  int32_t i = start;
  while (i < end) {
    const UChar32 c = units.char32At(i);
    if (!u_isUWhiteSpace(c)) break;
    i += U16_LENGTH(c);
  }
  return i < end ? i : end;
}

int32_t UnicodeText::trimWhiteSpaceEnd(int32_t start, int32_t end) const {
  int32_t i = end;
  while (i > start) {
    const int32_t previous = units.moveIndex32(i, -1);
    if (!u_isUWhiteSpace(units.char32At(previous))) break;
    i = previous;
  }
  return i;
}

namespace {

icu::BreakIterator* made(icu::BreakIterator* (*factory)(const icu::Locale&, UErrorCode&), const icu::Locale& locale) {
  UErrorCode status = U_ZERO_ERROR;
  icu::BreakIterator* breaker = factory(locale, status);
  if (U_FAILURE(status)) {
    delete breaker;
    return nullptr;
  }
  return breaker;
}

}  // namespace

icu::BreakIterator* threadWordBreaker() {
  thread_local std::unique_ptr<icu::BreakIterator> breaker(
      made(&icu::BreakIterator::createWordInstance, icu::Locale::getRoot()));
  return breaker.get();
}

icu::BreakIterator* threadSentenceBreaker() {
  // The full stop of a title or a known abbreviation ("Dr. Lee", "e.g. this") ends no sentence.
  // The system's rules carry no such list for English, so ours is wrapped around them.
  thread_local std::unique_ptr<icu::BreakIterator> breaker = []() -> std::unique_ptr<icu::BreakIterator> {
    std::unique_ptr<icu::BreakIterator> plain(made(&icu::BreakIterator::createSentenceInstance, icu::Locale::getRoot()));
    if (!plain) return nullptr;
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::FilteredBreakIteratorBuilder> filter(icu::FilteredBreakIteratorBuilder::createEmptyInstance(status));
    if (U_FAILURE(status) || !filter) return plain;
    std::vector<std::string> exceptions = lexiconEntries("abbreviations.txt");
    for (const std::string& title : lexiconEntries("honorifics.txt")) exceptions.push_back(title + ".");
    for (const std::string& exception : exceptions) {
      UErrorCode ignored = U_ZERO_ERROR;
      filter->suppressBreakAfter(icu::UnicodeString::fromUTF8(exception), ignored);
    }
    icu::BreakIterator* wrapped = filter->wrapIteratorWithFilter(plain.release(), status);
    if (U_FAILURE(status)) {
      delete wrapped;
      return std::unique_ptr<icu::BreakIterator>(made(&icu::BreakIterator::createSentenceInstance, icu::Locale::getRoot()));
    }
    return std::unique_ptr<icu::BreakIterator>(wrapped);
  }();
  return breaker.get();
}

}  // namespace orlume
