// Pieces of words that are no names nor parts of one: cut or wrapped words, identifiers,
// vowelless slivers, a file listing's mode column, letters repeating one group.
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

// Words that are pieces of a word, as the cut-word mark shows one: no name nor part of one.
// A word a narrow window wrapped, its start ending one line and its rest opening the next
// ("Septemb" / "er"); a word holding a "_" (a name in an identifier, or a text cursor right
// after a word still being typed, "Varly_"); a capitalised word of Latin letters with no
// vowel that no list knows ("Bt", "Ll"), which no name is written as and a recogniser reads
// from a sliver of a word, a key or an icon.
void Tagging::markPieces() {
  const icu::UnicodeString& units = text_.units;
  for (size_t i = 0; i < tokens_.size(); ++i) {
    Token& t = tokens_[i];
    if (!t.isLetters || t.cut) continue;
    for (int32_t k = t.start; k < t.rawEnd && !t.cut; ++k) t.cut = u_charType(units.charAt(k)) == U_CONNECTOR_PUNCTUATION;
    if (!t.cut && t.capitalised && isVowelless(t) && !isListed(t) && !isLiquidSyllable(t)) t.cut = true;
    if (!t.cut && (isModeString(t) || repeatsAPattern(t))) t.cut = true;
    if (!t.cut && (gluedToSymbols(t) || optionValue(t))) t.cut = true;
    if (i + 1 < tokens_.size() && wrappedInto(t, tokens_[i + 1])) t.cut = tokens_[i + 1].cut = true;
  }
}

// `t` ends its line and `next` opens the next one at its very start, in lower case: one word a
// narrow window wrapped where the two make a word a list knows, or where the line is a full row
// of a terminal. A weekday, a month or a known place is long enough to tell ("Washing" /
// "ton"); another word ("Rob" / "in" of a wrapped sentence, "Bill" / "board") only where
// `next` is no word of its own.
bool Tagging::wrappedInto(const Token& t, const Token& next) {
  const icu::UnicodeString& units = text_.units;
  int32_t i = t.rawEnd;
  if (i >= units.length() || !isLineBreak(units.charAt(i))) return false;
  if (units.charAt(i) == 0x0D && i + 1 < units.length() && units.charAt(i + 1) == 0x0A) ++i;
  if (next.start != i + 1 || !next.isLetters || next.exact != next.lower || next.glued) return false;
  if (isFullRow(t.start)) return true;
  if (lex_.commonWords.contains(next.lower)) return false;
  const std::string joined = t.lower + next.lower;
  if (lex_.calendarWords.contains(joined) || lex_.placeWords.contains(joined)) return true;
  if (lex_.isEnglishWord(next.lower)) return false;
  return lex_.isEnglishWord(joined) || lex_.givenNames.contains(joined) || lex_.familyNames.contains(joined);
}

// The line holding `at` is a full row of a terminal, which wraps a long line at its last column
// whatever stands there: as long as another line near it, and no line near it is longer. Lines
// a program wraps at spaces rarely come out of one length; rows of a terminal always do.
bool Tagging::isFullRow(int32_t at) {
  if (lineStarts_.empty()) measureLines();
  const size_t line = static_cast<size_t>(std::upper_bound(lineStarts_.begin(), lineStarts_.end(), at) - lineStarts_.begin()) - 1;
  const int32_t length = lineLengths_[line];
  if (length < kLeastFullRow) return false;
  bool matched = false;
  const size_t first = line >= kRowsAround ? line - kRowsAround : 0;
  for (size_t other = first; other < std::min(lineStarts_.size(), line + kRowsAround + 1); ++other) {
    if (other == line) continue;
    if (lineLengths_[other] > length) return false;
    matched = matched || lineLengths_[other] == length;
  }
  return matched;
}

// Where each line starts, and how many characters of it show (the cut-word mark takes no column).
void Tagging::measureLines() {
  const icu::UnicodeString& units = text_.units;
  lineStarts_ = {0};
  lineLengths_ = {0};
  for (int32_t i = 0; i < units.length(); ++i) {
    const UChar c = units.charAt(i);
    if (c == 0x0D && i + 1 < units.length() && units.charAt(i + 1) == 0x0A) continue;
    if (isLineBreak(c)) {
      lineStarts_.push_back(i + 1);
      lineLengths_.push_back(0);
    } else if (c != kCutWordMark && !(U16_IS_TRAIL(c))) {
      ++lineLengths_.back();
    }
  }
}

// Two letters or more, all of the Latin script, none a vowel ("w" and "y" count as ones).
bool Tagging::isVowelless(const Token& t) const {
  const icu::UnicodeString& units = text_.units;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  int letters = 0;
  for (int32_t i = t.start; i < t.end;) {
    const UChar32 c = units.char32At(i);
    i += U16_LENGTH(c);
    if (!u_isalpha(c)) continue;
    UErrorCode scriptStatus = U_ZERO_ERROR;
    if (uscript_getScript(c, &scriptStatus) != USCRIPT_LATIN) return false;
    UChar32 base = c;
    icu::UnicodeString decomposition;
    if (nfd && U_SUCCESS(status) && nfd->getDecomposition(c, decomposition)) base = decomposition.char32At(0);
    base = u_tolower(base);
    if (icu::UnicodeString(u"aeiouyw\u00F8\u00E6\u0153\u0131").indexOf(base) >= 0) return false;
    ++letters;
  }
  return letters >= 2;
}

