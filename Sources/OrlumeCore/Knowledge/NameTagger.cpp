#include "OrlumeCore/Knowledge/NameTagger.hpp"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "OrlumeCore/Common/CutWordMark.hpp"
#include "OrlumeCore/Knowledge/Lexicon.hpp"

namespace orlume {

namespace {

// One word of the text. `end` leaves out a possessive ending; `rawEnd` is where the word ended
// in the text, so the gap to the next word starts there.
struct Token {
  int32_t start = 0;
  int32_t end = 0;
  int32_t rawEnd = 0;
  std::string exact;
  std::string lower;
  bool isLetters = false;    // a word of letters (a number is no name word)
  bool capitalised = false;  // upper- or title-case first letter, some lower-case letter after it
  bool allCaps = false;      // two or more letters, none lower-case
  bool initial = false;      // one upper-case letter followed directly by "."
  bool possessive = false;   // ended in "'s": the name stops here
  bool cut = false;          // an edge on the screen cut it (the cut-word mark on a side of it)
  bool glued = false;        // letters and digits in one word ("Lindqv14", "R2d2")
  // A capitalised name word as recognition misreads one, shapes of one case or a digit for the
  // letters ("lngrid", "SoIberg", "J0hansen"): no everyday word once read right.
  bool misread = false;
};

// A word alone in a field of people, known to no word list, names someone only from this
// length on: shorter ones are a mail client's "Re", or a word's start cut by a window's edge.
constexpr int32_t kLeastLoneFieldName = 4;
// A terminal's full rows are told by their one length among the lines this many above and below
// a line, from this many characters on.
constexpr size_t kRowsAround = 4;
constexpr int32_t kLeastFullRow = 12;
// A word alone before a colon at the start of this many lines, where others speak too, is a
// chat's author ("Name: message"); on fewer it is as likely a label.
constexpr int kLeastAuthorLines = 3;
// A first name with a letter glued to its front is told from this many letters on (the glued
// one left out): a shorter word is as likely an everyday one.
constexpr int32_t kLeastGluedName = 3;

bool isLineBreak(UChar32 c) {
  return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029;
}

bool isHyphen(UChar c) { return c == u'-' || c == u'\u2010' || c == u'\u2011'; }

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

enum class Gap { space, period, ampersand, lineBreak, other };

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

struct GazetteerEntry {
  std::vector<std::string> words;  // exact, as the tokenizer cuts them
  EntityKind kind = EntityKind::place;
};

struct Lexicons {
  std::unordered_set<std::string> givenNames;   // lower case
  std::unordered_set<std::string> familyNames;  // lower case
  std::unordered_set<std::string> honorifics;   // lower case
  std::unordered_set<std::string> particles;    // lower case
  std::unordered_set<std::string> commonWords;  // lower case
  std::unordered_set<std::string> speechVerbs;  // lower case
  std::unordered_set<std::string> personVerbs;  // lower case, words joined by one space
  std::unordered_set<std::string> placeCues;    // lower case, words joined by one space
  std::unordered_set<std::string> personCues;   // lower case, words joined by one space
  std::unordered_set<std::string> greetings;    // lower case, words joined by one space
  std::unordered_set<std::string> personFields; // lower case, words joined by one space
  std::unordered_set<std::string> calendarWords;  // lower case: weekdays and months in full
  std::unordered_set<std::string> placeWords;     // lower case: places of the gazetteer written as one word
  // The letter written for a shape read: at a word's start (a capital), and inside it (a small one).
  std::unordered_map<UChar32, UChar32> misreadCapitals;
  std::unordered_map<UChar32, UChar32> misreadSmall;
  std::unordered_set<std::string> organizationSuffixes = lexiconSet("organization-suffixes.txt");
  std::unordered_set<std::string> organizationHeads = lexiconSet("organization-heads.txt");
  std::unordered_set<std::string> placeHeads = lexiconSet("place-heads.txt");
  std::unordered_set<std::string> placeSuffixes = lexiconSet("place-suffixes.txt");
  // By first word; longest entries first.
  std::unordered_map<std::string, std::vector<GazetteerEntry>> gazetteer;
  // Everyday English words, lower case, sorted; views into the built-in list.
  std::vector<std::string_view> englishWords;

  Lexicons() {
    lowered("given-names.txt", givenNames);
    lowered("family-names.txt", familyNames);
    lowered("honorifics.txt", honorifics);
    lowered("name-particles.txt", particles);
    lowered("common-words.txt", commonWords);
    lowered("speech-verbs.txt", speechVerbs);
    lowered("person-verbs.txt", personVerbs);
    lowered("place-cues.txt", placeCues);
    lowered("person-cues.txt", personCues);
    lowered("person-greetings.txt", greetings);
    lowered("person-fields.txt", personFields);
    lowered("calendar-words.txt", calendarWords);
    addGazetteer("places.txt", EntityKind::place);
    for (const std::string& entry : lexiconEntries("case-misread-letters.txt")) {
      const icu::UnicodeString pair = icu::UnicodeString::fromUTF8(entry);
      std::vector<UChar32> shapes;
      for (int32_t i = 0; i < pair.length(); i += U16_LENGTH(pair.char32At(i))) {
        if (!u_isUWhiteSpace(pair.char32At(i))) shapes.push_back(pair.char32At(i));
      }
      if (shapes.size() != 2) continue;
      if (u_isupper(shapes[1])) misreadCapitals.emplace(shapes[0], shapes[1]);
      else if (u_islower(shapes[1])) misreadSmall.emplace(shapes[0], shapes[1]);
    }
    addGazetteer("organizations.txt", EntityKind::organization);
    if (const std::optional<std::string_view> words = embeddedLexiconFile("english-words.txt")) {
      for (size_t from = 0; from < words->size();) {
        const size_t end = std::min(words->find('\n', from), words->size());
        if (end > from) englishWords.push_back(words->substr(from, end - from));
        from = end + 1;
      }
      std::sort(englishWords.begin(), englishWords.end());
    }
    for (auto& [first, entries] : gazetteer) {
      std::stable_sort(entries.begin(), entries.end(), [](const GazetteerEntry& a, const GazetteerEntry& b) {
        return a.words.size() > b.words.size();
      });
    }
  }

