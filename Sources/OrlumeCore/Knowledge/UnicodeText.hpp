// A UTF-8 text as the extractors read it: UTF-16 code units (the unit of every stored offset),
// with the small helpers they share. Invalid UTF-8 reads as U+FFFD. Plain value.
#pragma once

#include <unicode/brkiter.h>
#include <unicode/unistr.h>

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace orlume {

struct UnicodeText {
  icu::UnicodeString units;

  explicit UnicodeText(std::string_view utf8)
      : units(icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())))) {}

  int32_t length() const { return units.length(); }
  // The units [start, end) as UTF-8.
  std::string utf8(int32_t start, int32_t end) const;
  // [start, end) lower-cased with the root locale's mapping, as UTF-8.
  std::string lowerUtf8(int32_t start, int32_t end) const;
  // The first unit at or after `start` (before `end`) that does not begin a white-space
  // character (the Unicode White_Space property, line breaks included); `end` when none.
  int32_t skipWhiteSpace(int32_t start, int32_t end) const;
  // The end of [start, end) without its trailing white space.
  int32_t trimWhiteSpaceEnd(int32_t start, int32_t end) const;
  // True when the whole text is empty or white space.
  bool isBlank() const { return skipWhiteSpace(0, length()) == length(); }
};

// Break iterators are costly to make and not thread-safe: each thread keeps its own, made once
// from the root rules (sentences: with the full stops of titles and
// abbreviations ending none). Nothing when ICU has no
// rules (a broken installation); callers then treat the text as one piece.
icu::BreakIterator* threadWordBreaker();
icu::BreakIterator* threadSentenceBreaker();

}  // namespace orlume
