#include "OrlumeCore/Search/Redaction/MadePasswords.hpp"

#include <unicode/uchar.h>

#include <stdexcept>
#include <string>
#include <unordered_set>

#include "OrlumeCore/Knowledge/LinkDetector.hpp"
#include "OrlumeCore/Search/Redaction/PasswordShapes.hpp"
#include "OrlumeCore/Search/Redaction/RandomTokens.hpp"
#include "OrlumeCore/Search/Redaction/RedactionTables.hpp"

namespace orlume::redaction {

namespace {

struct OrdinaryNames {
  std::unordered_set<std::u16string> stems;
  std::unordered_set<std::u16string> names;
};

std::u16string foldedUtf8(std::string_view utf8) {
  icu::UnicodeString word = icu::UnicodeString::fromUTF8(icu::StringPiece(utf8.data(), static_cast<int32_t>(utf8.size())));
  word.foldCase();
  return std::u16string(word.getBuffer(), static_cast<size_t>(word.length()));
}

// Each line of a table that is neither empty nor a comment, without the blanks around it.
template <typename Each>
void eachEntry(std::string_view rest, Each&& each) {
  for (int number = 1; !rest.empty(); ++number) {
    const size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
    while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\t')) line.remove_suffix(1);
    while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
    if (line.empty() || line.front() == '#') continue;
    each(line, number);
  }
}

OrdinaryNames parsedOrdinaryNames(std::string_view fileName, std::string_view contents) {
  OrdinaryNames all;
  eachEntry(contents, [&](std::string_view line, int number) {
    const size_t blank = line.find(' ');
    const std::string_view kind = line.substr(0, blank);
    const std::string_view word = blank == std::string_view::npos ? std::string_view{} : line.substr(blank + 1);
    if (word.empty() || word.find(' ') != std::string_view::npos || (kind != "stem" && kind != "name")) {
      throw std::invalid_argument(std::string(fileName) + ":" + std::to_string(number) +
                                  ": not \"stem <word>\" or \"name <word>\"");
    }
    (kind == "stem" ? all.stems : all.names).insert(foldedUtf8(word));
  });
  return all;
}

const OrdinaryNames& ordinaryNames() {
  static const OrdinaryNames names = [] {
    OrdinaryNames all = parsedOrdinaryNames(kOrdinaryNamesFile, *embeddedRedactionTable(kOrdinaryNamesFile));
    eachEntry(*embeddedRedactionTable("code-words.txt"), [&](std::string_view line, int) { all.stems.insert(foldedUtf8(line)); });
    return all;
  }();
  return names;
}

bool isJoiner(char16_t c) { return c == u'-' || kPasswordSymbols.find(c) != std::u16string_view::npos; }
// Inside the shape: a dot or an underscore joins its words too ("Sunday.Harbor.61").
bool isWordJoiner(char16_t c) { return isJoiner(c) || c == u'.' || c == u'_'; }

// Where a word parts into pieces that are looked at alone: between a key and its value, the
// fields of a line, quotes.
constexpr std::u16string_view kPieceBreaks = u":=,;|'\"`()[]{}<>";

// A link or a path is a name, whatever its pieces. (A file, a host or a version has dots, which
// join a password's words too, "Sunday.Harbor.61": the shape tells them apart, as theirs end in
// letters or join small words.)
bool namesAPlace(const icu::UnicodeString& text, Range w) {
  for (int32_t i = w.start; i < w.end; ++i) {
    const char16_t c = text.charAt(i);
    if (c == u'/' || c == u'\\' || c == u'~') return true;
  }
  return false;
}

// Where a link in a word ends, as the link finder ends addresses: what follows it on the word is
// no part of the place, as a row of comma-separated fields holds a link and a password
// ("Site,https://…,j.doe,X,"). The word's start when it holds no link.
int32_t afterItsLink(const icu::UnicodeString& text, Range w) {
  if (text.indexOf(u"://", 3, w.start, w.end - w.start) < 0) return w.start;
  return LinkDetector::addressEnd(text, w.start, w.end);
}

// Whether a line is as long as the lines up to `reach` before and after it: where a terminal
// cuts.
bool atItsWidth(const icu::UnicodeString& text, Range line, int reach) {
  const int32_t width = line.end - line.start;
  for (int offset = -reach; offset <= reach; ++offset) {
    const Range other = offset == 0 ? Range{} : lineBeside(text, line, offset);
    if (other.start >= 0 && other.end - other.start > width) return false;
  }
  return true;
}

// The width of an editor's line number before a line ("  12 "); 0 without one.
int32_t numberWidth(const icu::UnicodeString& text, Range line) {
  int32_t at = line.start;
  while (at < line.end && text.charAt(at) == u' ') ++at;
  const int32_t digits = at;
  while (at < line.end && isDigit(text.charAt(at))) ++at;
  return at > digits && at < line.end && text.charAt(at) == u' ' ? at + 1 - line.start : 0;
}

// Whether the word at `start` stands where a terminal puts the rest of `line` it cut: at the
// line's start, or where an editor that numbers its lines goes on after the number's column.
bool continuesAt(const icu::UnicodeString& text, Range line, int32_t start) {
  const int32_t indent = start - lineOf(text, start).start;
  if (indent == 0) return true;
  for (int offset = 0; offset >= -kCutReach && line.start >= 0; --offset, line = lineBeside(text, line, -1)) {
    if (numberWidth(text, line) == indent) return true;
  }
  return false;
}

}  // namespace

void checkOrdinaryNames(std::string_view fileName, std::string_view contents) {
  parsedOrdinaryNames(fileName, contents);
}

bool hasMadePasswordShape(const icu::UnicodeString& text, Range w) {
  int32_t end = w.end;
  // One symbol may close it ("Kilimanjaro83!").
  if (end > w.start && kPasswordSymbols.find(text.charAt(end - 1)) != std::u16string_view::npos) --end;
  // The digits end it, or begin it ("4417Brackenhill"): the same shape turned round.
  int32_t digitsStart = end;
  while (digitsStart > w.start && isDigit(text.charAt(digitsStart - 1))) --digitsStart;
  const bool digitsFirst = digitsStart == end;
  int32_t lettersStart = w.start, lettersEnd = digitsStart;
  if (digitsFirst) {
    digitsStart = w.start;
    lettersStart = w.start;
    while (lettersStart < end && isDigit(text.charAt(lettersStart))) ++lettersStart;
    lettersEnd = end;
  }
  const int32_t digits = digitsFirst ? lettersStart - w.start : end - digitsStart;
  if (digits < kMadeDigitsLeast || digits > kMadeDigitsMost) return false;
  // Two digits after an "=" glued to what stands before are a character a mail header encodes
  // ("=?utf-8?q?XQuartz:=20Another=20fix"), not a number.
  if (digitsFirst && digits == 2 && w.start >= 2 && text.charAt(w.start - 1) == u'=' && !isBlank(text.charAt(w.start - 2))) {
    return false;
  }
  // A hyphen, a dot or an underscore joins the words of names of packages, files, hosts and code
  // as well as a password's; a password's symbol joins a password's words alone.
  bool plain = false, dotted = false, small = false, symbol = end < w.end;
  const auto join = [&](char16_t c) {
    if (c == u'.' || c == u'_') dotted = true;
    (c == u'-' || c == u'.' || c == u'_' ? plain : symbol) = true;
  };
  if (digitsFirst) {
    if (lettersStart < lettersEnd && isWordJoiner(text.charAt(lettersStart))) join(text.charAt(lettersStart++));
  } else {
    if (lettersEnd > lettersStart && isWordJoiner(text.charAt(lettersEnd - 1))) join(text.charAt(--lettersEnd));
    // A number after "#" is a numbered thing's ("mutter#2872", "issue#4821"), which the rule for
    // words shaped like a password weighs.
    if (lettersEnd < digitsStart && text.charAt(lettersEnd) == u'#') return false;
  }
  // Words of letters, one joiner between two of them. A word in capitals is a code ("NAS-2290"),
  // one with a capital inside a name in code ("XftDrawString16"); words in small letters joined
  // by a hyphen, a dot or an underscore name a package, a file, a host or a branch
  // ("llvm-toolchain-14", "snake_case_22"), where a password's words are capitalised
  // ("Marigold-Lane-66", "Sunday.Harbor.61").
  int32_t letters = 0, words = 0, firstWord = 0, lastWord = 0;
  for (int32_t i = lettersStart; i < lettersEnd;) {
    if (i > lettersStart) {
      if (!isWordJoiner(text.charAt(i))) return false;
      join(text.charAt(i));
      ++i;
    }
    const int32_t start = i;
    while (i < lettersEnd && u_isalpha(text.charAt(i))) {
      if (i > start && u_isupper(text.charAt(i))) return false;
      ++i;
    }
    if (i == start) return false;
    small = small || !u_isupper(text.charAt(start));
    letters += i - start;
    if (words == 0) firstWord = i - start;
    lastWord = i - start;
    ++words;
  }
  // Words in small letters alone are how programs, libraries, functions and people's handles are
  // named ("libraw1394", "drand48", "bradh352"); people make a password with a capital, or join
  // its words by a password's symbol ("lupine!fjord48").
  if (small && (plain || !symbol)) return false;
  // One capital beside the digits is a model's code ("Cortex-A53", "Mali-G52").
  if ((digitsFirst ? firstWord : lastWord) == 1) return false;
  // One word and a number joined by a dot or an underscore is a file's or a version's
  // ("Invoice_2024", "Release.2291"); a password joins two words or three so.
  if (dotted && words < 2) return false;
  return words > 0 && words <= kMadeWordsMost && letters >= kMadeLettersLeast;
}

bool isKnownOrdinary(const icu::UnicodeString& text, Range w) {
  const OrdinaryNames& names = ordinaryNames();
  if (names.names.count(foldedWord(text, w)) > 0) return true;
  // Each run of letters a stem, followed by its number or joined by a hyphen to the next.
  bool any = false;
  for (int32_t i = w.start; i < w.end;) {
    const char16_t c = text.charAt(i);
    if (isDigit(c) || c == u'-' || c == u'.' || c == u'_') {
      ++i;
      continue;
    }
    if (!u_isalpha(c)) return false;
    const int32_t start = i;
    while (i < w.end && u_isalpha(text.charAt(i))) ++i;
    if (names.stems.count(foldedWord(text, {start, i})) == 0) return false;
    any = true;
  }
  return any;
}

std::vector<Range> madePasswords(const Tracked& tracked) {
  const icu::UnicodeString& text = tracked.text();
  std::vector<Range> ranges;
  const auto consider = [&](Range piece) {
    piece = coreOf(text, piece);
    if (piece.end <= piece.start) return;
    for (int32_t i = piece.start; i < piece.end; ++i) {
      if (tracked.marked(i)) return;
    }
    if (hasMadePasswordShape(text, piece) && !isKnownOrdinary(text, piece)) ranges.push_back(piece);
  };
  const std::vector<Word> words = wordsOf(text);
  for (const Word& word : words) {
    Range core = coreOf(text, word.range);
    core.start = afterItsLink(text, core);
    if (core.end <= core.start || namesAPlace(text, core)) continue;
    int32_t start = core.start;
    for (int32_t i = core.start; i <= core.end; ++i) {
      if (i < core.end && kPieceBreaks.find(text.charAt(i)) == std::u16string_view::npos) continue;
      if (i > start) consider({start, i});
      start = i + 1;
    }
  }
  // A word the screen wrapped: the last word of a line and the first of the next, when the line
  // is as long as the lines beside it (a terminal cuts at its width, where prose ends a line at a
  // word) and ends inside a word: between letters where the next line goes on in small letters,
  // between digits, between letters and digits, or beside a joiner. Both halves go.
  for (size_t i = 0; i + 1 < words.size(); ++i) {
    Range head = coreOf(text, words[i].range);
    Range rest = coreOf(text, words[i + 1].range);
    const int32_t cut = words[i].range.end;
    // A dot before the cut joins the words of the shape as well as it ends a sentence
    // ("Sunday.Harbor." / "61"): the two halves together say which.
    if (head.end + 1 == cut && text.charAt(head.end) == u'.') ++head.end;
    if (words[i + 1].line != words[i].line + 1 || cut >= text.length() || text.charAt(cut) != u'\n' ||
        rest.start != words[i + 1].range.start || rest.end <= rest.start || namesAPlace(text, rest)) {
      continue;
    }
    // Only the pieces that meet at the cut ("app:Sandwo" / "rt9904").
    for (int32_t at = head.end; at > head.start; --at) {
      if (kPieceBreaks.find(text.charAt(at - 1)) == std::u16string_view::npos) continue;
      head.start = at;
      break;
    }
    for (int32_t at = rest.start; at < rest.end; ++at) {
      if (kPieceBreaks.find(text.charAt(at)) == std::u16string_view::npos) continue;
      rest.end = at;
      break;
    }
    const Range line = lineOf(text, words[i].range.start);
    bool marked = false;
    for (int32_t u = rest.start; u < rest.end; ++u) marked = marked || tracked.marked(u);
    if (marked || rest.end <= rest.start || !continuesAt(text, line, rest.start)) continue;
    const char16_t first = text.charAt(rest.start);
    // The rest of a value a label took up to the screen's cut, when it is the end of the shape: a
    // piece of a word in small letters and the digits ("Wrenholl" / "ow31").
    if (tracked.marked(cut - 1)) {
      int32_t letters = 0, digits = 0;
      for (int32_t u = rest.start; u < rest.end; ++u) letters += u_isalpha(text.charAt(u)) ? 1 : 0;
      while (digits < rest.end - rest.start && isDigit(text.charAt(rest.end - 1 - digits))) ++digits;
      if (u_islower(first) && letters < kMadeLettersLeast && digits >= kMadeDigitsLeast &&
          letters + digits == rest.end - rest.start && atItsWidth(text, line, 1)) {
        ranges.push_back(rest);
      }
      continue;
    }
    if (head.end != cut || head.end <= head.start || namesAPlace(text, head)) continue;
    for (int32_t u = head.start; u < head.end; ++u) marked = marked || tracked.marked(u);
    if (marked) continue;
    const char16_t last = text.charAt(head.end - 1);
    // Inside a run of letters or of digits the cut is plain; between letters and digits or beside a
    // joiner a line of prose ends too ("Ludovic Rousseau" / "11 September"), so the line must be
    // the widest of those around it.
    const bool insideARun = (u_isalpha(last) && u_islower(first)) || (isDigit(last) && isDigit(first));
    // (Digits at a line's end and a word after them are a time and a sentence more often than a
    // password's halves: "at 10:00" / "Wrote the budget".)
    const bool betweenParts = (u_isalpha(last) && isDigit(first)) || (isWordJoiner(last) && u_isalnum(first)) ||
                              (u_isalpha(last) && isWordJoiner(first));
    if (!(insideARun && atItsWidth(text, line, 1)) && !(betweenParts && atItsWidth(text, line, kCutReach))) continue;
    icu::UnicodeString whole(text, head.start, head.end - head.start);
    whole.append(text, rest.start, rest.end - rest.start);
    const Range all{0, whole.length()};
    if (!hasMadePasswordShape(whole, all) || isKnownOrdinary(whole, all)) continue;
    ranges.push_back(head);
    ranges.push_back(rest);
  }
  return joined(std::move(ranges));
}

}  // namespace orlume::redaction
