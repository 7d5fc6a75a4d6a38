#include "OrlumeCore/Search/Redaction/LabelledValues.hpp"

#include <unicode/uchar.h>

#include "OrlumeCore/Search/Redaction/MadePasswords.hpp"
#include "OrlumeCore/Search/Redaction/RandomMaterial.hpp"

namespace orlume::redaction {

// A label at a line's end takes the next line's value.
const CredentialPattern kLabelledSecret{
    "(?i)(?:password|passwd|secret|token|api[ _-]?key|(?<![A-Za-z])(?:passphrase|passcode|pass|pwd|pw|psk|access[ _-]?key))"
    "[\"']?\\]?[ \\t]*[:=][ \\t]*(?:\\r?\\n[ \\t]*)?({value})",
    {}, {}, 0, u"pass|pw|secret|token|key|psk", Value::firstWordOrWords, 1};

// ("PGPASSWORD='…' psql", "DEPLOY_TOKEN=… cmd", "AWS_SECRET_ACCESS_KEY=…"); recognition reads an
// underscore as a blank ("REDIS AUTH=…").
const CredentialPattern kSecretVariable{
    "(?<![A-Za-z0-9_$])[A-Z][A-Z0-9_]*(?:[ ]?(?:PASSWORD|PASSWD|PASSPHRASE|TOKEN|SECRET|APIKEY)|[_ ](?:PASS|PW|PWD|KEY|AUTH))"
    "=({argument})",
    {}, {}, 1, u"pass|pw|token|secret|key|auth"};

// ("the guest wifi password is heronfield42", "pw Saffron-Otter-772", "my pin is 4821")
const CredentialPattern kProseLabel{
    "(?i)(?<![A-Za-z0-9])(?:password|passwd|passcode|passphrase|pwd?|pin(?:[ \\t]?code)?|secret|token|api[ _-]?key|"
    "access[ _-]?key)s?(?:[ \\t]+(?:is|was)(?:[ \\t]+(?:now|still))?[ \\t]*:?{break}|[ \\t]*[:=]{break}?|[ \\t]+)"
    "(\"[^\"\\r\\n]+\"|'[^'\\r\\n]+'|{marked}|[^\\s\"'\\u2060]+)",
    {}, {}, 1, u"pass|pw|pin|secret|token|key", Value::unlikeAWord, 1};

const CredentialPattern kSignInWith{
    "(?i)(?<![A-Za-z])(?:use|enter|type)[ \\t]+(\"[^\"\\r\\n]+\"|'[^'\\r\\n]+'|[^\\s\"'\\u2060]+)[ \\t]+to[ \\t]+"
    "(?:log[ \\t-]?in|sign[ \\t-]?in|login|unlock|connect)\\b",
    {}, {}, 1, u"log|sign|unlock|connect", Value::unlikeAWord, 1};

// Where a labelled value ends: a quoted one at its closing quote, one of plain words at its
// column's end (as matched), any other at the end of its first word.
int32_t endOfFirstWordOrWords(const icu::UnicodeString& text, Range value) {
  if (value.end <= value.start || text.charAt(value.start) == u'"' || text.charAt(value.start) == u'\'') {
    return value.end;
  }
  int32_t firstEnd = value.start;
  while (firstEnd < value.end && !isBlank(text.charAt(firstEnd))) ++firstEnd;
  if (isPlainWord(text, {value.start, firstEnd})) return value.end;
  // A value recognition read letter-spaced ("FJo rd 4 8") ends where its pieces do: short pieces
  // a single blank apart, a digit among them.
  if (firstEnd - value.start > kPieceMost) return firstEnd;
  int32_t end = firstEnd;
  bool digit = false;
  for (int32_t i = value.start; i < firstEnd; ++i) digit = digit || isDigit(text.charAt(i));
  while (end + 1 < value.end && text.charAt(end) == u' ' && !isBlank(text.charAt(end + 1))) {
    int32_t pieceEnd = end + 1;
    while (pieceEnd < value.end && !isBlank(text.charAt(pieceEnd))) ++pieceEnd;
    if (pieceEnd - end - 1 > kPieceMost) break;
    for (int32_t i = end + 1; i < pieceEnd; ++i) digit = digit || isDigit(text.charAt(i));
    end = pieceEnd;
  }
  return digit ? end : firstEnd;
}



std::optional<int32_t> endInsideAnAddress(const icu::UnicodeString& text, int32_t labelStart, Range value) {
  int32_t run = labelStart;
  while (run > 0 && !isBlank(text.charAt(run - 1)) && !isHardSeparator(text.charAt(run - 1))) --run;
  if (labelStart <= run || text.indexOf(icu::UnicodeString(u"://"), run, labelStart - run) < 0) return std::nullopt;
  static constexpr std::u16string_view kAddressMarks = u"&@/?#;";
  int blanks = 0;
  for (int32_t i = value.start; i < text.length(); ++i) {
    const char16_t c = text.charAt(i);
    if (kAddressMarks.find(c) != std::u16string_view::npos) {
      return i > value.start ? std::optional<int32_t>(i) : std::nullopt;
    }
    if (c == u' ' && i + 1 < text.length() && !isBlank(text.charAt(i + 1)) && ++blanks <= kAddressBlanks) continue;
    if (isBlank(c) || isHardSeparator(c)) return std::nullopt;
  }
  return std::nullopt;
}

bool readsAsASentence(const icu::UnicodeString& text, Range words) {
  static constexpr std::u16string_view kShortFunctionWords[] = {u"is", u"are", u"was", u"the", u"a", u"an", u"on",
                                                                u"in", u"at", u"of", u"to", u"and", u"or", u"it"};
  for (int32_t start = words.start; start < words.end;) {
    int32_t end = start;
    while (end < words.end && !isBlank(text.charAt(end))) ++end;
    const icu::UnicodeString word = folded(text, {start, end});
    std::string utf8;
    word.toUTF8String(utf8);
    if (isFunctionWord(utf8) || isFoldedIn(word, std::begin(kShortFunctionWords), std::end(kShortFunctionWords))) {
      return true;
    }
    start = end + 1;
  }
  return false;
}

// Whether a number reads as an ordinal or a decade ("17th-century", "1990s", "2nd").
bool isOrdinal(const icu::UnicodeString& text, Range value) {
  int32_t i = value.start;
  while (i < value.end && isDigit(text.charAt(i))) ++i;
  if (i == value.start) return false;
  int32_t suffix = i;
  while (suffix < value.end && isLower(text.charAt(suffix))) ++suffix;
  const icu::UnicodeString letters = text.tempSubStringBetween(i, suffix);
  const bool ordinal = letters == u"st" || letters == u"nd" || letters == u"rd" || letters == u"th" || letters == u"s";
  return ordinal && (suffix == value.end || text.charAt(suffix) == u'-');
}

// Whether the label before the value at `start` says that a value follows: ":", "=", or "is",
// "was" (and "now", "still" after them), rather than a bare blank.
bool saysItsValue(const icu::UnicodeString& text, int32_t start) {
  int32_t i = start;
  while (i > 0 && (isBlank(text.charAt(i - 1)) || text.charAt(i - 1) == u'\n')) --i;
  if (i == 0) return false;
  if (text.charAt(i - 1) == u':' || text.charAt(i - 1) == u'=') return true;
  int32_t wordStart = i;
  while (wordStart > 0 && u_isalpha(text.charAt(wordStart - 1))) --wordStart;
  icu::UnicodeString word = text.tempSubStringBetween(wordStart, i);
  word.foldCase();
  return word == u"is" || word == u"was" || word == u"now" || word == u"still";
}

// The secret a prose label's value holds, without the sentence's punctuation around it, or
// nothing when the value reads as a word of the sentence. After "is", "was", ":" or "=", a value
// as typed (quoted), one with a digit, a symbol or a capital past its first letter glued to it
// ("heronfield42", "Saffron-Otter-772", "Brambleworth!62"), and one of letters that is no English
// word ("the password is wrong" stays); after a bare blank only one that holds a digit
// ("password Tern5Harbor8Quay"): a name, a rare word or an identifier there is prose ("a secret
// KeyObject", "pin macOS").
std::optional<Range> unlikeAWord(const icu::UnicodeString& text, Range value) {
  const bool said = saysItsValue(text, value.start);
  const auto holdsDigit = [&](Range r) {
    for (int32_t i = r.start; i < r.end; ++i) {
      if (isDigit(text.charAt(i))) return true;
    }
    return false;
  };
  const char16_t first = text.charAt(value.start);
  // Quoted as typed, or as recognition read the quotes (curly, doubled, a backtick).
  static constexpr std::u16string_view kQuotes = u"\"'`\u2018\u2019\u201A\u201B\u201C\u201D\u201E\u201F\u2032\u2033\u00AB\u00BB\u2039\u203A";
  if (kQuotes.find(first) != std::u16string_view::npos) {
    Range inside = value;
    while (inside.start < inside.end && kQuotes.find(text.charAt(inside.start)) != std::u16string_view::npos) ++inside.start;
    while (inside.end > inside.start && kQuotes.find(text.charAt(inside.end - 1)) != std::u16string_view::npos) --inside.end;
    // Marks recognition read, or a quote of another kind, around no letter or digit are no value
    // ("$PWD was `//'.").
    bool alnum = false;
    for (int32_t i = inside.start; i < inside.end && !alnum; ++i) alnum = u_isalnum(text.charAt(i));
    if (!alnum && first != u'"' && first != u'\'') return std::nullopt;
    if (inside.end <= inside.start) return std::nullopt;
    return said || (holdsDigit(inside) && !isOrdinal(text, inside)) ? std::optional<Range>(value) : std::nullopt;
  }
  // Unquoted, a value is one word, a bracket's words past it are prose ("is (in the vault)").
  for (int32_t i = value.start; i < value.end; ++i) {
    if (isBlank(text.charAt(i))) {
      value.end = i;
      break;
    }
  }
  static constexpr std::u16string_view kClosing = u".,;:!?)]}>`";
  static constexpr std::u16string_view kOpening = u"([{<`";
  while (value.end > value.start && kClosing.find(text.charAt(value.end - 1)) != std::u16string_view::npos) {
    --value.end;
  }
  while (value.start < value.end && kOpening.find(text.charAt(value.start)) != std::u16string_view::npos) {
    ++value.start;
  }
  if (value.end - value.start < kLeastPassword || isOrdinal(text, value)) return std::nullopt;
  // Without "is" or ":", a name the keep list holds is prose about it ("token (Catch-22 in the
  // retry logic)"), whatever punctuation stands around it.
  if (!said) return holdsDigit(value) && !isKnownOrdinary(text, value) ? std::optional<Range>(value) : std::nullopt;
  bool letter = false, other = false, apostrophe = false;
  for (int32_t i = value.start; i < value.end; ++i) {
    const char16_t c = text.charAt(i);
    if (u_isalpha(c)) letter = true;
    else if (c == u'\'' || c == u'\u2019') apostrophe = true;
    else if (c != u'-') other = true;  // a digit or a symbol
  }
  if (other) return value;
  if (!letter || apostrophe) return std::nullopt;  // "don't", "user's" are prose
  if (looksLikeKeyMaterial(text, value.start, value.end)) return value;
  return readsAsEnglish(text, value) ? std::nullopt : std::optional<Range>(value);
}

// Whether a value is a plain number of up to `kCountDigits` digits, quoted or not, with the
// sentence's punctuation after it.
bool isCount(const icu::UnicodeString& text, Range value) {
  for (int32_t i = value.start; i < value.end; ++i) {
    if (isBlank(text.charAt(i)) || text.charAt(i) == u'\n') {
      value.end = i;
      break;
    }
  }
  int32_t start = value.start, end = value.end;
  while (end > start && !isDigit(text.charAt(end - 1))) --end;
  while (start < end && (text.charAt(start) == u'"' || text.charAt(start) == u'\'')) ++start;
  if (end <= start || end - start > kCountDigits) return false;
  for (int32_t i = start; i < end; ++i) {
    if (!isDigit(text.charAt(i))) return false;
  }
  for (int32_t i = end; i < value.end; ++i) {
    const char16_t c = text.charAt(i);
    if (c != u'"' && c != u'\'' && c != u'.' && c != u',' && c != u';' && c != u')') return false;
  }
  return true;
}

// Whether the label a match starts with names a password or a PIN (whose value may be a plain
// number), rather than a token, a secret or a key.
bool namesAPassword(const icu::UnicodeString& text, int32_t start) {
  icu::UnicodeString head = text.tempSubStringBetween(start, std::min(start + 4, text.length()));
  head.foldCase();
  // "pass" alone names no password: a test summary's "PASS: 42" counts.
  icu::UnicodeString longer = text.tempSubStringBetween(start, std::min(start + 5, text.length()));
  longer.foldCase();
  return longer.startsWith(u"passw") || longer.startsWith(u"passp") || longer.startsWith(u"passc") ||
         head.startsWith(u"pw") || head.startsWith(u"pin");
}



// Whether no line within reach around `line` is wider.
bool isWidest(const icu::UnicodeString& text, Range line) {
  for (const int offset : {-3, -2, -1, 1, 2, 3}) {
    const Range other = lineBeside(text, line, offset);
    if (other.start >= 0 && other.end - other.start > line.end - line.start) return false;
  }
  return true;
}

// A labelled value that runs to its column's end may have been wrapped or cut there by the
// screen: the first column of the next line goes on it, and the one after that too when the
// first was as wide as the value's own (a terminal wraps at one width). A value at a line's end
// goes on only from the widest row around; a line of other text after such a password is the
// price of not leaving a passphrase's last words behind.
constexpr int kValueLines = 3;
// The most of a next line a value in prose takes whole; of a longer one, its first word.
constexpr int32_t kProseRest = 16;



// Whether a line's first column sets or labels something of its own ("SMTP_HOST=mail…",
// "host: db"): the next line of a file of settings, not the rest of a wrapped value.
bool startsAStatement(const icu::UnicodeString& text, Range column) {
  int32_t end = column.start;
  while (end < column.end && !isBlank(text.charAt(end))) ++end;
  const int32_t equals = text.indexOf(u'=', column.start, end - column.start);
  return (equals > column.start) || (end - column.start > 1 && text.charAt(end - 1) == u':');
}

// Where the first column of a line ends, after the blanks that indent it (an editor's line
// numbers stand there too).
int32_t indentedColumnEnd(const icu::UnicodeString& text, Range line) {
  while (line.start < line.end && isBlank(text.charAt(line.start))) ++line.start;
  return firstColumnEnd(text, line);
}

std::vector<Range> wrappedValues(const Tracked& tracked, const std::vector<Range>& values, bool wordGoesOn) {
  const icu::UnicodeString& text = tracked.text();
  std::vector<Range> rests;
  for (Range value : values) {
    int32_t width = -1;
    for (int more = 1; more < kValueLines; ++more) {
      const Range line = lineOf(text, std::max(value.start, value.end - 1));
      if (indentedColumnEnd(text, line) != value.end) break;
      if (width >= 0 && value.end - line.start != width) break;
      // At a line's end (not a window's), only a row as wide as the terminal was wrapped, and
      // only a value of words goes on here: the rest of a random one is key material beside a
      // cut, which the cut rules take, so an ordinary line after a key stays.
      // A word in prose cut by the wrap goes on by its own test below, on a screen of wider lines too.
      if (value.end == line.end && ((!wordGoesOn && !isWidest(text, line)) || isRandom(text, lastWord(text, value)))) break;
      width = value.end - line.start;
      const Range next = lineBeside(text, line, 1);
      if (next.start < 0) break;
      Range rest{next.start, indentedColumnEnd(text, next)};
      while (rest.start < rest.end && isBlank(text.charAt(rest.start))) ++rest.start;
      if (rest.end <= rest.start || tracked.marked(rest.start) || startsAStatement(text, rest)) break;
      // A value in prose goes on only where the word it ends with does: the next line starts in
      // lower case or with a digit, and not with a word of a sentence.
      if (wordGoesOn) {
        // A terminal wraps at a line's end, and a value in prose follows its label on its line; a
        // cell of a table or a list is none, and rows as wide as each other are no wrapped line
        // and its rest.
        if (value.end != line.end || value.start == line.start || startsItsColumn(text, value.start) ||
            text.charAt(value.start - 1) == u',' ||
            next.end - next.start >= line.end - line.start) {
          break;
        }
        const char16_t first = text.charAt(rest.start);
        int32_t wordEnd = rest.start;
        while (wordEnd < rest.end && !isBlank(text.charAt(wordEnd))) ++wordEnd;
        // ("|" is an "l" as recognition reads it in a desktop's font.)
        if (!(u_islower(first) || isDigit(first) || first == u'|') || readsAsASentence(text, {rest.start, wordEnd})) break;
        if (value.end == line.end && rest.end - rest.start > kProseRest) rest.end = wordEnd;
      }
      rests.push_back(rest);
      value = rest;
    }
  }
  return rests;
}

}  // namespace orlume::redaction