  bool isEnglishWord(std::string_view lower) const {
    return std::binary_search(englishWords.begin(), englishWords.end(), lower);
  }

  static void lowered(std::string_view file, std::unordered_set<std::string>& into) {
    for (const std::string& entry : lexiconEntries(file)) {
      const UnicodeText text(entry);
      into.insert(text.lowerUtf8(0, text.length()));
    }
  }

  void addGazetteer(std::string_view file, EntityKind kind) {
    for (const std::string& entry : lexiconEntries(file)) {
      const UnicodeText text(entry);
      GazetteerEntry parsed;
      parsed.kind = kind;
      for (const Token& token : tokenize(text)) parsed.words.push_back(token.exact);
      if (kind == EntityKind::place && parsed.words.size() == 1) placeWords.insert(text.lowerUtf8(0, text.length()));
      if (!parsed.words.empty()) gazetteer[parsed.words.front()].push_back(std::move(parsed));
    }
  }
};

const Lexicons& lexicons() {
  static const Lexicons instance;
  return instance;
}

// A word, or a gazetteer name of several words, as one piece of a run.
struct Unit {
  size_t first = 0;  // token indexes, inclusive
  size_t last = 0;
  std::optional<EntityKind> gazetteer;
};

class Tagging {
 public:
  Tagging(const UnicodeText& text, const Lexicons& lex, const KnownNameKind& known)
      : text_(text), lex_(lex), known_(known), tokens_(tokenize(text)) {
    markPieces();
    markMisreadWords();
    makeUnits();
  }

  std::vector<ExtractedEntity> run() {
    size_t i = 0;
    while (i < units_.size()) {
      if (!isCandidate(i)) {
        ++i;
        continue;
      }
      std::vector<Part> chain{{i, false}};
      size_t j = i;
      while (j + 1 < units_.size()) {
        const size_t k = j + 1;
        const Gap gap = gapBetweenUnits(j, k);
        const bool afterTitleOrInitial = isHonorific(j) || token(j).initial;
        if (gap == Gap::space || gap == Gap::ampersand || (gap == Gap::period && afterTitleOrInitial)) {
          // A misread word joins no name that a particle or "of" holds together: those forms are
          // told by their words as written.
          const bool connected = std::any_of(chain.begin(), chain.end(), [](const Part& part) { return part.connector; });
          if ((isCandidate(k) && !(connected && onlyAsMisread(k))) || (gap == Gap::space && isAllCapsSuffix(k))) {
            chain.push_back({k, false});
            j = k;
            continue;
          }
          const bool misreadInChain =
              std::any_of(chain.begin(), chain.end(), [this](const Part& part) { return onlyAsMisread(part.unit); });
          if (gap == Gap::space && !misreadInChain && isConnector(k) && k + 1 < units_.size() &&
              gapBetweenUnits(k, k + 1) == Gap::space && isCandidate(k + 1) && !onlyAsMisread(k + 1)) {
            chain.push_back({k, true});
            chain.push_back({k + 1, false});
            j = k + 1;
            continue;
          }
          break;
        }
        if (gap == Gap::lineBreak && mayJoinAcrossLine(chain, k)) {
          chain.push_back({k, false});
          j = k;
          continue;
        }
        break;
      }
      classifyChain(chain);
      i = j + 1;
    }
    resolveByRepetition();
    dropFamilyNamesAfterNoise();
    std::stable_sort(found_.begin(), found_.end(),
                     [](const ExtractedEntity& a, const ExtractedEntity& b) { return a.charStart < b.charStart; });
    return std::move(found_);
  }

 private:
  struct Part {
    size_t unit;
    bool connector;
  };

  const Token& token(size_t unit) const { return tokens_[units_[unit].first]; }
  bool single(size_t unit) const { return units_[unit].first == units_[unit].last; }

  // Words that are pieces of a word, as the cut-word mark shows one: no name nor part of one.
  // A word a narrow window wrapped, its start ending one line and its rest opening the next
  // ("Septemb" / "er"); a word holding a "_" (a name in an identifier, or a text cursor right
  // after a word still being typed, "Varly_"); a capitalised word of Latin letters with no
  // vowel that no list knows ("Bt", "Ll"), which no name is written as and a recogniser reads
  // from a sliver of a word, a key or an icon.
  void markPieces() {
    const icu::UnicodeString& units = text_.units;
    for (size_t i = 0; i < tokens_.size(); ++i) {
      Token& t = tokens_[i];
      if (!t.isLetters || t.cut) continue;
      for (int32_t k = t.start; k < t.rawEnd && !t.cut; ++k) t.cut = u_charType(units.charAt(k)) == U_CONNECTOR_PUNCTUATION;
      if (!t.cut && t.capitalised && isVowelless(t) && !isListed(t) && !isLiquidSyllable(t)) t.cut = true;
      if (!t.cut && (isModeString(t) || repeatsAPattern(t))) t.cut = true;
      if (i + 1 < tokens_.size() && wrappedInto(t, tokens_[i + 1])) t.cut = tokens_[i + 1].cut = true;
    }
  }