// The letters of a word of the Latin script, lower case without their marks; nothing for a
// word of another script.
std::optional<std::u32string> Tagging::latinBaseLetters(const Token& t) const {
  const icu::UnicodeString& units = text_.units;
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  std::u32string letters;
  for (int32_t i = t.start; i < t.end;) {
    const UChar32 c = units.char32At(i);
    i += U16_LENGTH(c);
    if (!u_isalpha(c)) continue;
    UErrorCode scriptStatus = U_ZERO_ERROR;
    if (uscript_getScript(c, &scriptStatus) != USCRIPT_LATIN) return std::nullopt;
    UChar32 base = c;
    icu::UnicodeString decomposition;
    if (nfd && U_SUCCESS(status) && nfd->getDecomposition(c, decomposition)) base = decomposition.char32At(0);
    letters.push_back(u_tolower(base));
  }
  return letters;
}

// "Vlk", "Krk", "Smrt", "Prst": a word without a vowel that languages still say as one syllable,
// an "r" or an "l" its nucleus: one or two consonants before it, and after it one consonant at
// most, or a hiss and one more ("st"). Letters no language groups so ("Brkd", "Bt", "Ll") stay
// pieces.
bool Tagging::isLiquidSyllable(const Token& t) const {
  const std::optional<std::u32string> letters = latinBaseLetters(t);
  if (!letters || letters->size() < 3) return false;
  const std::u32string& w = *letters;
  const auto isLiquid = [](char32_t c) { return c == U'r' || c == U'l'; };
  const auto isHiss = [](char32_t c) { return c == U's' || c == U'z'; };
  for (size_t nucleus = 1; nucleus <= 2 && nucleus < w.size(); ++nucleus) {
    if (!isLiquid(w[nucleus]) || isLiquid(w[nucleus - 1])) continue;
    const size_t coda = w.size() - nucleus - 1;
    if (coda == 1 || (coda == 2 && isHiss(w[nucleus + 1]) && !isLiquid(w[nucleus + 2]))) return true;
  }
  return false;
}

// "drwxr-xr-x", "lrwxrwxrwx", "-rw-r--r--", read whole, with a capital or with spaces between
// its groups ("Lrwx rwx rwx"): the mode column of a file listing, its type letter ("-", "d",
// "l", "c", "b", "p", "s", or a shape the recogniser reads for one) then read, write and run
// bits for owner, group and others. The column is told in the letters and dashes around the
// word, which the word breaker cut into pieces, and up to three pieces beside them on each
// side past one space each.
bool Tagging::isModeString(const Token& t) const {
  const icu::UnicodeString& units = text_.units;
  // Only the letters of the bits and the types, and shapes read for them, stand in a column.
  for (int32_t i = t.start; i < t.end; ++i) {
    const UChar c = units.charAt(i);
    if (u_isalpha(c) && icu::UnicodeString(u"rwxstldcbpi").indexOf(static_cast<UChar>(u_tolower(c))) < 0) return false;
  }
  const auto inColumn = [&](int32_t i) { return u_isalpha(units.char32At(i)) || isHyphen(units.charAt(i)); };
  // The pieces: [start, end) of each run of column characters, one space apart; the word's own,
  // and up to three more on each side.
  constexpr size_t kMostPieces = 4;
  int32_t from = t.start, to = t.start;
  while (from > 0 && inColumn(from - 1)) --from;
  while (to < units.length() && inColumn(to)) ++to;
  std::vector<std::pair<int32_t, int32_t>> pieces{{from, to}};
  size_t own = 0;
  while (own + 1 < kMostPieces) {
    const int32_t end = pieces.front().first - 1;  // past the space before
    if (end < 1 || units.charAt(end) != u' ' || !inColumn(end - 1)) break;
    int32_t start = end;
    while (start > 0 && inColumn(start - 1)) --start;
    pieces.insert(pieces.begin(), {start, end});
    ++own;
  }
  while (pieces.size() - own < kMostPieces) {
    const int32_t start = pieces.back().second + 1;  // past the space after
    if (start >= units.length() || units.charAt(start - 1) != u' ' || !inColumn(start)) break;
    int32_t end = start;
    while (end < units.length() && inColumn(end)) ++end;
    pieces.push_back({start, end});
  }
  for (size_t first = own >= kMostPieces ? own - kMostPieces + 1 : 0; first <= own; ++first) {
    icu::UnicodeString column;
    for (size_t last = first; last < pieces.size() && last < first + kMostPieces; ++last) {
      column.append(units, pieces[last].first, pieces[last].second - pieces[last].first);
      if (last >= own && isModeColumn(column)) return true;
    }
  }
  return false;
}

