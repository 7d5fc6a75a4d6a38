#include "OrlumeCore/Search/Redaction/PasswordShapes.hpp"

#include <unicode/uchar.h>

#include <string>
#include <unordered_set>

#include "OrlumeCore/Search/Redaction/MadePasswords.hpp"
#include "OrlumeCore/Search/Redaction/RandomMaterial.hpp"
#include "OrlumeCore/Search/Redaction/RedactionTables.hpp"

namespace orlume::redaction {

// A plain number of digits alone.
int32_t digitsOnly(const icu::UnicodeString& text, Range r) {
  if (r.end <= r.start) return 0;
  for (int32_t i = r.start; i < r.end; ++i) {
    if (!isDigit(text.charAt(i))) return 0;
  }
  return r.end - r.start;
}



// A symbol inside a word, or a "!" after it; one before it marks a tag or a variable ("#x1",
// "$HOME2"), one after it a reference in code ("int64_t&").
bool hasPasswordSymbol(const icu::UnicodeString& text, Range r) {
  if (r.end - r.start < 2) return false;
  const auto isSymbol = [&](int32_t i) { return kPasswordSymbols.find(text.charAt(i)) != std::u16string_view::npos; };
  if (isSymbol(r.start) || (isSymbol(r.end - 1) && text.charAt(r.end - 1) != u'!')) return false;
  for (int32_t i = r.start; i < r.end; ++i) {
    if (isSymbol(i)) return true;
  }
  return false;
}

// Whether a word is a name of something ordinary: a link, a path, a file, a host, an address, a
// version ("a.b"), a setting ("x=1"), or code and arithmetic ("std::vector<int64_t>&",
// "2^(n-1)", "f(x2)").
constexpr std::u16string_view kCodeMarks = u"/\\=()[]{}<>\"";

bool isOrdinaryName(const icu::UnicodeString& text, Range r) {
  for (int32_t i = r.start; i < r.end; ++i) {
    const char16_t c = text.charAt(i);
    if (kCodeMarks.find(c) != std::u16string_view::npos) return true;
    if (c == u':' && i > r.start && i + 1 < r.end) return true;
    if (c == u'.' && i > r.start && i + 1 < r.end && u_isalnum(text.charAt(i - 1)) && u_isalnum(text.charAt(i + 1))) {
      return true;
    }
  }
  return false;
}

// A word shaped like a password wherever it stands: letters joined to digits and a symbol
// ("Saffron#2218", "Juniper2026!"), or a digit between two words inside one ("Alder4Moss",
// "Larch9Pine3"). Ordinary shapes stay: names of files, hosts, paths and versions, hashes (hex),
// codes of capitals and digits (tickets, orders, tracking), a user at a host, a tag ("#x1"), and
// the digits of identifiers in code: a size ("Base64", "Int32") or a short stem ("Utf8", "Ipv4").
constexpr int32_t kPasswordShapeLeast = 8;
constexpr int32_t kPasswordShapeMost = 64;
constexpr int32_t kCodeStem = 3;
constexpr int32_t kCamelHump = 3;
// Runs of letters and of digits, in turn, of a generated password: three digit runs between
// letters.
constexpr int32_t kGeneratedRuns = 6;

bool isSize(const icu::UnicodeString& text, Range digits) {
  int64_t n = 0;
  for (int32_t i = digits.start; i < digits.end && n < 100000; ++i) n = n * 10 + (text.charAt(i) - u'0');
  return n >= 8 && (n & (n - 1)) == 0;
}

bool isUserAtHost(const icu::UnicodeString& text, Range r) {
  const int32_t at = text.indexOf(u'@', r.start, r.end - r.start);
  if (at <= r.start || at + 1 >= r.end) return false;
  for (int32_t i = r.start; i < r.end; ++i) {
    const char16_t c = text.charAt(i);
    if (i != at && !(isLower(c) || isDigit(c) || c == u'.' || c == u'-' || c == u'_' || c == u':')) return false;
  }
  return true;
}

// A numbered thing named by what it is ("issue#4821", "Build#42", "PR#1290"): a ticket's or a
// build's number, shaped as "Saffron#2218" is but said of work, not of a login.
constexpr std::u16string_view kNumberedThings[] = {
    u"issue", u"bug", u"ticket", u"task", u"story", u"incident", u"case", u"request", u"pr", u"mr", u"pull",
    u"build", u"job", u"run", u"pipeline", u"release", u"order", u"invoice", u"item", u"step", u"no", u"nr"};

bool isNumberedThing(const icu::UnicodeString& text, Range w) {
  const int32_t hash = text.indexOf(u'#', w.start, w.end - w.start);
  if (hash <= w.start || hash + 1 >= w.end) return false;
  for (int32_t i = hash + 1; i < w.end; ++i) {
    if (!isDigit(text.charAt(i))) return false;
  }
  icu::UnicodeString name(text, w.start, hash - w.start);
  name.toLower();
  for (const std::u16string_view thing : kNumberedThings) {
    if (name == icu::UnicodeString(thing.data(), static_cast<int32_t>(thing.size()))) return true;
  }
  return false;
}

// The words names in code are made of (Tables/code-words.txt), read once.
bool isCodeWord(const icu::UnicodeString& text, Range letters) {
  static const std::unordered_set<std::u16string> words = [] {
    std::unordered_set<std::u16string> all;
    std::string_view rest = *embeddedRedactionTable("code-words.txt");
    while (!rest.empty()) {
      const size_t end = rest.find('\n');
      std::string_view line = rest.substr(0, end);
      rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end + 1);
      while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.remove_suffix(1);
      if (line.empty() || line.front() == '#') continue;
      const icu::UnicodeString word = icu::UnicodeString::fromUTF8(icu::StringPiece(line.data(), static_cast<int32_t>(line.size())));
      all.emplace(word.getBuffer(), static_cast<size_t>(word.length()));
    }
    return all;
  }();
  if (letters.end - letters.start < 2) return false;
  return words.count(foldedWord(text, letters)) > 0;
}

