// A chat's speakers: "Name: message", "<Name> message", a header line with a time.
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

// The run speaks in a chat. "[10:42] Ada Quill: ok", "Ada Quill: ok": it opens its line (after
// a time at most) and a colon, a space and more words follow it; "<Ada> ok", "[10:42] <Ada>
// ok": the same with the name in angle brackets. Or it heads a message, alone on its line or
// with the message's time after it ("Ada Quill  10:42 AM", "Ada Quill \u2014 10:42"), and the
// message follows on the next line: with a time it counts as after one.
Tagging::Speaker Tagging::speakerAt(size_t firstUnit, size_t lastUnit) const {
  const icu::UnicodeString& units = text_.units;
  const int32_t length = units.length();
  const int32_t start = tokens_[units_[firstUnit].first].start;
  const bool angled = start > 0 && units.charAt(start - 1) == u'<';
  const int32_t opening = angled ? start - 1 : start;
  bool digits = false, colon = false, blank = true;
  for (int32_t i = lineStart(start); i < opening; ++i) {
    const UChar c = units.charAt(i);
    if (u_isdigit(c)) digits = true;
    else if (c == u':') colon = true;
    else if (!(u_isUWhiteSpace(c) || c == u'[' || c == u']' || c == u'(' || c == u')' || c == u'A' || c == u'P' ||
               c == u'M' || c == u'a' || c == u'p' || c == u'm' || c == u'.')) {
      return Speaker::none;
    }
    if (!u_isUWhiteSpace(c)) blank = false;
  }
  const bool timed = digits && colon;
  if (!timed && !blank) return Speaker::none;
  const Speaker speaking = timed ? Speaker::afterTime : Speaker::atLineStart;
  int32_t i = tokens_[units_[lastUnit].last].rawEnd;
  // The closing bracket, or the colon, then a space and the message's first letter.
  const auto messageFrom = [&](int32_t at) {
    if (at + 1 >= length || units.charAt(at + 1) != u' ') return false;
    for (at += 1; at < length && units.charAt(at) == u' '; ++at) {
    }
    return at < length && u_isalpha(units.char32At(at));
  };
  if (angled) {
    if (i >= length || units.charAt(i) != u'>' || !messageFrom(i)) return Speaker::none;
    return timed ? Speaker::afterTime : Speaker::bracketed;
  }
  if (i < length && units.charAt(i) == u':') return messageFrom(i) ? speaking : Speaker::none;
  if (!blank) return Speaker::none;
  // A header: blanks, a time at most (after a dash or a dot), then the line's end.
  const auto skipBlanks = [&] {
    while (i < length && (units.charAt(i) == u' ' || units.charAt(i) == u'\t' || units.charAt(i) == u'\u00A0')) ++i;
  };
  skipBlanks();
  const bool separated = i < length && (units.charAt(i) == u'-' || units.charAt(i) == u'\u2013' ||
                                        units.charAt(i) == u'\u2014' || units.charAt(i) == u'\u00B7' ||
                                        units.charAt(i) == u'\u2022');
  if (separated) {
    ++i;
    skipBlanks();
  }
  bool time = false;
  if (i < length && u_isdigit(units.charAt(i))) {
    int32_t hour = 0, minute = 0;
    while (i < length && u_isdigit(units.charAt(i)) && hour < 3) ++i, ++hour;
    if (hour > 2 || i >= length || units.charAt(i) != u':') return Speaker::none;
    for (++i; i < length && u_isdigit(units.charAt(i)) && minute < 3; ++i) ++minute;
    if (minute != 2) return Speaker::none;
    time = true;
    skipBlanks();
    // "AM", "pm", "a.m."
    if (i + 1 < length && (units.charAt(i) == u'A' || units.charAt(i) == u'P' || units.charAt(i) == u'a' ||
                           units.charAt(i) == u'p')) {
      ++i;
      if (units.charAt(i) == u'.') ++i;
      if (i < length && (units.charAt(i) == u'M' || units.charAt(i) == u'm')) ++i;
      else return Speaker::none;
      if (i < length && units.charAt(i) == u'.') ++i;
      skipBlanks();
    }
  } else if (separated) {
    return Speaker::none;
  }
  if (i >= length || !isLineBreak(units.charAt(i))) return Speaker::none;
  // The message: a letter on the next line.
  if (units.charAt(i) == u'\r' && i + 1 < length && units.charAt(i + 1) == u'\n') ++i;
  for (++i; i < length && !isLineBreak(units.charAt(i)); ++i) {
    if (u_isalpha(units.char32At(i))) return time ? Speaker::afterTime : Speaker::aloneOnLine;
  }
  return Speaker::none;
}

}  // namespace orlume::names