bool Tagging::isModeColumn(icu::UnicodeString column) const {
  if (column.length() == 10) {
    UChar32 type = column.charAt(0);
    if (const auto read = lex_.misreadSmall.find(type); read != lex_.misreadSmall.end()) type = read->second;
    if (icu::UnicodeString(u"-dlcbps").indexOf(static_cast<UChar>(u_tolower(type))) < 0) return false;
    column.remove(0, 1);
  }
  column.toLower(icu::Locale::getRoot());
  if (column.length() != 9) return false;
  static const char16_t* const bits[3] = {u"r-", u"w-", u"xstl-"};
  for (int32_t i = 0; i < 9; ++i) {
    if (icu::UnicodeString(bits[i % 3]).indexOf(column.charAt(i)) < 0) return false;
  }
  return true;
}

// "rwxrwxrwx", "Lrwxrwx": letters that repeat one group of two to four, after one letter at
// most: three times or more, or twice where the group holds no vowel. No language says a
// name so; "Lulu", "Mimi", "Tingting" repeat a syllable twice.
bool Tagging::repeatsAPattern(const Token& t) const {
  const std::optional<std::u32string> letters = latinBaseLetters(t);
  if (!letters) return false;
  const auto hasVowel = [](std::u32string_view group) {
    return group.find_first_of(U"aeiouøæœı") != std::u32string_view::npos;
  };
  for (size_t lead = 0; lead <= 1; ++lead) {
    const std::u32string_view w = std::u32string_view(*letters).substr(std::min(lead, letters->size()));
    for (size_t group = 2; group <= 4; ++group) {
      if (w.size() % group != 0 || w.size() / group < 2) continue;
      const std::u32string_view first = w.substr(0, group);
      bool same = true;
      for (size_t at = group; at < w.size() && same; at += group) same = w.substr(at, group) == first;
      if (same && (w.size() / group >= 3 || !hasVowel(first))) return true;
    }
  }
  return false;
}

// A word some list knows, whatever its shape ("Mr", "St", "Ltd", "Ng").
bool Tagging::isListed(const Token& t) const {
  return lex_.givenNames.contains(t.lower) || lex_.familyNames.contains(t.lower) || lex_.honorifics.contains(t.lower) ||
         lex_.particles.contains(t.lower) || lex_.commonWords.contains(t.lower) ||
         lex_.organizationSuffixes.contains(t.exact) || lex_.organizationHeads.contains(t.exact) ||
         lex_.placeHeads.contains(t.exact) || lex_.placeSuffixes.contains(t.exact) || lex_.gazetteer.contains(t.exact);
}

// "Heather#881", "--password=Heather", "/home/Anna": a word that a mark glues, with no space
// between, to more of a string (a password, an assignment, a path, a tag) is a piece of it. Before
// the word the mark itself says so; after it the mark must run on into letters or digits, as a
// name's closing punctuation ("Anna!", "Anna,") does not.
bool Tagging::gluedToSymbols(const Token& t) const {
  const icu::UnicodeString& units = text_.units;
  static const icu::UnicodeString before(u"#$%^=+|\\/~");
  static const icu::UnicodeString after(u"#$%^=+|\\/~!@&-");
  if (t.start > 0 && before.indexOf(units.charAt(t.start - 1)) >= 0) return true;
  int32_t i = t.rawEnd;
  while (i < units.length() && after.indexOf(units.charAt(i)) >= 0) ++i;
  return i > t.rawEnd && i < units.length() && u_isalnum(units.char32At(i));
}

// "sshpass -p 'Heather'", "mysql --user Anna": the first word of a command line's option value
// (after an option of a dash or two and letters, past blanks and an opening quote) is the
// option's value, a password or a login, not a mention of anyone.
bool Tagging::optionValue(const Token& t) const {
  const icu::UnicodeString& units = text_.units;
  int32_t i = t.start;
  if (i > 0 && (units.charAt(i - 1) == u'\'' || units.charAt(i - 1) == u'"' || units.charAt(i - 1) == u'`')) --i;
  int32_t blanks = i;
  while (blanks > 0 && units.charAt(blanks - 1) == u' ') --blanks;
  if (blanks == i || blanks == 0) return false;
  int32_t from = blanks;
  while (from > 0 && !u_isUWhiteSpace(units.charAt(from - 1))) --from;
  // The option: one or two dashes, then a letter, then letters, digits or dashes.
  int32_t k = from;
  int dashes = 0;
  while (k < blanks && units.charAt(k) == u'-' && dashes < 3) ++k, ++dashes;
  if (dashes == 0 || dashes > 2 || k >= blanks || !u_isalpha(units.char32At(k))) return false;
  for (; k < blanks; ++k) {
    const UChar c = units.charAt(k);
    if (!(u_isalnum(c) || c == u'-')) return false;
  }
  return true;
}

}  // namespace orlume::names
