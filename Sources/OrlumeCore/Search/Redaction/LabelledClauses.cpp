#include "OrlumeCore/Search/Redaction/LabelledClauses.hpp"

#include <unicode/uchar.h>

#include <algorithm>
#include <optional>

#include "OrlumeCore/Search/Redaction/LabelledValues.hpp"
#include "OrlumeCore/Search/Redaction/MadePasswords.hpp"
#include "OrlumeCore/Search/Redaction/PasswordShapes.hpp"
#include "OrlumeCore/Search/Redaction/RandomMaterial.hpp"

namespace orlume::redaction {

std::span<const Label> labels() { return labelTables().labels; }


// A label this long is known one letter off, as recognition misreads it ("passwora", "pas5word");
// shorter ones are too close to other words ("passed", "posted").
constexpr int32_t kMisreadLabel = 8;
// A password label this long is known with a letter typed wrong ("pasword", "passwrod"); a
// shorter one ("passwd", "pwd") is a slip away from other words.
constexpr int32_t kMistypedLabel = 7;
// The words from a label to its "is" or ":", and from there to its value, that a clause is looked
// at for; with neither, the value stands within a few words of the label ("the alarm code 90321").
constexpr size_t kClauseReach = 8;
constexpr size_t kValueReach = 3;
// A word with a colon names what the label is for close to it ("wifi pw for guests:").
constexpr size_t kColonReach = 4;

// A label of a list ("backup codes") names one of it in the singular ("2FA backup code …"): its
// last word's "s" dropped, for words longer than this (a shorter one is no plural: "pass"). (A
// word of other meanings in the plural, "credentials", stays as it is: "credential:" heads a
// line of change notes.)
constexpr size_t kLeastSingular = 4;

// Whether a folded word is one of `words` (a table of the label files).
bool isFoldedIn(const icu::UnicodeString& folded, const std::vector<std::u16string>& words) {
  const std::u16string_view word(folded.getBuffer(), static_cast<size_t>(folded.length()));
  return std::find(words.begin(), words.end(), word) != words.end();
}


const LabelIndex& labelIndex() {
  static const LabelIndex index = [] {
    LabelIndex built;
    for (const Label& label : labelTables().labels) {
      const std::u16string words(label.words);
      const size_t blank = words.find(u' ');
      if (blank != std::u16string::npos) {
        built.firstWords[words.substr(0, blank)].push_back(&label);
        continue;
      }
      built.exact.emplace(words, &label);
      built.exact.emplace(words + u"s", &label);
      // A letter that is not ASCII ("hasło", "lösenord") is misread whatever the label's length.
      const bool accented = std::any_of(words.begin(), words.end(), [](char16_t c) { return c > 0x7F; });
      if (words.size() >= static_cast<size_t>(kMisreadLabel) || accented) built.misread[words.size()].push_back(&label);
      if (label.kind == LabelKind::password && words.size() >= 6) built.compoundEnds.push_back(&label);
      if (label.kind == LabelKind::password && words.size() >= static_cast<size_t>(kMistypedLabel)) {
        for (const size_t length : {words.size() - 1, words.size(), words.size() + 1}) {
          built.mistyped[length].push_back(&label);
        }
      }
    }
    return built;
  }();
  return index;
}

// The label a folded word is: itself, its plural, one letter off when long, or the last part of a
// compound ("wlan-passwort", "routerpassword").
// Whether `word` is `label` typed with one slip of the fingers: a letter dropped ("pasword"), two
// neighbours swapped ("passwrod") or a letter doubled ("passsword").
bool typedWithOneSlip(std::u16string_view word, std::u16string_view label) {
  if (word.size() + 1 == label.size()) {
    size_t i = 0;
    while (i < word.size() && word[i] == label[i]) ++i;
    return word.substr(i) == label.substr(i + 1);
  }
  if (word.size() == label.size() + 1) {
    size_t i = 0;
    while (i < label.size() && word[i] == label[i]) ++i;
    return i > 0 && word[i] == word[i - 1] && word.substr(i + 1) == label.substr(i);
  }
  if (word.size() != label.size()) return false;
  size_t i = 0;
  while (i < word.size() && word[i] == label[i]) ++i;
  return i + 1 < word.size() && word[i] == label[i + 1] && word[i + 1] == label[i] &&
         word.substr(i + 2) == label.substr(i + 2);
}

const Label* labelOf(std::u16string_view word) {
  const LabelIndex& index = labelIndex();
  if (const auto it = index.exact.find(std::u16string(word)); it != index.exact.end()) return it->second;
  if (const auto it = index.misread.find(word.size()); it != index.misread.end()) {
    for (const Label* label : it->second) {
      if (sameLetters(word, label->words, 1)) return label;
    }
  }
  if (const auto it = index.mistyped.find(word.size()); it != index.mistyped.end()) {
    for (const Label* label : it->second) {
      if (typedWithOneSlip(word, label->words)) return label;
    }
  }
  const size_t joint = word.find_last_of(u"-_");
  if (joint != std::u16string_view::npos && joint > 0 && joint + 1 < word.size()) return labelOf(word.substr(joint + 1));
  for (const Label* label : index.compoundEnds) {
    if (word.size() > label->words.size() && word.ends_with(label->words)) return label;
  }
  return nullptr;
}

// Whether two letters are keys beside each other on a keyboard (a finger that hits the one for
// the other): on one row, or on the rows above and below, staggered as keyboards are.
bool besideOnTheKeyboard(char16_t a, char16_t b) {
  static constexpr std::u16string_view kRows[] = {u"1234567890", u"qwertyuiop", u"asdfghjkl", u"zxcvbnm"};
  static constexpr double kStagger[] = {0.0, 0.5, 0.75, 1.25};
  const auto place = [](char16_t c, int& row, double& x) {
    for (int r = 0; r < 4; ++r) {
      if (const size_t at = kRows[r].find(c); at != std::u16string_view::npos) {
        row = r;
        x = static_cast<double>(at) + kStagger[r];
        return true;
      }
    }
    return false;
  };
  int rowA = 0, rowB = 0;
  double xA = 0, xB = 0;
  if (a == b || !place(a, rowA, xA) || !place(b, rowB, xB)) return false;
  if (rowA == rowB) return xA - xB == 1.0 || xB - xA == 1.0;
  return (rowA - rowB == 1 || rowB - rowA == 1) && xA - xB < 1.0 && xB - xA < 1.0;
}

// Whether `word` is `label` with one slip of the fingers, whatever its length: a letter dropped,
// doubled, two neighbours swapped, or one replaced by a key beside it.
bool typedWithAnySlip(std::u16string_view word, std::u16string_view label) {
  if (typedWithOneSlip(word, label)) return true;
  if (word.size() != label.size()) return false;
  size_t i = 0;
  while (i < word.size() && word[i] == label[i]) ++i;
  return i < word.size() && besideOnTheKeyboard(word[i], label[i]) && word.substr(i + 1) == label.substr(i + 1);
}

// The fewest letters of a word typed wrong from a password label: two ("pd") are an abbreviation
// of anything.
constexpr size_t kLeastTypedLabel = 3;

const Label* typedWrongLabel(std::u16string_view word) {
  static const Label kTypedWrong{u"password", LabelKind::password, true};
  if (word.size() < kLeastTypedLabel) return nullptr;
  for (const std::u16string& label : labelTables().typedWrong) {
    if (word != label && !typedWithAnySlip(word, label)) continue;
    // A slip that lands on a word is that word ("pads", "past", "paws"); the label itself
    // ("paswd") is one.
    std::string utf8;
    icu::UnicodeString(word.data(), static_cast<int32_t>(word.size())).toUTF8String(utf8);
    if (isKnownEnglishWord(utf8)) return nullptr;
    return &kTypedWrong;
  }
  return nullptr;
}

const Label* labelOf(const icu::UnicodeString& word) {
  return labelOf(std::u16string_view(word.getBuffer(), static_cast<size_t>(word.length())));
}

// Whether `word` is the singular of a label's plural word ("code" of "codes").
bool isSingularOf(std::u16string_view word, std::u16string_view part) {
  return part.size() > kLeastSingular && part.back() == u's' && word == part.substr(0, part.size() - 1);
}

// A label of several words that starts at word `at`: the label and the last of its words.
std::pair<const Label*, size_t> multiWordLabel(const icu::UnicodeString& text, const std::vector<Word>& words,
                                               size_t at, std::u16string_view first) {
  const LabelIndex& index = labelIndex();
  const auto it = index.firstWords.find(std::u16string(first));
  if (it == index.firstWords.end() || endsWithAny(text, words[at].range, u":=,.")) return {nullptr, at};
  for (const Label* label : it->second) {
    std::u16string_view rest = std::u16string_view(label->words).substr(label->words.find(u' ') + 1);
    size_t k = at + 1;
    bool fits = true;
    while (!rest.empty() && fits) {
      const size_t blank = rest.find(u' ');
      const std::u16string_view part = rest.substr(0, blank);
      rest = blank == std::u16string_view::npos ? std::u16string_view() : rest.substr(blank + 1);
      const auto matches = [&] {
        const std::u16string written = foldedWord(text, coreOf(text, words[k].range));
        return sameLetters(written, part, 0) || isSingularOf(written, part);
      };
      fits = k < words.size() && words[k].line == words[at].line && matches() &&
             (rest.empty() || !endsWithAny(text, words[k].range, u":=,."));
      if (fits && !rest.empty()) ++k;
    }
    if (fits) return {label, k};
  }
  return {nullptr, at};
}

// How a value after a label reads: shaped like a secret, a plain word (that only the dictionary
// can weigh), or nothing of the kind.
enum class ValueShape : uint8_t {
  none,
  plainWord,
  innerCapital,  // letters with a capital inside ("QuorVelynt"): a value as the first word given
  secret,
};

// Whether letters and digits meet in one part of a word, between hyphens ("h5", not "30-day").
bool mixesInOnePart(const icu::UnicodeString& text, Range value) {
  bool letter = false, digit = false;
  for (int32_t i = value.start; i <= value.end; ++i) {
    if (i == value.end || text.charAt(i) == u'-') {
      if (letter && digit) return true;
      letter = digit = false;
      continue;
    }
    letter = letter || u_isalpha(text.charAt(i));
    digit = digit || isDigit(text.charAt(i));
  }
  return false;
}

// Digits in groups joined by "-", four digits or more in all ("36-12-48", "402716-118921"): a
// combination or a recovery key, as a date is too; the label says which.
bool isDigitGroups(const icu::UnicodeString& text, Range value) {
  int32_t digits = 0, groups = 1;
  for (int32_t i = value.start; i < value.end; ++i) {
    const char16_t c = text.charAt(i);
    if (isDigit(c)) {
      ++digits;
    } else if (c == u'-' && i > value.start && i + 1 < value.end && isDigit(text.charAt(i - 1))) {
      ++groups;
    } else {
      return false;
    }
  }
  return groups >= 2 && digits >= kLeastPassword;
}

// One code of a list of codes: digits (four or more), digit groups, or a group of four to eight
// capitals and digits of a setup key ("JBSW", "Y3DP").
constexpr int32_t kCodeGroupLeast = 4;
constexpr int32_t kCodeGroupMost = 8;

bool isCodeGroup(const icu::UnicodeString& text, Range value) {
  if (digitsOnly(text, value) >= kCodeGroupLeast || isDigitGroups(text, value)) return true;
  if (value.end - value.start < kCodeGroupLeast || value.end - value.start > kCodeGroupMost) return false;
  for (int32_t i = value.start; i < value.end; ++i) {
    if (!isUpper(text.charAt(i)) && !isDigit(text.charAt(i))) return false;
  }
  return true;
}

ValueShape valueShape(const icu::UnicodeString& text, Range value, LabelKind kind, bool said) {
  // A number closed by a symbol as people type it ("5180#", "4821!") is the number.
  Range number = value;
  if (number.end - number.start > 1 && kPasswordSymbols.find(text.charAt(number.end - 1)) != std::u16string_view::npos) {
    --number.end;
  }
  const int32_t digits = digitsOnly(text, number);
  if ((kind == LabelKind::pin || kind == LabelKind::password || kind == LabelKind::codes) &&
      isDigitGroups(text, value)) {
    return ValueShape::secret;
  }
  if (kind == LabelKind::codes) return isCodeGroup(text, value) ? ValueShape::secret : ValueShape::none;
  if (digits > 0) {
    switch (kind) {
      case LabelKind::pin:
      case LabelKind::password:
      case LabelKind::codes:
        return digits >= kLeastPassword ? ValueShape::secret : ValueShape::none;
      case LabelKind::code:
        return digits >= 6 && digits <= 8 ? ValueShape::secret : ValueShape::none;
      case LabelKind::phrase:
        return ValueShape::none;
      case LabelKind::other:
        // A long number is a token's value only where the label says it gives one ("Token
        // budget 128000" is a setting).
        return said && digits > kCountDigits ? ValueShape::secret : ValueShape::none;
    }
  }
  if (kind == LabelKind::code || value.end - value.start < kLeastPassword || isOrdinal(text, value) ||
      isOrdinaryName(text, value)) {
    return ValueShape::none;
  }
  bool letter = false, digit = false, lower = false, innerUpper = false, other = false;
  for (int32_t i = value.start; i < value.end; ++i) {
    const char16_t c = text.charAt(i);
    if (u_isalpha(c)) {
      letter = true;
      lower = lower || u_islower(c);
      innerUpper = innerUpper || (i > value.start && u_isupper(c));
    } else if (isDigit(c)) {
      digit = true;
    } else if (c != u'-' && c != u'\'' && c != u'\u2019') {
      other = true;
    }
  }
  if (letter && hasPasswordSymbol(text, value)) return ValueShape::secret;
  // Without "is" or ":", what merely joins a number to a word ("a 32-byte key") is no value.
  // Without them, a name the keep list holds is none either ("pin (Catch-22 …)").
  if (letter && digit && (said || (mixesInOnePart(text, value) && !isKnownOrdinary(text, value)))) {
    return ValueShape::secret;
  }
  if (said && lower && innerUpper && !other) return ValueShape::innerCapital;
  return letter && !digit && !other && isPlainWord(text, value) ? ValueShape::plainWord : ValueShape::none;
}

// Whether the word at `at` stands as a label: a ":" or "=" after it, or on its line (in its
// clause or the column beside) a word that says a value follows, or a value shaped as a
// password's right after it.
bool standsAsALabel(const icu::UnicodeString& text, const std::vector<Word>& words, size_t at) {
  if (endsWithAny(text, words[at].range, u":=\uFF1A")) return true;
  if (at + 1 >= words.size() || words[at + 1].line != words[at].line) return false;
  const Range next = coreOf(text, words[at + 1].range);
  return isFoldedIn(folded(text, next), labelTables().valueFollows) ||
         valueShape(text, next, LabelKind::password, false) == ValueShape::secret;
}

bool saysSomethingAbout(const icu::UnicodeString& text, Range word) {
  const icu::UnicodeString w = folded(text, word);
  if (isFoldedIn(w, labelTables().aboutThePassword)) return true;
  std::string utf8;
  w.toUTF8String(utf8);
  // A past participle or an adverb is known by its ending ("printed", "weekly"); a noun that
  // ends so names a thing ("the boat shed:", "the assembly:").
  if (w.length() > 3 && (w.endsWith(u"ed") || w.endsWith(u"ly")) && !isKnownNoun(utf8)) return true;
  return isFunctionWord(utf8);
}

// A value after "is" or ":" read as pieces: short pieces a single blank apart on its line, none
// a word of the sentence, that together are shaped as the label's value; to where the
// pieces end.
std::optional<Range> recognisedPieces(const icu::UnicodeString& text, const std::vector<Word>& words, size_t at,
                                      LabelKind kind) {
  const Range first = coreOf(text, words[at].range);
  if (first.end - first.start > kPieceMost || saysSomethingAbout(text, first)) return std::nullopt;
  icu::UnicodeString joined = text.tempSubStringBetween(first.start, first.end);
  Range taken = first;
  for (size_t k = at + 1; k < words.size(); ++k) {
    const Range piece = coreOf(text, words[k].range);
    if (words[k].line != words[at].line || words[k].column || endsAClause(text, words[k - 1].range) ||
        words[k].range.start != words[k - 1].range.end + 1 || piece.end - piece.start > kPieceMost ||
        piece.end <= piece.start) {
      break;
    }
    if (saysSomethingAbout(text, piece)) break;
    joined.append(text, piece.start, piece.end - piece.start);
    taken.end = piece.end;
  }
  if (taken.end == first.end) return std::nullopt;
  return valueShape(joined, {0, joined.length()}, kind, true) == ValueShape::secret ? std::optional<Range>(taken)
                                                                                     : std::nullopt;
}

// The fewest digits of a number that ends a passphrase's words mid-clause.
constexpr int32_t kNumberAfterWords = 2;
// The most words of a passphrase of plain words.
constexpr size_t kPassphraseWords = 6;
// The fewest words of a recovery phrase (they are twelve or twenty-four; a screen may cut them).
constexpr size_t kLeastPhraseWords = 3;

// The value of the label whose last word is `last`, in the clause after it.
std::optional<Range> valueAfter(const Tracked& tracked, const std::vector<Word>& words, size_t last, const Label& label,
                                bool said, std::optional<Range>& early) {
  const icu::UnicodeString& text = tracked.text();
  const LabelTables& tables = labelTables();
  // Where the clause holds its "is" or ":": the value follows it. A line break goes on only from a
  // label or a separator at its line's end; another column, or a field's own label on the next
  // line ("Username:"), ends the clause.
  // A clause goes on over one line end: a line the screen wrapped, or a label at its line's end.
  // A field's own label there ("Username:") starts another clause.
  int lineEnds = 0;
  const auto goesOn = [&](size_t k) {
    if (k >= words.size() || tracked.marked(words[k].range.start)) return false;
    if (words[k].line != words[k - 1].line) {
      const Range word = words[k].range;
      if (++lineEnds > 1 || (word.end - word.start > 1 && endsWithAny(text, word, u":"))) return false;
      // After a label that ends its line with ":" (a window's edge may have cut its value away),
      // a next line that reads as a sentence is none of it ("Room 4417 is on the second floor").
      if (endsWithAny(text, words[k - 1].range, u":\uFF1A")) {
        const Range next = lineOf(text, word.start);
        if (readsAsASentence(text, {word.start, firstColumnEnd(text, next)})) return false;
      }
      return !endsAClause(text, words[k - 1].range);
    }
    return !words[k].column;
  };
  size_t from = last;
  // A word like a value before the clause's "is" or ":" is one too ("the password for user
  // ada2024 is …" gives both), when the separator stands on its line: it goes to `early`.
  if (!said) {
    for (size_t k = last + 1; k <= last + kClauseReach && goesOn(k); ++k) {
      const Range word = words[k].range;
      if (early && words[k].line != words[last].line) break;
      icu::UnicodeString w = folded(text, coreOf(text, word));
      // A sign recognition read beside a letter is no part of the word ("é€" for "è").
      if (!isFoldedIn(w, tables.valueFollows)) {
        int32_t letters = w.length();
        while (letters > 0 && !u_isalnum(w.char32At(letters - 1)) && w.charAt(letters - 1) != u':') --letters;
        if (letters > 0 && letters < w.length() && isFoldedIn(icu::UnicodeString(w, 0, letters), tables.valueFollows)) {
          w.truncate(letters);
        }
      }
      // A word with a colon gives the value when it names something ("for guests:"), not when it
      // is a word of the sentence ("as postpone does:").
      const bool colon = word.end - word.start > 1 && endsWithAny(text, word, u":=") && k <= last + kColonReach &&
                         !saysSomethingAbout(text, coreOf(text, word));
      // "to" gives a value in Polish ("hasło to …"), a direction in English ("the password to …").
      const bool follows = (isFoldedIn(folded(text, word), tables.valueFollows) || isFoldedIn(w, tables.valueFollows)) &&
                           !(label.english && isFoldedIn(w, tables.englishLinks));
      if (follows || colon) {
        said = true;
        from = k;
        // A word of one language that says "is" may be a piece of a word a line end cut ("serv" /
        // "er is"): the last of such words in a row says it.
        while (from + 1 < words.size() && words[from + 1].line == words[from].line &&
               isFoldedIn(folded(text, coreOf(text, words[from + 1].range)), tables.valueFollows) &&
               !(label.english && isFoldedIn(folded(text, coreOf(text, words[from + 1].range)), tables.englishLinks))) {
          ++from;
        }
        break;
      }
      if (early) {
        if (endsAClause(text, word)) break;
        continue;
      }
      // What the clause then says is of the password only where a linking word joins it to the
      // label ("the password for the print server is …"); after another noun it is of that
      // ("my password manager is bitwarden").
      if (k == last + 1 && !isFoldedIn(w, tables.linkingWords)) break;
      if (endsAClause(text, word)) break;
      if (valueShape(text, coreOf(text, word), label.kind, false) == ValueShape::secret) early = coreOf(text, word);
    }
  }
  if (!said) early.reset();  // the value search below finds it
  // A label of other meanings too gives a value only where it says so.
  if (!said && label.kind == LabelKind::other) return std::nullopt;
  // A list of codes goes to its last code; a recovery phrase, after its "is" or ":", is the run of
  // plain words that says nothing of the phrase ("write it down" is an instruction).
  if (label.kind == LabelKind::codes || label.kind == LabelKind::phrase) {
    // Codes are told by their shape wherever they stand; plain words are a phrase only where the
    // label says that they follow.
    if (!said && label.kind == LabelKind::phrase) return std::nullopt;
    std::optional<Range> run;
    lineEnds = 0;
    size_t count = 0;
    // Codes printed in groups stand a wider gap apart ("4821 9930  1174 5521"): a group in the
    // next column of the line goes on the list.
    const auto codeGoesOn = [&](size_t k) {
      if (goesOn(k)) return true;
      return label.kind == LabelKind::codes && k < words.size() && words[k].line == words[k - 1].line &&
             !tracked.marked(words[k].range.start) && isCodeGroup(text, coreOf(text, words[k].range));
    };
    for (size_t k = from + 1; codeGoesOn(k); ++k) {
      const Range word = coreOf(text, words[k].range);
      bool fits = label.kind == LabelKind::codes ? isCodeGroup(text, word)
                                                 : isPlainWord(text, word) && !saysSomethingAbout(text, word) &&
                                                       !isFoldedIn(folded(text, word), tables.beforeAValue);
      Range taken = word;
      // A code a terminal wrapped: its two pieces on two lines are one code.
      if (!fits && label.kind == LabelKind::codes && k + 1 < words.size() && words[k + 1].line == words[k].line + 1) {
        const Range rest = coreOf(text, words[k + 1].range);
        icu::UnicodeString joinedCode = text.tempSubStringBetween(word.start, word.end);
        joinedCode.append(text, rest.start, rest.end - rest.start);
        if (isCodeGroup(joinedCode, {0, joinedCode.length()})) {
          fits = true;
          taken = {word.start, rest.end};
          ++k;
        }
      }
      if (!fits) break;
      run = run ? Range{run->start, taken.end} : taken;
      ++count;
      if (endsAClause(text, words[k].range)) break;
    }
    if (label.kind == LabelKind::phrase && count < kLeastPhraseWords) return std::nullopt;
    return run;
  }
  std::optional<Range> plain;
  bool first = said;
  lineEnds = 0;
  const size_t reach = said ? kClauseReach : kValueReach;
  size_t counted = 0;
  // A field's value in the column beside its label ("Security key<tab>…"): the first word there.
  const bool besideItsLabel = !said && label.kind != LabelKind::other && from + 1 < words.size() &&
                              words[from + 1].column && words[from + 1].line == words[from].line &&
                              !tracked.marked(words[from + 1].range.start);
  if (besideItsLabel) {
    const Range word = coreOf(text, words[from + 1].range);
    if (valueShape(text, word, label.kind, false) == ValueShape::secret) return word;
  }
  for (size_t k = from + 1; counted < reach && goesOn(k); ++k) {
    const Range word = coreOf(text, words[k].range);
    // A "/" or "-" between, or a sign recognition read for a letter ("€" for "è"), is no word.
    bool holdsAWord = false;
    for (int32_t i = word.start; i < word.end && !holdsAWord; ++i) holdsAWord = u_isalnum(text.charAt(i));
    if (!holdsAWord) continue;
    ++counted;
    if (first && isFoldedIn(folded(text, word), tables.beforeAValue)) continue;
    if (first) {
      if (const std::optional<Range> pieces = recognisedPieces(text, words, k, label.kind)) return pieces;
    }
    const ValueShape shape = valueShape(text, word, label.kind, said);
    // A word that is itself a label names a thing ("Password managers: 1password").
    if (shape == ValueShape::secret && !labelOf(folded(text, word))) return word;
    // A name in code after a word of other meanings ("key: DocURL", "token: CommandContext") is
    // no password's value.
    if (first && shape == ValueShape::innerCapital && label.kind != LabelKind::other) return word;
    if (first) {
      first = false;
      if (saysSomethingAbout(text, word)) return std::nullopt;
      // Plain words after an English password label's "is" or ":" are a passphrase to the
      // clause's end; one such word is a password when the dictionary does not know it.
      if (label.english && label.kind == LabelKind::password && shape == ValueShape::plainWord) {
        size_t end = k;
        // A passphrase is words drawn at random: none of them says anything about the password or
        // joins a sentence ("was seen with the focus").
        const auto drawn = [&](size_t at) {
          const Range w = coreOf(text, words[at].range);
          return isPlainWord(text, w) && !saysSomethingAbout(text, w) &&
                 !isFoldedIn(folded(text, w), tables.beforeAValue);
        };
        while (end + 1 < words.size() && end + 1 - k < kPassphraseWords && !endsAClause(text, words[end].range) &&
               words[end + 1].line == words[k].line && !words[end + 1].column && drawn(end + 1)) {
          ++end;
        }
        // People put a number after a passphrase's words ("Copper Beech 77"): where it ends the
        // clause, it is the passphrase's last word.
        // A number of two digits or more after them is their password's end wherever the clause
        // goes on ("is Sandpiper 2291 with the space").
        bool numbered = false;
        if (end + 1 < words.size() && !endsAClause(text, words[end].range) && words[end + 1].line == words[k].line &&
            !words[end + 1].column) {
          const int32_t digits = digitsOnly(text, coreOf(text, words[end + 1].range));
          numbered = digits >= kNumberAfterWords;
          if (digits > 0) ++end;
        }
        const bool clauseEnds = end + 1 >= words.size() || endsAClause(text, words[end].range) ||
                                words[end + 1].line != words[k].line || words[end + 1].column;
        if (end > k && (clauseEnds || numbered)) return Range{word.start, coreOf(text, words[end].range).end};
        if (!readsAsEnglish(text, word)) plain = word;
      }
    }
    if (endsAClause(text, words[k].range)) break;
  }
  return plain;
}

// A form read over accessibility gives a field's value before its label, in the column before it
// on the same line ("Hagtorn Vinter 88  Security key"): a label that ends its line, alone in its
// column, names the column before it when that holds a digit or a password's symbol (a column of
// words only is a button or a heading: "Remember me  Password").
std::optional<Range> valueBeforeItsLabel(const Tracked& tracked, const std::vector<Word>& words, size_t first,
                                         size_t last, const Label& label) {
  const icu::UnicodeString& text = tracked.text();
  if (label.kind != LabelKind::password && label.kind != LabelKind::pin) return std::nullopt;
  if (first == 0 || !words[first].column || words[first - 1].line != words[first].line) return std::nullopt;
  if (last + 1 < words.size() && words[last + 1].line == words[last].line) return std::nullopt;
  if (endsWithAny(text, words[last].range, u":=\uFF1A")) return std::nullopt;
  size_t start = first - 1;
  while (start > 0 && !words[start].column && words[start - 1].line == words[first].line) --start;
  const Range column{words[start].range.start, words[first - 1].range.end};
  if (tracked.marked(column.start)) return std::nullopt;
  for (int32_t i = column.start; i < column.end; ++i) {
    const char16_t c = text.charAt(i);
    if (isDigit(c) || kPasswordSymbols.find(c) != std::u16string_view::npos) return column;
  }
  return std::nullopt;
}

// A label of a language written without blanks inside a word, and where its value starts there
// (the word's length when it is the next word's).
struct GluedLabel {
  const Label* label = nullptr;
  size_t valueAt = 0;
  bool said = false;  // a particle or a colon said that a value follows
};

bool isUnspaced(char16_t c) { return c >= 0x2E80 && c < 0xD800; }

std::optional<GluedLabel> labelInside(std::u16string_view word) {
  if (std::none_of(word.begin(), word.end(), isUnspaced)) return std::nullopt;
  const LabelTables& tables = labelTables();
  for (const Label& label : tables.labels) {
    if (label.words.empty() || !isUnspaced(label.words.front())) continue;
    const size_t at = word.find(label.words);
    if (at == std::u16string_view::npos) continue;
    GluedLabel found{&label, at + label.words.size(), false};
    for (const std::u16string& follows : tables.valueFollows) {
      if (word.substr(found.valueAt).starts_with(follows)) {
        found.valueAt += follows.size();
        found.said = true;
        break;
      }
    }
    if (!found.said && found.valueAt < word.size() && word[found.valueAt] == u':') {
      ++found.valueAt;
      found.said = true;
    }
    return found;
  }
  return std::nullopt;
}

std::vector<Range> labelledClauses(const Tracked& tracked) {
  const icu::UnicodeString& text = tracked.text();
  const std::vector<Word> words = wordsOf(text);
  std::vector<Range> values;
  for (size_t i = 0; i < words.size(); ++i) {
    const Range word = words[i].range;
    if (tracked.marked(word.start) || word.end - word.start > 24) continue;
    Range labelWord = coreOf(text, word);
    auto [label, last] = multiWordLabel(text, words, i, foldedWord(text, labelWord));
    bool said = false;
    std::optional<Range> glued;
    if (!label) {
      // A value glued to its label ("Kennwort:amselheide42").
      const std::u16string w = foldedWord(text, labelWord);
      const size_t joint = w.find_first_of(u":=\uFF1A");
      // A label the screen split at a line end ("pass" / "word:", "Pass-" / "wort") is read
      // whole before its first half is read as a word.
      if (i + 1 < words.size() && words[i + 1].line != words[i].line) {
        std::u16string joined = foldedWord(text, word);
        if (!joined.empty() && joined.back() == u'-') joined.pop_back();
        joined += foldedWord(text, coreOf(text, words[i + 1].range));
        label = labelOf(joined);
        if (label) last = i + 1;
      }
      if (label) {
      } else if (joint != std::u16string::npos && joint > 0 && joint + 1 < w.size()) {
        const std::u16string_view before = std::u16string_view(w).substr(0, joint);
        label = labelOf(before);
        if (!label) label = typedWrongLabel(before);
        if (label) glued = Range{labelWord.start + static_cast<int32_t>(joint) + 1, labelWord.end};
      } else {
        label = labelOf(w);
        if (!label && standsAsALabel(text, words, i)) label = typedWrongLabel(w);
        // A label's possessive, or its "is" said short ("pin's 6294", "password\u2019s Tern5"): the
        // label, and a value follows.
        for (const std::u16string_view ending : {std::u16string_view(u"'s"), std::u16string_view(u"\u2019s")}) {
          if (label || w.size() <= ending.size() || !std::u16string_view(w).ends_with(ending)) continue;
          label = labelOf(std::u16string_view(w).substr(0, w.size() - ending.size()));
          said = label != nullptr;
        }
      }
      // Languages written without blanks glue the label to its particle or colon, and the value
      // to them ("パスワードは…", "wifi密码是 …").
      if (!label) {
        if (const std::optional<GluedLabel> inside = labelInside(w)) {
          label = inside->label;
          said = inside->said;
          if (inside->valueAt < w.size()) glued = Range{labelWord.start + static_cast<int32_t>(inside->valueAt), labelWord.end};
        }
      }
    }
    if (!label) continue;
    if (glued) {
      if (valueShape(text, *glued, label->kind, true) != ValueShape::none) values.push_back(*glued);
      continue;
    }
    if (const std::optional<Range> before = valueBeforeItsLabel(tracked, words, i, last, *label)) {
      values.push_back(*before);
      continue;
    }
    said = said || endsWithAny(text, words[last].range, u":=\uFF1A");
    if (endsAClause(text, words[last].range)) continue;  // "… the token, CommandContext& context"
    std::optional<Range> early;
    const std::optional<Range> value = valueAfter(tracked, words, last, *label, said, early);
    if (early) values.push_back(*early);
    if (value) {
      values.push_back(*value);
      while (i + 1 < words.size() && words[i + 1].range.start < value->end) ++i;
    }
  }
  return values;
}


}  // namespace orlume::redaction
