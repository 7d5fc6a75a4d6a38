// What names nothing however its words read: a label of an interface, a weekday or month cut
// by a window's edge, letters read from a picture, a name at a window's edge. Every name passes
// here (emit) on its way out.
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

// `namedInText`: the text names it so elsewhere, by its own evidence (a greeting, a chat's
// author), which holds wherever else it stands.
void Tagging::emit(EntityKind kind, size_t firstUnit, size_t lastUnit, bool namedInText) {
  const int32_t start = tokens_[units_[firstUnit].first].start;
  const int32_t end = tokens_[units_[lastUnit].last].end;
  if (end <= start) return;
  if (firstUnit == lastUnit && single(firstUnit) && !isHandle(firstUnit)) {
    // A chat's speaker is whole: the gap after a message header's name is the one before
    // its time ("Ada  10:42"), not a window's edge.
    const Speaker speaker = speakerAt(firstUnit, lastUnit);
    if (kind == EntityKind::person && speaker != Speaker::afterTime &&
        (endsAtColumnBreak(lastUnit) || gluedNameWordAfter(lastUnit))) {
      return;
    }
    if (kind == EntityKind::person && !namedInText && speaker != Speaker::afterTime && !isGivenName(firstUnit) &&
        standsAsLabel(firstUnit)) {
      return;
    }
    if (kind != EntityKind::organization && (speaker == Speaker::none || speaker == Speaker::aloneOnLine) &&
        cutCalendarWord(firstUnit)) {
      return;
    }
    if (readFromAPicture(firstUnit)) return;
  }
  found_.push_back({kind, text_.utf8(start, end), start, end - start});
}

// "Credentials", "Entry": one word that stands as a label of an interface, as a form's field
// ("Entry:"), a line of its own (a tab, a heading, an element of an accessibility walk) or a
// cell of a row set apart by column gaps (a row of tabs or buttons). Interfaces are labelled
// with words, not people: such a word names no one unless the name lists know it as a given
// name.
bool Tagging::standsAsLabel(size_t unit) const {
  const icu::UnicodeString& units = text_.units;
  const Token& word = token(unit);
  if (word.possessive) return false;
  // (Past the text's end charAt gives U+FFFF.)
  if (units.charAt(word.rawEnd) == u':') return true;
  // What stands on one side past blanks: the line's edge, a column gap, or writing.
  enum class Edge { line, column, none };
  const auto edge = [&](int32_t i, bool forward) {
    int spaces = 0;
    for (; forward ? i < units.length() : i > 0; forward ? ++i : --i) {
      const UChar c = units.charAt(forward ? i : i - 1);
      if (isLineBreak(c)) return Edge::line;
      if (c == u'\t') return Edge::column;
      if (c != u' ' && c != u'\u00A0') return spaces >= 2 ? Edge::column : Edge::none;
      ++spaces;
    }
    return Edge::line;
  };
  const Edge before = edge(word.start, false), after = edge(word.rawEnd, true);
  if (before == Edge::none || after == Edge::none) return false;
  if (before == Edge::column || after == Edge::column) return true;
  // Alone on a line among other lines; a text of that word alone is the name itself (a title,
  // a region read on its own).
  const int32_t from = lineStart(word.start);
  for (int32_t i = 0; i < units.length(); ++i) {
    if (i == from) {
      while (i < units.length() && !isLineBreak(units.charAt(i))) ++i;
      continue;
    }
    if (!u_isUWhiteSpace(units.charAt(i))) return true;
  }
  return false;
}

// "Frida" of "Friday", "Septemb" of "September": the word is the first letters of a weekday's
// or a month's name and ends where a window's edge may stand, at a column break, or at the end
// of its line with dates written around it (a weekday or a month in full, or a number, on its
// line or a line next to it), the rest of the word under the window; that is what it most
// likely is, not a person's name or a place's. The words before it say nothing of that:
// "by", "with", "in" come before a date as before a name. Only a greeting ("Hi Frida") does,
// which no one writes before a date.
bool Tagging::cutCalendarWord(size_t unit) const {
  const Token& word = token(unit);
  // An acronym ("MIT") is written so whole; a cut weekday reads as a word does.
  if (word.possessive || word.allCaps) return false;
  const bool starts = std::any_of(lex_.calendarWords.begin(), lex_.calendarWords.end(), [&](const std::string& full) {
    return full.size() > word.lower.size() && full.starts_with(word.lower);
  });
  if (!starts) return false;
  const icu::UnicodeString& units = text_.units;
  int32_t i = word.rawEnd;
  while (i < units.length() && (units.charAt(i) == u' ' || units.charAt(i) == u'\u00A0')) ++i;
  if (i < units.length() && units.charAt(i) != u'\t' && !isLineBreak(units.charAt(i))) return false;
  if (personCueBefore(unit, lex_.greetings)) return false;
  // A column break is where a window's edge stands: no date need be in sight there, the window
  // over the rest may hide it ("Conference in Septem|").
  if (i < units.length() && units.charAt(i) == u'\t') return true;
  // From the start of the line before the word's to the end of the line after it.
  int32_t from = lineStart(word.start);
  if (from > 0) from = lineStart(from - 1);
  int32_t to = i;
  for (int lineEnds = 0; to < units.length(); ++to) {
    if (isLineBreak(units.charAt(to)) && ++lineEnds == 2) break;
  }
  for (const Token& other : tokens_) {
    if (other.start >= from && other.end <= to && &other != &word &&
        (lex_.calendarWords.contains(other.lower) || !other.isLetters)) {
      return true;
    }
  }
  return false;
}

