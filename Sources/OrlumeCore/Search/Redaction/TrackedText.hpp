// The text a redaction works on, and what every rule asks of it: the text in UTF-16 as the
// patterns see it, with the bytes of the original each code unit stands for and the markers laid
// so far; its lines, columns and words as a screen shows them.
#pragma once

#include <unicode/unistr.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "OrlumeCore/Search/OutboundRedactor.hpp"

namespace orlume::redaction {

// A stretch of the tracked text, in code units: [start, end); start -1 when there is none.
struct Range {
  int32_t start = -1;
  int32_t end = -1;
};

// The text in UTF-16 as the patterns see it, and for each of its code units the bytes of the
// original text it stands for, so that every replacement is known as a stretch of the original.
class Tracked {
 public:
  explicit Tracked(std::string_view original);

  const icu::UnicodeString& text() const { return text_; }
  bool marked(int32_t unit) const { return marked_[static_cast<size_t>(unit)] != 0; }
  std::vector<OutboundRedactor::Span>& spans() { return spans_; }

  // The code unit that starts at byte `at` of the original, or the text's length past its end.
  int32_t unitAt(size_t at) const {
    return static_cast<int32_t>(std::lower_bound(from_.begin(), from_.end(), at) - from_.begin());
  }

  // Each range (ascending, apart, not empty) replaced by the marker.
  void replace(const std::vector<Range>& ranges, std::string_view marker);

 private:
  icu::UnicodeString text_;
  std::vector<size_t> from_, to_;
  std::vector<uint8_t> marked_;
  std::vector<OutboundRedactor::Span> spans_;
};

bool isDigit(char16_t c);
bool isUpper(char16_t c);
bool isLower(char16_t c);
bool isAlnum(char16_t c);
bool isBlank(char16_t c);
// Where the screen parted what stands on it, as stored text shows it: a line's end, the tab put
// at a column break, the mark beside a word a window's edge cut, or a gap of two blanks or more.
// Every rule that asks where a column or a word ends asks these.
bool isHardSeparator(char16_t c);
// Whether a column ends at `end` (what follows is a separator, or the text's end), or starts at
// `start`.
bool endsItsColumn(const icu::UnicodeString& text, int32_t end);
bool startsItsColumn(const icu::UnicodeString& text, int32_t start);
// A character that may stand inside a token of key material of any family.
bool isTokenCharacter(char16_t c);

// One line of the text: [start, end), without its line break.
Range lineOf(const icu::UnicodeString& text, int32_t at);
// The line `offset` lines after (or before, when negative) `line`; start -1 when there is none.
Range lineBeside(const icu::UnicodeString& text, Range line, int offset);
// Where the first column of a line ends: its first separator, or the line's end.
int32_t firstColumnEnd(const icu::UnicodeString& text, Range line);
// The last word of a run, as the screen would wrap it.
Range lastWord(const icu::UnicodeString& text, Range run);

// Sorted, with overlapping stretches joined.
std::vector<Range> joined(std::vector<Range> ranges);
// A value that runs to its column's end stops after a marker it reaches.
Range upToAMarker(const Tracked& tracked, Range range);
bool whollyMarked(const Tracked& tracked, Range range);
// The markers laid so far, as stretches of the text being redacted.
std::vector<Range> markedRuns(const Tracked& tracked);

// Whether a word is a plain word of prose: letters only (of any script), lower case or
// capitalised.
bool isPlainWord(const icu::UnicodeString& text, Range word);

// One word of the text: a run without blanks; where another column or window starts before it.
struct Word {
  Range range;
  int line = 0;
  bool column = false;  // a tab, a cut mark or a gap of two blanks stands before it
};
std::vector<Word> wordsOf(const icu::UnicodeString& text);
// A word without the quotes and the sentence's punctuation around it ("!" after it stays).
Range coreOf(const icu::UnicodeString& text, Range word);
icu::UnicodeString folded(const icu::UnicodeString& text, Range r);
// A word folded for comparing with tables (every word of a text is, so it is cheap).
std::u16string foldedWord(const icu::UnicodeString& text, Range r);
bool isFoldedIn(const icu::UnicodeString& folded, const std::u16string_view* begin, const std::u16string_view* end);
bool endsWithAny(const icu::UnicodeString& text, Range word, std::u16string_view marks);
// Whether a word ends a clause: a sentence's or a list's punctuation after it.
bool endsAClause(const icu::UnicodeString& text, Range word);
// Whether two words of the same length differ in at most `allowedMisreads` letters.
bool sameLetters(std::u16string_view a, std::u16string_view b, int allowedMisreads);

}  // namespace orlume::redaction