bool isPasswordShaped(const icu::UnicodeString& text, Range w) {
  const int32_t length = w.end - w.start;
  if (length < kPasswordShapeLeast || length > kPasswordShapeMost || isOrdinaryName(text, w)) return false;
  int32_t letters = 0, digits = 0, symbols = 0, lowers = 0, others = 0;
  bool hex = true;
  for (int32_t i = w.start; i < w.end; ++i) {
    const char16_t c = text.charAt(i);
    if (u_isalpha(c)) {
      ++letters;
      lowers += u_islower(c) ? 1 : 0;
      hex = hex && ((c >= u'a' && c <= u'f') || (c >= u'A' && c <= u'F'));
    } else if (isDigit(c)) {
      ++digits;
    } else if (kPasswordSymbols.find(c) != std::u16string_view::npos) {
      ++symbols;
    } else {
      ++others;
    }
  }
  // A number in code written in hex ("0x00FF00FFull") is none either.
  const bool hexLiteral = text.charAt(w.start) == u'0' && (text.charAt(w.start + 1) == u'x' || text.charAt(w.start + 1) == u'X');
  if (digits == 0 || letters < 3 || hex || hexLiteral) return false;
  if (symbols > 0) return hasPasswordSymbol(text, w) && !isUserAtHost(text, w) && !isNumberedThing(text, w);
  if (others > 0 || lowers == 0) return false;
  // A generator's password alternates letters and digits again and again inside one word
  // ("Kw8Rt3Lz6Qv1", "hq3vz8lm2tx7pw"); code names turn from letters to digits once or twice
  // ("Utf8Decoder", "sha256sum", "utf8mb4").
  int32_t runs = 1;
  for (int32_t i = w.start + 1; i < w.end; ++i) runs += isDigit(text.charAt(i)) != isDigit(text.charAt(i - 1));
  if (runs >= kGeneratedRuns) return true;
  // Words joined in camel case with no digit between them are a name in code
  // ("readyForPhase1Capture"); a password's words are parted by its digits.
  // Recognition glues a letter or two of what stands beside a word to it ("MmMarram7grass"):
  // humps of fewer than three letters are no words of a name.
  for (int32_t i = w.start + 1; i < w.end; ++i) {
    if (!u_isupper(text.charAt(i)) || !u_islower(text.charAt(i - 1))) continue;
    int32_t before = i, after = i + 1;
    while (before > w.start && u_isalpha(text.charAt(before - 1))) --before;
    while (after < w.end && u_islower(text.charAt(after))) ++after;
    if (i - before >= kCamelHump && after - i >= kCamelHump) return false;
  }
  // A digit run between two runs of letters, neither the size nor the short stem of code.
  for (int32_t i = w.start; i < w.end;) {
    if (!isDigit(text.charAt(i))) {
      ++i;
      continue;
    }
    const Range run{i, i};
    int32_t end = i;
    while (end < w.end && isDigit(text.charAt(end))) ++end;
    int32_t before = i;
    while (before > w.start && u_isalpha(text.charAt(before - 1))) {
      --before;
      if (u_isupper(text.charAt(before))) break;
    }
    int32_t after = end;
    while (after < w.end && u_isalpha(text.charAt(after))) ++after;
    i = end;
    // A word of names in code on either side makes it a name ("Http2Server", "OAuth2Client").
    int32_t afterHump = end + 1;
    while (afterHump < after && u_islower(text.charAt(afterHump))) ++afterHump;
    if (isCodeWord(text, {before, run.start}) || (after > end && isCodeWord(text, {end, std::min(afterHump, after)}))) {
      continue;
    }
    const int32_t stem = run.start - before;
    if (stem > kCodeStem && after - end >= 2 && !isSize(text, {run.start, end})) return true;
  }
  return false;
}

std::vector<Range> passwordShapedWords(const Tracked& tracked) {
  const icu::UnicodeString& text = tracked.text();
  std::vector<Range> ranges;
  for (const Word& word : wordsOf(text)) {
    const Range core = coreOf(text, word.range);
    if (core.end <= core.start || tracked.marked(core.start) || whollyMarked(tracked, core)) continue;
    bool marked = false;
    for (int32_t i = core.start; i < core.end && !marked; ++i) marked = tracked.marked(i);
    if (marked || !isPasswordShaped(text, core) || isShownCommit(text, core) || isKnownOrdinary(text, core)) continue;
    ranges.push_back(core);
  }
  return ranges;
}

}  // namespace orlume::redaction
