#include "OrlumeCore/Search/Redaction/StructuredForms.hpp"

#include <unicode/uchar.h>

#include <optional>

#include "OrlumeCore/Search/Redaction/LabelledClauses.hpp"
#include "OrlumeCore/Search/Redaction/RandomMaterial.hpp"
#include "OrlumeCore/Search/Redaction/RandomTokens.hpp"

namespace orlume::redaction {

// The password of a URL's user ("scheme://user:password@host"), up to the last "@" before the
// host, or to its column's end when the screen cut the URL there (a port is no password); the user
// name and the host stay. Recognition reads a blank after a colon ("postgres: //ledger: X@db"),
// and puts one or two inside the password ("Corvid9Mal Low@"): its pieces up to the "@" are all
// of it (a port's digits, with words after them, are none).
const CredentialPattern kUrlPassword{
    "[A-Za-z][A-Za-z0-9+.-]*:[ ]?//[^\\s/?#@:]*:[ ]?((?:(?![0-9]{1,5}[ ])[^\\s/?#@]+(?:[ ][^\\s/?#@]+){1,2}(?=@))|(?:[^\\s/?#]+(?=@))|"
    "(?:[^\\s/?#@\\u2060]*[A-Za-z][^\\s/?#@\\u2060]*(?=[\\t\\u2060]|[ ]{2}|\\r?\\n|$)))",
    {}, {}, 1, u"//"};
// An authorization header inside a quoted argument ("-H 'Authorization: Bearer …'"): its
// credentials end at the quote that closes the argument, and what follows it (the URL) stays.
const CredentialPattern kQuotedAuthorization{
    "(?i)(['\"])(?:proxy-)?authori[sz]ation[ \\t]*:[ \\t]*((?:(?!\\1)[^\\r\\n\\u2060])*)", {}, {}, 2, u"authori"};
// An authorization header's credentials, whatever their scheme and shape.
const CredentialPattern kAuthorization{
    "(?i)(?<![A-Za-z])(?:proxy-)?authori[sz]ation[\"']?[ \\t]*[:=][ \\t]*({value})", {}, {}, 1, u"authori"};
// A bearer token standing alone: any run of token characters that holds a digit.
const CredentialPattern kBearerToken{
    "(?<![A-Za-z])(?i:bearer)[ \\t]+((?=[A-Za-z0-9._~+/-]*[0-9])[A-Za-z0-9._~+/-]{8,}=*)", {}, {}, 1, u"bearer"};
// PEM private-key blocks (the lines after it: see below), their dashes as recognition reads them
// too ("Neeee- BEGIN", "\u2014---BEGIN"): what is glued before "BEGIN" goes with it.
const CredentialPattern kPrivateKeyMarker{
    "(?:[^\\s\\u2060]{0,12}[ \\t]?)?BEGIN[ \\t]+(?:[A-Z0-9]+[ \\t]+)*PRIVATE[ \\t]+KEY(?:[ \\t]?[^\\s\\u2060]{1,12})?", {}, {}, 0,
    u"private"};
// A login file's password ("machine host login user password X"), whatever it is.
const CredentialPattern kLoginFilePassword{
    "(?i)(?<![A-Za-z])(?:login|machine)[ \\t]+[^\\s\\u2060]+\\s+password[ \\t]+([^\\s\\u2060]+)", {}, {}, 1,
    u"password"};
// A value between markup tags named as a secret ("<Password>…</Password>", "<db_secret>…").
const CredentialPattern kMarkupTag{
    "(?i)<([A-Za-z0-9_:.-]*(?:password|passwd|passphrase|passwort|secret|token|api[_-]?key|psk|pwd))[ \\t]*>"
    "[ \\t]*([^<\\r\\n\\u2060]+?)[ \\t]*</\\1[ \\t]*>",
    {}, {}, 2, u"</"};
// A line of a colon-separated login file, "host:port:database:user:password" (a port or "*"
// second; a host of digits alone is a time of day), a word of its own.
const CredentialPattern kColonLoginLine{
    "(?<![^\\s])(?=[^\\s:]*[A-Za-z*])[A-Za-z0-9._*-]++:(?:[0-9]{1,5}|\\*):[^\\s:]++:[^\\s:]++:([^\\s\\u2060]+)",
    {}, {}, 1, u":"};


// A private-key block from its opening marker line to its closing one: every line between holds
// key material, and when the end is not on screen every following line that holds some does.
// Each piece is replaced on its own line, so that another window's words beside it stay.
constexpr int32_t kKeyLinePiece = 8;
// The most characters of a marker line's fence of dashes, as recognition may read them.
constexpr int32_t kMarkerFence = 12;

std::vector<Range> privateKeyBlocks(const CompiledPattern& marker, const Tracked& tracked) {
  const icu::UnicodeString& text = tracked.text();
  static const icu::UnicodeString endMarker = u"END ";
  static const icu::UnicodeString endWords = u"PRIVATE KEY";
  const auto isKeyCharacter = [&](int32_t i) {
    const char16_t c = text.charAt(i);
    return (isAlnum(c) || c == u'+' || c == u'/' || c == u'=') && !tracked.marked(i);
  };
  std::vector<Range> ranges;
  for (const Range& opening : matchesOf(marker, tracked)) {
    ranges.push_back(opening);
    int gap = 0;
    // Where the key's lines start on theirs, once one is found.
    int32_t bodyColumn = -1;
    for (Range line = lineBeside(text, lineOf(text, opening.start), 1); line.start >= 0;
         line = lineBeside(text, line, 1)) {
      const int32_t end = text.indexOf(endMarker, line.start, line.end - line.start);
      const int32_t words = end >= 0 ? text.indexOf(endWords, end, line.end - end) : -1;
      if (words >= 0) {
        // The closing marker with its dashes, however recognition read them.
        Range closing{end, words + endWords.length()};
        const auto fence = [&](int32_t i) { return !isBlank(text.charAt(i)) && !isHardSeparator(text.charAt(i)); };
        // One blank may stand between the words and their fence ("----- END PRIVATE KEY -----").
        if (closing.start - 2 >= line.start && isBlank(text.charAt(closing.start - 1)) && fence(closing.start - 2)) {
          --closing.start;
        }
        while (closing.start > line.start && end - closing.start < kMarkerFence && fence(closing.start - 1)) {
          --closing.start;
        }
        if (closing.end + 1 < line.end && isBlank(text.charAt(closing.end)) && fence(closing.end + 1)) ++closing.end;
        while (closing.end < line.end && closing.end - words - endWords.length() < kMarkerFence && fence(closing.end)) {
          ++closing.end;
        }
        ranges.push_back(closing);
        break;
      }
      bool material = false;
      int32_t lastTaken = -1;
      for (int32_t i = line.start; i < line.end;) {
        if (!isKeyCharacter(i)) {
          ++i;
          continue;
        }
        const int32_t start = i;
        while (i < line.end && isKeyCharacter(i)) ++i;
        // Beside a piece of the key, a run one blank after it is the same line of the key that
        // recognition read apart; a run where the key's lines start, right under one, is its
        // last line or its checksum ("=Xb7q"), however short.
        const bool afterAPiece = lastTaken >= 0 && start == lastTaken + 1 && text.charAt(lastTaken) == u' ';
        const bool underTheKey = gap == 0 && bodyColumn >= 0 && start - line.start == bodyColumn;
        if ((i - start >= kKeyLinePiece && looksLikeKeyMaterial(text, start, i)) || afterAPiece || underTheKey) {
          ranges.push_back({start, i});
          if (!material && bodyColumn < 0) bodyColumn = start - line.start;
          material = true;
          lastTaken = i;
        }
      }
      // Lines of other text between (another window's, read in between) end it only when
      // nothing of the key follows within reach.
      if (material) gap = 0;
      else if (++gap >= kCutReach) break;
    }
  }
  return joined(std::move(ranges));
}

// A table whose header names a password column: the value in that column on the rows below.
// Its cells are parted by "|", tabs, commas or semicolons (one word a header cell), or gaps of
// two blanks; a row holds as many cells as the header.

// A table whose columns recognition read with single blanks between (it reads any run of blanks
// as one): a header of this many words or more, one of them a password's label, and rows of as
// many words.
constexpr char16_t kSingleBlanks = u'\u0001';
constexpr size_t kSingleBlankColumns = 3;

std::vector<Range> cellsOf(const icu::UnicodeString& text, Range line, char16_t delimiter) {
  std::vector<Range> cells;
  // Text before a table drawn with "|" (a prompt, another window's words) is none of its cells.
  if (delimiter == u'|') {
    const int32_t bar = text.indexOf(u'|', line.start, line.end - line.start);
    if (bar > line.start) line.start = bar;
  }
  int32_t start = line.start;
  const auto add = [&](int32_t end) {
    Range cell{start, end};
    while (cell.start < cell.end && isBlank(text.charAt(cell.start))) ++cell.start;
    while (cell.end > cell.start && isBlank(text.charAt(cell.end - 1))) --cell.end;
    cells.push_back(cell);
  };
  for (int32_t i = line.start; i < line.end; ++i) {
    const char16_t c = text.charAt(i);
    if (delimiter == kSingleBlanks) {
      if (isBlank(c)) {
        add(i);
        while (i < line.end && isBlank(text.charAt(i))) ++i;
        start = i;
        --i;
      }
    } else if (delimiter == u' ') {
      if (c == u' ' && i + 1 < line.end && text.charAt(i + 1) == u' ') {
        add(i);
        while (i < line.end && isBlank(text.charAt(i))) ++i;
        start = i;
        --i;
      }
    } else if (c == delimiter) {
      add(i);
      start = i + 1;
    }
  }
  add(line.end);
  // A table drawn with "|" at both ends has an empty cell before the first and after the last.
  if (delimiter == u'|') {
    if (!cells.empty() && cells.front().end == cells.front().start) cells.erase(cells.begin());
    if (!cells.empty() && cells.back().end == cells.back().start) cells.pop_back();
  }
  std::erase_if(cells, [&](Range c) { return (delimiter == u' ' || delimiter == kSingleBlanks) && c.end == c.start; });
  // Before the first cell of a file parted by commas alone, what stands before its last blank is
  // not the table's (a prompt); cells parted by ", " are a list, or a file as recognition reads it.
  const bool spaced = text.indexOf(icu::UnicodeString(delimiter).append(u' '), line.start, line.end - line.start) >= 0;
  if ((delimiter == u',' || delimiter == u';') && !cells.empty() && !spaced) {
    Range& first = cells.front();
    for (int32_t i = first.end; i > first.start; --i) {
      if (isBlank(text.charAt(i - 1))) {
        first.start = i;
        break;
      }
    }
  }
  return cells;
}

// The most rows below a header that its column is read on.
constexpr int kTableRows = 40;

std::vector<Range> passwordColumns(const Tracked& tracked) {
  const icu::UnicodeString& text = tracked.text();
  std::vector<Range> values;
  // Whether a line holds a label among its runs of letters: a header must.
  const auto holdsALabel = [&](Range line) {
    for (int32_t i = line.start; i < line.end;) {
      const auto inRun = [&](int32_t at) {
        const char16_t c = text.charAt(at);
        return u_isalpha(c) || c == u'-' || c == u'_';
      };
      if (!inRun(i)) {
        ++i;
        continue;
      }
      const int32_t start = i;
      while (i < line.end && inRun(i)) ++i;
      const std::u16string run = foldedWord(text, {start, i});
      if (labelOf(run) || labelIndex().firstWords.count(run) > 0) return true;
    }
    return false;
  };
  for (Range line = lineOf(text, 0); line.start >= 0; line = lineBeside(text, line, 1)) {
    if (!holdsALabel(line)) continue;
    for (const char16_t delimiter : {u'|', u'\t', u',', u';', u' ', kSingleBlanks}) {
      if (delimiter != u' ' && delimiter != kSingleBlanks &&
          text.indexOf(delimiter, line.start, line.end - line.start) < 0) {
        continue;
      }
      const std::vector<Range> header = cellsOf(text, line, delimiter);
      if (header.size() < (delimiter == kSingleBlanks ? kSingleBlankColumns : 2)) continue;
      std::optional<size_t> column;
      bool words = true;
      for (size_t c = 0; c < header.size(); ++c) {
        const icu::UnicodeString cell = folded(text, header[c]);
        for (int32_t i = 0; i < cell.length(); ++i) {
          words = words && (u_isalpha(cell.charAt(i)) || cell.charAt(i) == u'_' || cell.charAt(i) == u'-');
        }
        words = words && !saysSomethingAbout(text, header[c]);  // "Enter your password below"
        const Label* label = labelOf(cell);
        for (const Label& l : labels()) {
          if (!label && sameLetters(std::u16string_view(cell.getBuffer(), static_cast<size_t>(cell.length())), l.words, 0)) {
            label = &l;
          }
        }
        // A column named by a word of other meanings too ("Key", "Login", "Pass") or by codes
        // holds no password.
        const bool names = label && (label->kind == LabelKind::password || label->kind == LabelKind::pin ||
                                     label->kind == LabelKind::other) &&
                           label->words != u"login" && label->words != u"pass" && label->words != u"key";
        if (names &&
            !tracked.marked(header[c].start)) {
          column = c;
        }
      }
      // A header's cells are names, one word of letters each and none a word of a sentence, where
      // a line of prose could be read as one ("We need name, login, password", "password for the
      // nas: …", "Enter your password below").
      const bool list = delimiter == u',' || delimiter == u';' || delimiter == kSingleBlanks;
      if (!column || (list && !words)) continue;
      int rows = 0, odd = 0;
      for (Range row = lineBeside(text, line, 1); row.start >= 0 && rows < kTableRows; row = lineBeside(text, row, 1)) {
        const std::vector<Range> cells = cellsOf(text, row, delimiter);
        bool rule = true;  // a line of dashes under the header, however recognition read them
        for (int32_t i = row.start; i < row.end; ++i) rule = rule && !u_isalnum(text.charAt(i));
        if (rule && row.end > row.start) continue;
        // One row of another shape (a rule line recognition read as letters) does not end the
        // table; two do.
        if (cells.size() != header.size()) {
          if (++odd > 1) break;
          continue;
        }
        odd = 0;
        const Range value = cells[*column];
        if (value.end > value.start && !tracked.marked(value.start)) values.push_back(value);
        ++rows;
      }
      break;
    }
  }
  return values;
}


}  // namespace orlume::redaction