  // `t` ends its line and `next` opens the next one at its very start, in lower case: one word a
  // narrow window wrapped where the two make a word a list knows, or where the line is a full row
  // of a terminal. A weekday, a month or a known place is long enough to tell ("Washing" /
  // "ton"); another word ("Rob" / "in" of a wrapped sentence, "Bill" / "board") only where
  // `next` is no word of its own.
  bool wrappedInto(const Token& t, const Token& next) {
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
  bool isFullRow(int32_t at) {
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
  void measureLines() {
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
  bool isVowelless(const Token& t) const {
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
  std::optional<std::u32string> latinBaseLetters(const Token& t) const {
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
  bool isLiquidSyllable(const Token& t) const {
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
  bool isModeString(const Token& t) const {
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

  bool isModeColumn(icu::UnicodeString column) const {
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
  bool repeatsAPattern(const Token& t) const {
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
  bool isListed(const Token& t) const {
    return lex_.givenNames.contains(t.lower) || lex_.familyNames.contains(t.lower) || lex_.honorifics.contains(t.lower) ||
           lex_.particles.contains(t.lower) || lex_.commonWords.contains(t.lower) ||
           lex_.organizationSuffixes.contains(t.exact) || lex_.organizationHeads.contains(t.exact) ||
           lex_.placeHeads.contains(t.exact) || lex_.placeSuffixes.contains(t.exact) || lex_.gazetteer.contains(t.exact);
  }

  void makeUnits() {
    for (size_t i = 0; i < tokens_.size();) {
      Unit unit{i, i, std::nullopt};
      const auto found = lex_.gazetteer.find(tokens_[i].exact);
      if (found != lex_.gazetteer.end()) {
        for (const GazetteerEntry& entry : found->second) {
          if (matches(i, entry)) {
            unit.last = i + entry.words.size() - 1;
            unit.gazetteer = entry.kind;
            break;
          }
        }
      }
      units_.push_back(unit);
      i = unit.last + 1;
    }
  }

  bool matches(size_t at, const GazetteerEntry& entry) const {
    if (at + entry.words.size() > tokens_.size()) return false;
    for (size_t w = 0; w < entry.words.size(); ++w) {
      if (tokens_[at + w].cut || tokens_[at + w].exact != entry.words[w]) return false;
      if (w > 0 && gapBetween(text_, tokens_[at + w - 1], tokens_[at + w]) != Gap::space) return false;
    }
    return true;
  }

  Gap gapBetweenUnits(size_t a, size_t b) const {
    return gapBetween(text_, tokens_[units_[a].last], tokens_[units_[b].first]);
  }

  bool isGivenName(size_t unit) const {
    return single(unit) && token(unit).capitalised && lex_.givenNames.contains(token(unit).lower);
  }
  bool isFamilyName(size_t unit) const {
    return single(unit) && token(unit).capitalised && lex_.familyNames.contains(token(unit).lower);
  }
  bool isHonorific(size_t unit) const {
    return single(unit) && !units_[unit].gazetteer && token(unit).capitalised &&
           lex_.honorifics.contains(token(unit).lower);
  }
  bool isCommon(size_t unit) const { return lex_.commonWords.contains(token(unit).lower); }
  bool isAllCapsSuffix(size_t unit) const {
    return single(unit) && token(unit).allCaps && !token(unit).cut && lex_.organizationSuffixes.contains(token(unit).exact);
  }
  bool isConnector(size_t unit) const {
    const Token& t = token(unit);
    if (!single(unit) || !t.isLetters || t.exact != t.lower) return false;
    return lex_.particles.contains(t.lower) || t.lower == "of" || t.lower == "for" || t.lower == "and";
  }

  // A word that may be part of a name. Everyday words are not, except a given name right
  // before another name word ("Bill Gates"); a name word misread in its letters' case is, to be
  // told by the people known (classifyRun).
  bool isCandidate(size_t unit) const {
    if (units_[unit].gazetteer) return true;
    if (onlyAsMisread(unit)) return true;
    if (!isPlainCandidate(unit)) return false;
    if (!isCommon(unit)) return true;
    if (!isGivenName(unit) || unit + 1 >= units_.size()) return false;
    if (gapBetweenUnits(unit, unit + 1) != Gap::space) return false;
    return units_[unit + 1].gazetteer || (isPlainCandidate(unit + 1) && !isCommon(unit + 1));
  }
  // A misread word that only its misreading makes a name's word ("lngrid", "0lsen"): as written
  // it starts with no capital.
  bool onlyAsMisread(size_t unit) const {
    return single(unit) && !units_[unit].gazetteer && token(unit).misread && !isPlainCandidate(unit);
  }
  bool isMisread(size_t unit) const { return single(unit) && !units_[unit].gazetteer && token(unit).misread; }

  // "lngrid", "SoIberg", "J0hansen": a word whose shapes, read as the letters recognition takes
  // them for (a capital at its start, small letters after), make a capitalised word of three
  // letters or more that is no everyday word, unless a listed given or family name. What it
  // names is known only from the people known: a misread word alone names no one.
  void markMisreadWords() {
    const icu::UnicodeString& units = text_.units;
    for (Token& t : tokens_) {
      if (t.cut || t.initial) continue;
      icu::UnicodeString read;
      bool changed = false;
      for (int32_t i = t.start; i < t.end;) {
        UChar32 c = units.char32At(i);
        const bool first = i == t.start;
        i += U16_LENGTH(c);
        const auto& shapes = first ? lex_.misreadCapitals : lex_.misreadSmall;
        const bool rightCase = first ? (u_isupper(c) || u_istitle(c)) : u_islower(c);
        if (!rightCase) {
          const auto letter = shapes.find(c);
          if (letter == shapes.end()) {
            read.remove();
            break;
          }
          c = letter->second;
          changed = true;
        }
        read.append(c);
      }
      if (!changed || read.countChar32() < 3) continue;
      std::string lower;
      icu::UnicodeString(read).toLower(icu::Locale::getRoot()).toUTF8String(lower);
      if (lex_.commonWords.contains(lower)) continue;
      if (lex_.isEnglishWord(lower) && !lex_.givenNames.contains(lower) && !lex_.familyNames.contains(lower)) continue;
      t.misread = true;
    }
  }

  // A piece of a word an edge cut is no name's word, however it reads ("Pendlec").
  bool isPlainCandidate(size_t unit) const {
    const Token& t = token(unit);
    return t.isLetters && !t.cut && (t.capitalised || t.initial);
  }

  // "Nora\nWhitfield", "Dr. Nora\nWhitfield": a lone given name (or a title, or both) whose
  // surname went to the next line.
  bool mayJoinAcrossLine(const std::vector<Part>& chain, size_t next) const {
    if (chain.size() == 2 && !chain[1].connector && isHonorific(chain[0].unit) && !units_[chain[1].unit].gazetteer &&
        isGivenName(chain[1].unit)) {
      // fall through to the surname test below
    } else if (chain.size() != 1) {
      return false;
    } else {
      const size_t only = chain.front().unit;
      if (units_[only].gazetteer || !(isGivenName(only) || isHonorific(only))) return false;
    }
    if (units_[next].gazetteer || !single(next) || !token(next).capitalised || token(next).cut) return false;
    return !isCommon(next) && !isGivenName(next);
  }

  // `namedInText`: the text names it so elsewhere, by its own evidence (a greeting, a chat's
  // author), which holds wherever else it stands.
  void emit(EntityKind kind, size_t firstUnit, size_t lastUnit, bool namedInText = false) {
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
  bool standsAsLabel(size_t unit) const {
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
  bool cutCalendarWord(size_t unit) const {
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
  bool readFromAPicture(size_t unit) const {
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
  bool endsAtColumnBreak(size_t unit) const {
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
  bool gluedNameWordAfter(size_t unit) const {
    const size_t at = units_[unit].last;
    if (tokens_[at].possessive || at + 1 >= tokens_.size()) return false;
    const Token& next = tokens_[at + 1];
    if (!next.glued || !next.capitalised) return false;
    for (int32_t i = tokens_[at].rawEnd; i < next.start; ++i) {
      if (!u_isUWhiteSpace(text_.units.charAt(i))) return false;
    }
    return true;
  }

  bool isGlued(size_t unit) const {
    for (size_t t = units_[unit].first; t <= units_[unit].last; ++t) {
      if (tokens_[t].glued) return true;
    }
    return false;
  }

  void classifyChain(const std::vector<Part>& chain) {
    std::vector<size_t> words;
    std::vector<std::string> connectors;
    for (const Part& part : chain) {
      if (part.connector) connectors.push_back(token(part.unit).lower);
      else words.push_back(part.unit);
    }
    if (connectors.empty()) {
      classifyRun(words);
      return;
    }
    const size_t first = words.front(), last = words.back();
    const bool organisationForm = std::any_of(connectors.begin(), connectors.end(), [](const std::string& c) {
      return c == "of" || c == "for" || c == "and";
    });
    // "Technical University of Munich": an organisation word right before the "of".
    bool organisationBeforeOf = false;
    for (size_t p = 1; p < chain.size(); ++p) {
      if (!chain[p].connector || token(chain[p].unit).lower != "of" || chain[p - 1].connector) continue;
      const std::string& before = tokens_[units_[chain[p - 1].unit].last].exact;
      if (lex_.organizationHeads.contains(before) || lex_.organizationSuffixes.contains(before)) organisationBeforeOf = true;
    }
    // A suffix at the end joins the pieces only without an "of": in "Shares of Orchard Corp" the
    // organisation starts after it.
    const bool anyOf = std::any_of(connectors.begin(), connectors.end(), [](const std::string& c) { return c == "of"; });
    if (organisationForm && (lex_.organizationHeads.contains(token(first).exact) || organisationBeforeOf ||
                             (!anyOf && lex_.organizationSuffixes.contains(tokens_[units_[last].last].exact)))) {
      emit(EntityKind::organization, first, last);
      return;
    }
    const bool onlyOf = std::all_of(connectors.begin(), connectors.end(), [](const std::string& c) { return c == "of"; });
    if (onlyOf && single(first) && lex_.placeHeads.contains(token(first).exact)) {
      emit(EntityKind::place, first, last);
      return;
    }
    const bool onlyParticles = std::all_of(connectors.begin(), connectors.end(),
                                           [this](const std::string& c) { return lex_.particles.contains(c); });
    const bool anyGlued = std::any_of(chain.begin(), chain.end(), [this](const Part& part) { return isGlued(part.unit); });
    if (onlyParticles && !anyGlued) {
      const size_t lead = isHonorific(first) && words.size() > 1 ? words[1] : first;
      if (isGivenName(lead) || token(lead).initial || lead != first) {
        emit(EntityKind::person, lead, last);
        return;
      }
    }
    // No form joins the pieces: each is a run of its own.
    std::vector<size_t> piece;
    for (const Part& part : chain) {
      if (!part.connector) {
        piece.push_back(part.unit);
        continue;
      }
      classifyRun(piece);
      piece.clear();
    }
    classifyRun(piece);
  }

  // A run of words without connectors; a run with no evidence is tried again without its first
  // word ("Congrats Nora").
  // A word that glues letters to digits is no word of a person's name, misread or not: most
  // often it is a name's word cut by a window's edge and read together with the next window's
  // time or number ("14:02Perpetua", "Lindqv14"; the word breaker keeps only those ending in a
  // letter as words). Only an organisation's or a place's words may hold one ("Go2Market
  // Partners"); otherwise the words on either side of it are runs of their own.
  void classifyRun(std::vector<size_t> run) {
    if (gluedToAKnownPerson(run)) return;
    if (std::any_of(run.begin(), run.end(), [this](size_t u) { return isMisread(u); })) {
      classifyAroundMisread(run);
      return;
    }
    classifyWrittenRun(std::move(run));
  }

  // "pingrld Solberg": the small word right before the run is a person's first name, misread or
  // not, with a letter of the window beneath glued to its front ("p" of "plan"). Where the people
  // known take that word without its first letter and the run (one to three name words) for one
  // of theirs, the name is that person's, from the second letter on.
  // The small word may itself have been taken into the run as a misread capital ("xtobiah").
  bool gluedToAKnownPerson(const std::vector<size_t>& run) {
    const bool gluedInRun = run.size() >= 2 && onlyAsMisread(run.front());
    const auto rest = run.begin() + (gluedInRun ? 1 : 0);
    const size_t at = units_[*rest].first;
    if (!known_ || at == 0 || run.end() - rest > 3) return false;
    if (!std::all_of(rest, run.end(), [this](size_t u) { return isNameShaped(u) || isGivenName(u); })) return false;
    const Token& before = tokens_[at - 1];
    if (!before.isLetters || before.cut || before.glued || before.exact != before.lower) return false;
    // A word as it stands ("with", "the") is no glued name.
    if (lex_.commonWords.contains(before.lower) || lex_.isEnglishWord(before.lower)) return false;
    if (gapBetween(text_, before, tokens_[at]) != Gap::space) return false;
    const int32_t from = before.start + U16_LENGTH(text_.units.char32At(before.start));
    if (text_.units.countChar32(from, before.end - from) < kLeastGluedName) return false;
    const int32_t end = tokens_[units_[run.back()].last].end;
    const std::string name = text_.utf8(from, end);
    if (known_(normalizeEntityName(name)) != EntityKind::person) return false;
    found_.push_back({EntityKind::person, name, from, end - from});
    return true;
  }

  // "root root Solberg joined the call": a lone family name after small words (a listing's
  // columns, a word cut or misread) is most likely the end of a name whose first word those
  // words hide. Where this text names one person or more by a fuller name ending in that word,
  // the lone word is no one new: that person's mention is the fuller one, and where two people
  // have that family name it is neither.
  void dropFamilyNamesAfterNoise() {
    std::map<std::string, int> familyNames;  // last words of persons named in full
    for (const ExtractedEntity& entity : found_) {
      if (entity.kind != EntityKind::person) continue;
      const std::string name = normalizeEntityName(entity.name);
      const size_t space = name.rfind(' ');
      if (space != std::string::npos) ++familyNames[name.substr(space + 1)];
    }
    if (familyNames.empty()) return;
    std::erase_if(found_, [&](const ExtractedEntity& entity) {
      if (entity.kind != EntityKind::person) return false;
      const std::string name = normalizeEntityName(entity.name);
      if (name.find(' ') != std::string::npos || !familyNames.contains(name)) return false;
      const auto word = std::find_if(tokens_.begin(), tokens_.end(),
                                     [&](const Token& t) { return t.start == entity.charStart; });
      if (word == tokens_.begin() || word == tokens_.end()) return false;
      const Token& before = *(word - 1);
      if (gapBetween(text_, before, *word) != Gap::space || lex_.givenNames.contains(word->lower)) return false;
      return before.cut || !before.isLetters || before.exact == before.lower;
    });
  }

  // "lngrid Solberg", "Ingrid SoIberg": a run of two to four name words, one misread at least,
  // that the people known take for one of theirs names that person (the longest such run, the
  // first of them); the words around it, and a run no one is known by, are told as written, a
  // word that only its misreading made a name's word left out.
  void classifyAroundMisread(const std::vector<size_t>& run) {
    const auto writtenPieces = [this](std::vector<size_t>::const_iterator from, std::vector<size_t>::const_iterator to) {
      std::vector<size_t> piece;
      for (auto at = from; at != to; ++at) {
        if (!onlyAsMisread(*at)) {
          piece.push_back(*at);
          continue;
        }
        if (!piece.empty()) classifyWrittenRun(piece);
        piece.clear();
      }
      if (!piece.empty()) classifyWrittenRun(piece);
    };
    const size_t n = run.size();
    for (size_t length = std::min<size_t>(4, n); length >= 2 && known_; --length) {
      for (size_t from = 0; from + length <= n; ++from) {
        const auto begin = run.begin() + static_cast<std::ptrdiff_t>(from);
        const auto end = begin + static_cast<std::ptrdiff_t>(length);
        if (!std::any_of(begin, end, [this](size_t u) { return isMisread(u); }) ||
            !std::all_of(begin, end, [this](size_t u) { return isMisread(u) || isNameShaped(u); })) {
          continue;
        }
        if (known_(nameNorm(*begin, *(end - 1))) != EntityKind::person) continue;
        writtenPieces(run.begin(), begin);
        emit(EntityKind::person, *begin, *(end - 1));
        writtenPieces(end, run.end());
        return;
      }
    }
    writtenPieces(run.begin(), run.end());
  }

  // A run told by its words as written.
  void classifyWrittenRun(std::vector<size_t> run) {
    const auto glued = std::find_if(run.begin(), run.end(), [this](size_t u) { return isGlued(u); });
    if (glued != run.end()) {
      if (const std::optional<EntityKind> kind = kindByItsWords(run)) {
        emit(*kind, run.front(), run.back());
        return;
      }
      if (glued != run.begin()) classifyWrittenRun(std::vector<size_t>(run.begin(), glued));
      if (glued + 1 != run.end()) classifyWrittenRun(std::vector<size_t>(glued + 1, run.end()));
      return;
    }
    const std::vector<size_t> whole = run;
    while (!run.empty()) {
      if (classifyWhole(run)) return;
      run.erase(run.begin());
    }
    if (!whole.empty()) unresolved_.push_back(whole);
  }

  std::string nameNorm(size_t firstUnit, size_t lastUnit) const {
    return normalizeEntityName(
        text_.utf8(tokens_[units_[firstUnit].first].start, tokens_[units_[lastUnit].last].end));
  }

  // A name is one thing wherever it stands: a chat speaker seen speaking on two lines (or named
  // with evidence elsewhere) is a person on every line, and a run without evidence is what the
  // same words name elsewhere in this text or in earlier texts.
  void resolveByRepetition() {
    // "Owner: Hanne Park" shows a person: "goes to Hanne Park for signature" mentions her, not a
    // park, where nothing but the name's last word says place. So does a person of that name
    // known from earlier texts, and a verb right after it that only people do ("Hanne Park wrote
    // the report"; a park may host a fair). Without any it is the place its last word says.
    std::set<std::string> people;
    for (const ExtractedEntity& entity : found_) {
      if (entity.kind == EntityKind::person) people.insert(normalizeEntityName(entity.name));
    }
    for (const std::vector<size_t>& run : placesByLastWord_) {
      const std::string name = nameNorm(run.front(), run.back());
      const bool person = people.contains(name) || (known_ && known_(name) == EntityKind::person) ||
                          verbAfter(run.back(), lex_.personVerbs);
      emit(person ? EntityKind::person : EntityKind::place, run.front(), run.back());
    }
    std::map<std::string, int> speaking;
    for (const std::string& speaker : speakers_) ++speaking[speaker];
    std::map<std::string, EntityKind> named;
    for (const ExtractedEntity& entity : found_) named.emplace(normalizeEntityName(entity.name), entity.kind);
    // A speaker's run named nothing, so it is among the unresolved runs below.
    for (const auto& [name, lines] : speaking) {
      if (lines >= 2) named.emplace(name, EntityKind::person);
    }
    // "Wendeline: …" heading line after line where others speak too is a chat's author, not a
    // label: a form or a log repeats a label now and then, a conversation its speakers.
    std::map<std::string, int> loneSpeaking;
    for (const std::string& speaker : loneSpeakers_) ++loneSpeaking[speaker];
    if (loneSpeaking.size() + speaking.size() >= 2) {
      for (const auto& [name, lines] : loneSpeaking) {
        if (lines >= kLeastAuthorLines) named.emplace(name, EntityKind::person);
      }
    }
    for (const std::vector<size_t>& run : unresolved_) {
      if (const std::optional<EntityKind> kind = coordinatedKind(run)) {
        emit(*kind, run.front(), run.back());
        continue;
      }
      bool emitted = false;
      // A name has four words at most; a longer run is asked about by its last four. Only words
      // shaped like a name are asked about: what evidence finds outside the lists is made of them,
      // and a stored mistake of everyday words ("in Dark Mode") does not spread.
      for (size_t from = run.size() > 4 ? run.size() - 4 : 0; from < run.size(); ++from) {
        if (!std::all_of(run.begin() + static_cast<std::ptrdiff_t>(from), run.end(),
                         [this](size_t u) { return isNameShaped(u); })) {
          continue;
        }
        const std::string name = nameNorm(run[from], run.back());
        std::optional<EntityKind> kind;
        const auto inText = named.find(name);
        if (inText != named.end()) kind = inText->second;
        else if (known_ && !name.empty()) kind = known_(name);
        if (kind && (*kind == EntityKind::person || *kind == EntityKind::organization || *kind == EntityKind::place)) {
          emit(*kind, run[from], run.back(), inText != named.end());
          emitted = true;
          break;
        }
      }
      // A person known by a lone given name, here with the rest of the name after it: the
      // whole name is that person's ("Ysolde" first seen at a window's edge, then "Ysolde
      // Brannigan" whole in another window), so the store can give the person the full name.
      if (!emitted && run.size() >= 2 && run.size() <= 4 &&
          std::all_of(run.begin(), run.end(), [this](size_t u) { return isNameShaped(u); })) {
        const std::string given = nameNorm(run.front(), run.front());
        std::optional<EntityKind> kind;
        if (const auto inText = named.find(given); inText != named.end()) kind = inText->second;
        else if (known_ && !given.empty()) kind = known_(given);
        if (kind == EntityKind::person) emit(EntityKind::person, run.front(), run.back());
      }
    }
  }

  bool classifyWhole(const std::vector<size_t>& run) {
    const size_t n = run.size();
    const size_t first = run.front(), last = run.back();
    if (isHonorific(first)) {
      if (n < 2) return false;
      emit(EntityKind::person, run[1], last);
      return true;
    }
    if (n == 1 && units_[first].gazetteer) {
      EntityKind kind = *units_[first].gazetteer;
      // "Jordan", "Georgia": a person unless a place cue comes before.
      if (kind == EntityKind::place && isGivenName(first) && !placeCueBefore(first)) kind = EntityKind::person;
      emit(kind, first, last);
      return true;
    }
    if (personDespitePlaceSuffix(run)) {
      emit(EntityKind::person, first, last);
      return true;
    }
    if (placeOnlyByItsLastWord(run)) {
      placesByLastWord_.push_back(run);
      return true;
    }
    if (const std::optional<EntityKind> kind = kindByItsWords(run)) {
      emit(*kind, first, last);
      return true;
    }
    const bool allInitials = std::all_of(run.begin(), run.end(), [this](size_t u) { return token(u).initial; });
    if ((isGivenName(first) || token(first).initial) && n <= 4 && !allInitials) {
      emit(EntityKind::person, first, last);
      return true;
    }
    // "Aiko Tanaka", "Zhang Wei": two words, one a known family name, in either order.
    if (n == 2 && !allInitials && !units_[first].gazetteer && !units_[last].gazetteer &&
        (isFamilyName(last) || isFamilyName(first))) {
      emit(EntityKind::person, first, last);
      return true;
    }
    // "Entry added", "Credentials shared": a verb after everyday words says nothing of a person.
    if (n <= 3 && !allInitials && speechVerbAfter(last) &&
        std::all_of(run.begin(), run.end(), [this](size_t u) { return isNameShaped(u); })) {
      emit(EntityKind::person, first, last);
      return true;
    }
    if (n <= 3 && !allInitials && placeCueBefore(first)) {
      emit(EntityKind::place, first, last);
      return true;
    }
    return classifyByPersonEvidence(run);
  }

  // What a run's own words say it names: an "&" between two of them ("Birch & Lowe"), an
  // organisation's suffix at its end ("Orchard Corp"), an organisation of the gazetteer at its
  // start, or a place's head or suffix ("Lake Quarrow", "Quarrow Street").
  std::optional<EntityKind> kindByItsWords(const std::vector<size_t>& run) const {
    const size_t n = run.size();
    const size_t first = run.front(), last = run.back();
    for (size_t w = 1; w < n; ++w) {
      if (gapBetweenUnits(run[w - 1], run[w]) == Gap::ampersand) return EntityKind::organization;
    }
    const Token& lastWord = tokens_[units_[last].last];
    const bool label = isFieldLabel(first, last);
    if (n >= 2 && !label && lex_.organizationSuffixes.contains(lastWord.exact)) return EntityKind::organization;
    if (units_[first].gazetteer == EntityKind::organization && n <= 3) return EntityKind::organization;
    if (n >= 2 && !label &&
        ((single(first) && lex_.placeHeads.contains(token(first).exact)) || lex_.placeSuffixes.contains(lastWord.exact))) {
      return EntityKind::place;
    }
    return std::nullopt;
  }

  // "Owner: Hanne Park": in a field of people a run that ends in a place's last word is a
  // person's name where the words before it are shaped like a name, as family names are written
  // like those words ("Park", "Hill", "Dale"). No name starts with a place's first word ("Lake
  // Quarrow"), and everyday or known words before the last ("Central Station", "Oslo Airport")
  // still make a place: a ticket's "From:" and "To:" name places so.
  bool personDespitePlaceSuffix(const std::vector<size_t>& run) const {
    const size_t n = run.size();
    if (n < 2 || n > 3 || !lex_.placeSuffixes.contains(tokens_[units_[run.back()].last].exact)) return false;
    if (!std::all_of(run.begin(), run.end() - 1, [this](size_t u) { return isNameShaped(u); })) return false;
    return personFieldLine(run.front(), run.back());
  }

  // "Hanne Park", "Ellery Dale": a run that only its last word, a place's, makes a place, the
  // words before it shaped like a name, as family names are written like those words. Whether it
  // is a place is told once the whole text is read (resolveByRepetition).
  bool placeOnlyByItsLastWord(const std::vector<size_t>& run) const {
    const size_t n = run.size();
    if (n < 2 || n > 3 || kindByItsWords(run) != EntityKind::place) return false;
    // Not by a place's first word, so by its last.
    if (single(run.front()) && lex_.placeHeads.contains(token(run.front()).exact)) return false;
    return std::all_of(run.begin(), run.end() - 1, [this](size_t u) { return isNameShaped(u); });
  }

  // A run of words shaped like a name, with what the text around it says of a person.
  bool classifyByPersonEvidence(const std::vector<size_t>& run) {
    const size_t n = run.size();
    const size_t first = run.front(), last = run.back();
    if (n > 4 || !std::all_of(run.begin(), run.end(), [this](size_t u) { return isNameShaped(u); })) return false;
    if (isHandle(first) || mailAddressAfter(last) || (n <= 3 && personFieldLine(first, last))) {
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

  // "Ghana and Senegal", "Ada Quill, Tom Birch and ...": a run of name words joined by "and" or
  // "or" to a name found just before it is a name of the same kind; so is one in the middle of a
  // list of names ("A, B and C"), but not one after a single comma ("Ada Quill, Brackenridge").
  std::optional<EntityKind> coordinatedKind(const std::vector<size_t>& run) const {
    if (run.size() > 3 || !std::all_of(run.begin(), run.end(), [this](size_t u) { return isNameShaped(u); })) {
      return std::nullopt;
    }
    const size_t at = units_[run.front()].first;
    const size_t end = units_[run.back()].last;
    if (at < 2) return std::nullopt;
    const icu::UnicodeString& units = text_.units;
    const auto commaBetween = [&](const Token& a, const Token& b) {
      if (a.possessive || a.rawEnd >= b.start || units.charAt(a.rawEnd) != u',') return false;
      for (int32_t i = a.rawEnd + 1; i < b.start; ++i) {
        if (units.charAt(i) != u' ') return false;
      }
      return a.rawEnd + 1 < b.start;
    };
    const auto isJoiner = [](const Token& t) { return t.lower == "and" || t.lower == "or"; };
    size_t before = 0;  // the last token of the name before
    if (isJoiner(tokens_[at - 1]) && gapBetween(text_, tokens_[at - 2], tokens_[at - 1]) == Gap::space &&
        gapBetween(text_, tokens_[at - 1], tokens_[at]) == Gap::space) {
      before = at - 2;
    } else if (commaBetween(tokens_[at - 1], tokens_[at])) {
      const bool listGoesOn = end + 1 < tokens_.size() &&
                              (commaBetween(tokens_[end], tokens_[end + 1]) ||
                               (isJoiner(tokens_[end + 1]) && gapBetween(text_, tokens_[end], tokens_[end + 1]) == Gap::space));
      if (!listGoesOn) return std::nullopt;
      before = at - 1;
    } else {
      return std::nullopt;
    }
    for (const ExtractedEntity& entity : found_) {
      if (entity.charStart + entity.charLen == tokens_[before].end &&
          (entity.kind == EntityKind::person || entity.kind == EntityKind::organization || entity.kind == EntityKind::place)) {
        return entity.kind;
      }
    }
    return std::nullopt;
  }

  // A capitalised word of letters that no list knows as anything else: not an everyday word
  // (unless a listed given or family name: "Rose", "Hunter"), title, organisation or place word,
  // nor a word with capitals inside ("GitHub"), save after "Mc", "Mac", an apostrophe or a hyphen
  // ("McKenna", "O'Brien", "Anne-Marie").
  bool isNameShaped(size_t unit) const {
    if (!single(unit) || units_[unit].gazetteer) return false;
    const Token& t = token(unit);
    if (!t.isLetters || !t.capitalised || t.initial || isCommon(unit)) return false;
    if (lex_.isEnglishWord(t.lower) && !lex_.givenNames.contains(t.lower) && !lex_.familyNames.contains(t.lower)) {
      return false;
    }
    if (lex_.honorifics.contains(t.lower) || lex_.organizationSuffixes.contains(t.exact) ||
        lex_.organizationHeads.contains(t.exact) || lex_.placeHeads.contains(t.exact) ||
        lex_.placeSuffixes.contains(t.exact)) {
      return false;
    }
    const icu::UnicodeString& units = text_.units;
    bool firstLetter = true;
    for (int32_t i = t.start; i < t.end;) {
      const UChar32 c = units.char32At(i);
      if (u_isalpha(c)) {
        if (!firstLetter && (u_isupper(c) || u_istitle(c))) {
          const UChar before = units.charAt(i - 1);
          const icu::UnicodeString lead(units, t.start, i - t.start);
          if (!(before == u'\'' || before == u'\u2019' || isHyphen(before) || lead == u"Mc" || lead == u"Mac")) return false;
        }
        firstLetter = false;
      }
      i += U16_LENGTH(c);
    }
    return true;
  }

  // "@Ada": the word breaker left the handle's "@" just before the word, and the "@" starts a
  // word of its own (in "ada@Example.org" it is an address's).
  bool isHandle(size_t unit) const {
    const icu::UnicodeString& units = text_.units;
    const int32_t start = token(unit).start;
    if (start < 1 || units.charAt(start - 1) != u'@') return false;
    return start < 2 || !(u_isalnum(units.char32At(start - 2)) || units.charAt(start - 2) == u'.' ||
                          units.charAt(start - 2) == u'_' || units.charAt(start - 2) == u'-');
  }

  // "Ada Quill <ada@example.org>": an address in angle brackets right after the run.
  bool mailAddressAfter(size_t unit) const {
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

  // The start of the line that holds `at` (a UTF-16 offset).
  int32_t lineStart(int32_t at) const {
    const icu::UnicodeString& units = text_.units;
    while (at > 0 && !isLineBreak(units.charAt(at - 1))) --at;
    return at;
  }

  // The run stands in the value of a field of people that opens its line ("Cc: ..."), or opens
  // the line after a line that ends in the label and its colon ("Owner:" and its value read as
  // two elements of a form). The value ends where something else starts: another field's label
  // ("Re:", "Subject:"), a date or a time, a column gap; a label itself ("Re:") is no name, nor is
  // a lone word of under four letters ("Fou", cut by a window's edge), which no word list knows.
  bool personFieldLine(size_t firstUnit, size_t lastUnit) const {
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
  bool valueOnLineAfterLabel(size_t at) const {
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
  bool fieldReachesUpTo(int32_t from, int32_t end) const {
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

  // The word (or two words) right before the run, after a space or a colon and a space, is one
  // of `cues`.
  bool personCueBefore(size_t unit, const std::unordered_set<std::string>& cues) const {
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

  // How a run stands as a chat's speaker: not at all; opening its line with a colon and its
  // message after it; the same in angle brackets; either after a time, or as a header with the
  // time after it; or alone on its line, the header of the message on the next one.
  enum class Speaker { none, atLineStart, bracketed, afterTime, aloneOnLine };

  // The run speaks in a chat. "[10:42] Ada Quill: ok", "Ada Quill: ok": it opens its line (after
  // a time at most) and a colon, a space and more words follow it; "<Ada> ok", "[10:42] <Ada>
  // ok": the same with the name in angle brackets. Or it heads a message, alone on its line or
  // with the message's time after it ("Ada Quill  10:42 AM", "Ada Quill \u2014 10:42"), and the
  // message follows on the next line: with a time it counts as after one.
  Speaker speakerAt(size_t firstUnit, size_t lastUnit) const {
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

  // "Registrant Organization:", "Meeting Room:": a run that opens its line and ends at a colon
  // is the label of a field, so its last word says nothing of what it names.
  bool isFieldLabel(size_t firstUnit, size_t lastUnit) const {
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

  // The word before the run (or the two words before it), "the" skipped: "in", "flew to".
  bool placeCueBefore(size_t unit) const {
    size_t at = units_[unit].first;
    auto previous = [&](size_t index) -> const Token* {
      if (index == 0) return nullptr;
      const Token& before = tokens_[index - 1];
      if (gapBetween(text_, before, tokens_[index]) != Gap::space) return nullptr;
      return &before;
    };
    const Token* word = previous(at);
    if (word && word->lower == "the") {
      --at;
      word = previous(at);
    }
    if (!word) return false;
    if (lex_.placeCues.contains(word->lower)) return true;
    const Token* earlier = previous(at - 1);
    return earlier && lex_.placeCues.contains(earlier->lower + " " + word->lower);
  }

  // The words (one to three) right after the run: "said", "is typing", "left a comment".
  bool speechVerbAfter(size_t unit) const { return verbAfter(unit, lex_.speechVerbs); }
  bool verbAfter(size_t unit, const std::unordered_set<std::string>& verbs) const {
    std::string words;
    for (size_t at = units_[unit].last; at + 1 < tokens_.size() && at < units_[unit].last + 3; ++at) {
      if (gapBetween(text_, tokens_[at], tokens_[at + 1]) != Gap::space) return false;
      words += (words.empty() ? "" : " ") + tokens_[at + 1].lower;
      if (verbs.contains(words)) return true;
    }
    return false;
  }

  const UnicodeText& text_;
  const Lexicons& lex_;
  const KnownNameKind& known_;
  std::vector<Token> tokens_;
  std::vector<Unit> units_;
  std::vector<ExtractedEntity> found_;
  std::vector<int32_t> lineStarts_;   // measured on first need
  std::vector<int32_t> lineLengths_;
  std::vector<std::vector<size_t>> unresolved_;  // runs that named nothing, whole
  std::vector<std::vector<size_t>> placesByLastWord_;  // places but for a person of that name
  std::vector<std::string> speakers_;            // normalised names of speakers without a time stamp
  std::vector<std::string> loneSpeakers_;        // the same, of one word before a colon at a line's start
};

}  // namespace

std::vector<ExtractedEntity> NameTagger::tag(const UnicodeText& text, const KnownNameKind& known) const {
  if (text.isBlank()) return {};
  return Tagging(text, lexicons(), known).run();
}

}  // namespace orlume
