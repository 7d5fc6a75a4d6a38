// Fields of people ("From:", "Owner:") and the labels of fields.
#include "OrlumeCore/Knowledge/Names/Tagging.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>

#include "OrlumeCore/Common/CutWordMark.hpp"

namespace orlume::names {

// The start of the line that holds `at` (a UTF-16 offset).
int32_t Tagging::lineStart(int32_t at) const {
  const icu::UnicodeString& units = text_.units;
  while (at > 0 && !isLineBreak(units.charAt(at - 1))) --at;
  return at;
}

// The run stands in the value of a field of people that opens its line ("Cc: ..."), or opens
// the line after a line that ends in the label and its colon ("Owner:" and its value read as
// two elements of a form). The value ends where something else starts: another field's label
// ("Re:", "Subject:"), a date or a time, a column gap; a label itself ("Re:") is no name, nor is
// a lone word of under four letters ("Fou", cut by a window's edge), which no word list knows.
bool Tagging::personFieldLine(size_t firstUnit, size_t lastUnit) const {
  const size_t at = units_[firstUnit].first;
  int32_t start = lineStart(tokens_[at].start);
  const icu::UnicodeString& units = text_.units;
  const Token& lastWord = tokens_[units_[lastUnit].last];
  if (lastWord.rawEnd < units.length() && units.charAt(lastWord.rawEnd) == u':') return false;
  if (firstUnit == lastUnit && lastWord.end - lastWord.start < kLeastLoneFieldName) return false;
  size_t first = at;  // the line's first word
  while (first > 0 && tokens_[first - 1].start >= start) --first;
  if (first == at && valueOnLineAfterLabel(at)) {
    start = lineStart(tokens_[at - 1].start);
    while (first > 0 && tokens_[first - 1].start >= start) --first;
  }
  std::string label;
  for (size_t i = first; i < at; ++i) {
    if (label.empty()) {
      for (int32_t k = start; k < tokens_[i].start; ++k) {
        if (!u_isUWhiteSpace(units.charAt(k))) return false;
      }
    } else if (gapBetween(text_, tokens_[i - 1], tokens_[i]) != Gap::space) {
      return false;
    }
    label += (label.empty() ? "" : " ") + tokens_[i].lower;
    const int32_t after = tokens_[i].rawEnd;
    if (after < units.length() && units.charAt(after) == u':') {
      return lex_.personFields.contains(label) && fieldReachesUpTo(after + 1, tokens_[at].start);
    }
    if (std::count(label.begin(), label.end(), ' ') >= 2) return false;
  }
  return false;
}

// The word before `at` ends its line with a colon (blanks after it at most), and `at` opens the
// very next line.
bool Tagging::valueOnLineAfterLabel(size_t at) const {
  if (at == 0) return false;
  const icu::UnicodeString& units = text_.units;
  int32_t i = tokens_[at - 1].rawEnd;
  if (units.charAt(i) != u':') return false;
  int breaks = 0;
  for (++i; i < tokens_[at].start; ++i) {
    const UChar c = units.charAt(i);
    if (c == 0x0D && units.charAt(i + 1) == 0x0A) continue;
    if (isLineBreak(c)) ++breaks;
    else if (!u_isUWhiteSpace(c)) return false;
  }
  return breaks == 1;
}

// Nothing between a field's colon and `end` starts something else: outside angle brackets (a
// mail address) no colon, no digit, and past the value's first word no tab or run of spaces.
bool Tagging::fieldReachesUpTo(int32_t from, int32_t end) const {
  const icu::UnicodeString& units = text_.units;
  int depth = 0;
  int spaces = 0;
  bool valueBegun = false;
  for (int32_t i = from; i < end; ++i) {
    const UChar c = units.charAt(i);
    const bool blank = c == u' ' || c == u'\t' || c == u'\u00A0';
    if (c == u'<') ++depth;
    if (depth > 0 || c == u'>') {
      if (c == u'>' && depth > 0) --depth;
      valueBegun = true;
      spaces = 0;
      continue;
    }
    if (c == u':' || u_isdigit(c)) return false;
    if (!blank) {
      valueBegun = true;
      spaces = 0;
      continue;
    }
    spaces = c == u'\t' ? 2 : spaces + 1;
    if (valueBegun && spaces > 1) return false;
  }
  return true;
}

// "Registrant Organization:", "Meeting Room:": a run that opens its line and ends at a colon
// is the label of a field, so its last word says nothing of what it names.
bool Tagging::isFieldLabel(size_t firstUnit, size_t lastUnit) const {
  const icu::UnicodeString& units = text_.units;
  const int32_t after = tokens_[units_[lastUnit].last].rawEnd;
  if (after >= units.length() || units.charAt(after) != u':') return false;
  for (int32_t i = tokens_[units_[firstUnit].first].start; i > 0;) {
    const UChar32 c = units.char32At(i - 1);
    if (isLineBreak(c)) return true;
    if (!u_isUWhiteSpace(c)) return false;
    i -= U16_LENGTH(c);
  }
  return true;
}

}  // namespace orlume::names
