#include "OrlumeCore/Knowledge/Names/Words.hpp"

#include <unicode/brkiter.h>
#include <unicode/uchar.h>

#include "OrlumeCore/Common/CutWordMark.hpp"

namespace orlume::names {

bool isLineBreak(UChar32 c) {
  return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isHyphen(UChar c) { return c == u'-' || c == u'\u2010' || c == u'\u2011'; }

namespace {

void describe(const UnicodeText& text, Token& token) {
  const icu::UnicodeString& units = text.units;
  token.exact = text.utf8(token.start, token.end);
  token.lower = text.lowerUtf8(token.start, token.end);
  int32_t letters = 0, lowers = 0, digits = 0;
  bool firstUpper = false;
  for (int32_t i = token.start; i < token.end;) {
    const UChar32 c = units.char32At(i);
    if (u_isalpha(c)) {
      if (letters == 0) firstUpper = u_isupper(c) || u_istitle(c);
      ++letters;
      if (u_islower(c)) ++lowers;
    } else if (u_isdigit(c)) {
      ++digits;
    }
    i += U16_LENGTH(c);
  }
  token.glued = letters > 0 && digits > 0;
  token.capitalised = firstUpper && lowers > 0;
  token.allCaps = letters >= 2 && lowers == 0 && firstUpper;
  token.initial = letters == 1 && firstUpper && token.end - token.start == 1 && token.end < units.length() &&
                  units.charAt(token.end) == u'.';
  // The mark stands against the recognised word, which may hold marks read from a sliver of the
  // cut glyph ("‘Allister") around the letters: every word within it up to a space is cut.
  token.cut = units.indexOf(kCutWordMark, token.start, token.rawEnd - token.start) >= 0;
  for (int32_t i = token.start; !token.cut && i > 0 && !u_isUWhiteSpace(units.charAt(i - 1)); --i) {
    token.cut = units.charAt(i - 1) == kCutWordMark;
  }
  for (int32_t i = token.rawEnd; !token.cut && i < units.length() && !u_isUWhiteSpace(units.charAt(i)); ++i) {
    token.cut = units.charAt(i) == kCutWordMark;
  }
}

}  // namespace

std::vector<Token> tokenize(const UnicodeText& text) {
  std::vector<Token> tokens;
  icu::BreakIterator* words = threadWordBreaker();
  if (!words) return tokens;
  const icu::UnicodeString& units = text.units;
  words->setText(units);
  int32_t start = words->first();
  for (int32_t end = words->next(); end != icu::BreakIterator::DONE; start = end, end = words->next()) {
    const int32_t status = words->getRuleStatus();
    if (status < UBRK_WORD_NUMBER || status >= UBRK_WORD_IDEO_LIMIT) continue;
    const bool isLetters = status >= UBRK_WORD_LETTER;
    // "@Alexei": the word breaker keeps a handle's "@" with its word; the name starts after it.
    while (isLetters && start < end - 1 && units.charAt(start) == u'@') ++start;
    // "Jean-Luc", "Coca-Cola": two words joined by one hyphen are one.
    if (!tokens.empty() && isLetters && tokens.back().isLetters && !tokens.back().possessive &&
        start == tokens.back().rawEnd + 1 && isHyphen(units.charAt(tokens.back().rawEnd))) {
      tokens.back().end = tokens.back().rawEnd = end;
    } else {
      Token token;
      token.start = start;
      token.end = token.rawEnd = end;
      token.isLetters = isLetters;
      tokens.push_back(token);
    }
    Token& token = tokens.back();
    if (token.end - token.start > 2) {
      const UChar apostrophe = units.charAt(token.end - 2);
      const UChar s = units.charAt(token.end - 1);
      if ((apostrophe == u'\'' || apostrophe == u'\u2019') && (s == u's' || s == u'S')) {
        token.end -= 2;
        token.possessive = true;
      }
    }
  }
  for (Token& token : tokens) describe(text, token);
  return tokens;
}


// What stands between two words: plain spaces; a full stop and spaces ("Dr. Lee"); an "&";
// one line break; or anything else, which ends a name. A tab or a run of spaces is a column
// gap on screen (a table, a form, a row of buttons) and ends a name too.
Gap gapBetween(const UnicodeText& text, const Token& a, const Token& b) {
  if (a.possessive) return Gap::other;
  const icu::UnicodeString& units = text.units;
  int32_t i = a.rawEnd;
  const int32_t end = b.start;
  if (i >= end) return Gap::other;
  bool period = false, ampersand = false, spaces = false;
  int breaks = 0;
  int run = 0;  // spaces in a row
  if (units.charAt(i) == u'.') {
    period = true;
    ++i;
  }
  while (i < end) {
    const UChar32 c = units.char32At(i);
    i += U16_LENGTH(c);
    if (c == 0x0D && i < end && units.charAt(i) == 0x0A) ++i;
    if (isLineBreak(c)) {
      ++breaks;
      run = 0;
    } else if (c == u'\t' || (u_isUWhiteSpace(c) && ++run > 1 && breaks == 0)) {
      return Gap::other;
    } else if (u_isUWhiteSpace(c)) {
      spaces = true;
    } else if (c == u'&' && !ampersand && !period) {
      ampersand = true;
      run = 0;
    } else {
      return Gap::other;
    }
  }
  if (period) return breaks == 0 && spaces ? Gap::period : Gap::other;
  if (ampersand) return breaks == 0 ? Gap::ampersand : Gap::other;
  if (breaks == 0) return spaces ? Gap::space : Gap::other;
  return breaks == 1 ? Gap::lineBreak : Gap::other;
}

}  // namespace orlume::names