// "=) Neil": the word opens its line, or its column, after marks that are no writing, holding
// a closing bracket that nothing opened. That is how the recogniser reads a picture (an icon
// in a title bar, an avatar) as text, and the letters after such marks are most likely read
// from the same picture. A numbered point ("1) Neil", "a) Neil") is writing.
bool Tagging::readFromAPicture(size_t unit) const {
  const icu::UnicodeString& units = text_.units;
  int32_t i = token(unit).start;
  while (i > 0 && (units.charAt(i - 1) == u' ' || units.charAt(i - 1) == u'\u00A0')) --i;
  int depth = 0;
  int marks = 0;
  for (; i > 0; --i) {
    const UChar c = units.charAt(i - 1);
    if (isLineBreak(c) || c == u'\t') break;
    if (u_isalnum(c) || u_isUWhiteSpace(c)) return false;
    ++marks;
    // Read backwards: a closing bracket opens a pair, an opening one closes it.
    if (c == u')' || c == u']' || c == u'}') ++depth;
    if (c == u'(' || c == u'[' || c == u'{') --depth;
  }
  return marks > 0 && depth > 0;
}

// The word is followed, past blanks only, by a column break: a window's edge may stand right
// after it, with the rest of the name under the window ("ping Ysolde|" of "Ysolde Brannigan"),
// so a person's name of this one word is as uncertain as a word the edge cut. Not so where
// the word after the break is cut at its start: there the window of this word lies over the
// other one, and its own text is whole.
bool Tagging::endsAtColumnBreak(size_t unit) const {
  const Token& word = tokens_[units_[unit].last];
  if (word.possessive) return false;
  const icu::UnicodeString& units = text_.units;
  bool columnBreak = false;
  int32_t i = word.rawEnd;
  for (; i < units.length(); ++i) {
    const UChar c = units.charAt(i);
    if (c == u'\t') columnBreak = true;
    else if (c != u' ' && c != u'\u00A0') break;
  }
  return columnBreak && !(i < units.length() && units.charAt(i) == kCutWordMark);
}

// The word is followed, past white space only, by a capitalised word glued to digits: the
// rest of the name, cut by a window's edge and read with the next window's text ("Perpetua
// Lindqv14:02"). A one-word person's name before it is as uncertain as one at a column break.
bool Tagging::gluedNameWordAfter(size_t unit) const {
  const size_t at = units_[unit].last;
  if (tokens_[at].possessive || at + 1 >= tokens_.size()) return false;
  const Token& next = tokens_[at + 1];
  if (!next.glued || !next.capitalised) return false;
  for (int32_t i = tokens_[at].rawEnd; i < next.start; ++i) {
    if (!u_isUWhiteSpace(text_.units.charAt(i))) return false;
  }
  return true;
}

// "ue Mee Seo qv ~ |": the run stands on a line that reads as noise, a picture or a bar read as
// letters: its pieces (symbols that are no writing, words of one or two letters no list knows,
// cut or glued words) are some and outnumber its words. Names found there by weak evidence (a
// family name, a cue) are as likely pieces read by chance.
bool Tagging::onNoisyLine(size_t firstUnit, size_t lastUnit) const {
  const icu::UnicodeString& units = text_.units;
  const int32_t from = lineStart(tokens_[units_[firstUnit].first].start);
  int32_t to = from;
  while (to < units.length() && !isLineBreak(units.charAt(to))) ++to;
  int pieces = 0, words = 0;
  const size_t runFirst = units_[firstUnit].first, runLast = units_[lastUnit].last;
  for (size_t k = 0; k < tokens_.size(); ++k) {
    const Token& t = tokens_[k];
    if (t.start < from || t.start >= to || (k >= runFirst && k <= runLast) || !(t.isLetters || t.glued)) continue;
    const int32_t letters = units.countChar32(t.start, t.end - t.start);
    if (t.cut || t.glued || (letters <= 2 && !lex_.commonWords.contains(t.lower) && !lex_.particles.contains(t.lower))) {
      ++pieces;
    } else {
      ++words;
    }
  }
  // Marks of prose, times, lists and addresses are writing; symbols of sums, money and
  // modifiers ("~", "|", "=", "^", "$") are not, but for the brackets and plus of a chat or an
  // address.
  for (int32_t i = from; i < to; i += U16_LENGTH(units.char32At(i))) {
    const UChar32 c = units.char32At(i);
    const int8_t type = u_charType(c);
    if ((type == U_MATH_SYMBOL || type == U_CURRENCY_SYMBOL || type == U_MODIFIER_SYMBOL) && c != u'<' && c != u'>' &&
        c != u'+') {
      ++pieces;
    }
  }
  return pieces >= kLeastNoisePieces && pieces > words;
}

}  // namespace orlume::names
