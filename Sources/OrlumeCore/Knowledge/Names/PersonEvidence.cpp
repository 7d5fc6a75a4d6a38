// What the text around a run says of a person: a handle, a mail address, a cue before it, a
// verb only people do after it.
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

// A run of words shaped like a name, with what the text around it says of a person.
bool Tagging::classifyByPersonEvidence(const std::vector<size_t>& run) {
  const size_t n = run.size();
  const size_t first = run.front(), last = run.back();
  if (n > 4 || !std::all_of(run.begin(), run.end(), [this](size_t u) { return isNameShaped(u); })) return false;
  if (isHandle(first) || mailAddressAfter(last) || mailAddressOfName(first, last) ||
      (n <= 3 && personFieldLine(first, last))) {
    emit(EntityKind::person, first, last);
    return true;
  }
  if (n > 3) return false;
  if (personCueBefore(first, n == 1 ? lex_.greetings : lex_.personCues)) {
    emit(EntityKind::person, first, last);
    return true;
  }
  const Speaker speaker = speakerAt(first, last);
  if (speaker == Speaker::afterTime && n > 1) {
    emit(EntityKind::person, first, last);
    return true;
  }
  // A speaker without a time stamp could as well be a field's label ("Process Backlog: 3")
  // or a heading, and a lone word with one a calendar's entry ("Standup  10:00"): it names a
  // person once it speaks on another line too, or the text names it elsewhere. A lone word
  // before a colon, with no time, is too often a label ("Todo:", "Cc:") to name anyone.
  if (n == 1 && speaker == Speaker::atLineStart) {
    loneSpeakers_.push_back(nameNorm(first, last));
  } else if (speaker != Speaker::none) {
    speakers_.push_back(nameNorm(first, last));
  }
  return false;
}

// "@Ada": the word breaker left the handle's "@" just before the word, and the "@" starts a
// word of its own (in "ada@Example.org" it is an address's).
bool Tagging::isHandle(size_t unit) const {
  const icu::UnicodeString& units = text_.units;
  const int32_t start = token(unit).start;
  if (start < 1 || units.charAt(start - 1) != u'@') return false;
  return start < 2 || !(u_isalnum(units.char32At(start - 2)) || units.charAt(start - 2) == u'.' ||
                        units.charAt(start - 2) == u'_' || units.charAt(start - 2) == u'-');
}

// "Ada Quill <ada@example.org>": an address in angle brackets right after the run.
bool Tagging::mailAddressAfter(size_t unit) const {
  const icu::UnicodeString& units = text_.units;
  int32_t i = tokens_[units_[unit].last].rawEnd;
  while (i < units.length() && units.charAt(i) == u' ') ++i;
  if (i >= units.length() || units.charAt(i) != u'<') return false;
  bool at = false;
  for (++i; i < units.length(); ++i) {
    const UChar c = units.charAt(i);
    if (c == u'>') return at;
    if (c == u'@') at = true;
    else if (u_isUWhiteSpace(c)) return false;
  }
  return false;
}

// The word (or two words) right before the run, after a space or a colon and a space, is one
// of `cues`.
bool Tagging::personCueBefore(size_t unit, const std::unordered_set<std::string>& cues) const {
  const size_t at = units_[unit].first;
  if (at == 0) return false;
  const auto joins = [this](const Token& a, const Token& b, bool colonAllowed) {
    const icu::UnicodeString& units = text_.units;
    int32_t i = a.rawEnd;
    if (i >= b.start) return false;
    if (colonAllowed && units.charAt(i) == u':') ++i;
    if (i >= b.start) return false;
    for (; i < b.start; ++i) {
      if (units.charAt(i) != u' ' && units.charAt(i) != u'\u00A0') return false;
    }
    return true;
  };
  const Token& before = tokens_[at - 1];
  if (!joins(before, tokens_[at], true)) return false;
  if (cues.contains(before.lower)) return true;
  if (at < 2 || !joins(tokens_[at - 2], before, false)) return false;
  return cues.contains(tokens_[at - 2].lower + " " + before.lower);
}

bool Tagging::verbAfter(size_t unit, const std::unordered_set<std::string>& verbs) const {
  std::string words;
  for (size_t at = units_[unit].last; at + 1 < tokens_.size() && at < units_[unit].last + 3; ++at) {
    if (gapBetween(text_, tokens_[at], tokens_[at + 1]) != Gap::space) return false;
    words += (words.empty() ? "" : " ") + tokens_[at + 1].lower;
    if (verbs.contains(words)) return true;
  }
  return false;
}

// "jonas.marsh@example.org", "jonas_marsh@", "jonasmarsh@" anywhere in the text: a mail address
// whose part before the "@" is the run's words (two or more), lower case, joined by ".", "_",
// "-" or nothing.
bool Tagging::mailAddressOfName(size_t firstUnit, size_t lastUnit) const {
  std::vector<std::string> words;
  for (size_t t = units_[firstUnit].first; t <= units_[lastUnit].last; ++t) words.push_back(tokens_[t].lower);
  if (words.size() < 2) return false;
  std::string joined;
  for (const std::string& word : words) joined += word;
  const icu::UnicodeString& units = text_.units;
  const auto inLocalPart = [](UChar32 c) {
    return u_isalnum(c) || c == u'.' || c == u'_' || c == u'-';
  };
  for (int32_t at = units.indexOf(u'@'); at > 0; at = units.indexOf(u'@', at + 1)) {
    int32_t from = at;
    while (from > 0 && inLocalPart(units.char32At(from - 1))) from -= U16_LENGTH(units.char32At(from - 1));
    // A handle ("@Ada") has no address before its "@", and an address needs a host after it.
    if (from == at || at + 1 >= units.length() || !u_isalnum(units.char32At(at + 1))) continue;
    const std::string local = text_.lowerUtf8(from, at);
    if (local == joined) return true;
    std::vector<std::string> pieces(1);
    for (const char c : local) {
      if (c == '.' || c == '_' || c == '-') pieces.emplace_back();
      else pieces.back() += c;
    }
    if (pieces == words) return true;
  }
  return false;
}

}  // namespace orlume::names
