#include "OrlumeCore/Knowledge/PersonAgreement.hpp"

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <optional>
#include <set>
#include <utility>

#include "OrlumeCore/Common/Graphemes.hpp"
#include "OrlumeCore/Knowledge/EntityKind.hpp"
#include "OrlumeCore/Knowledge/Lexicon.hpp"

namespace orlume {

namespace {

constexpr size_t kLongestRun = 3;
constexpr int64_t kLoneWordCharacters = 3;

struct Word {
  std::string text;            // lower-case
  bool endsRun = false;        // no name goes on past it
  bool isCapitalised = false;  // as written
};

UChar32 lastCodePoint(std::string_view text, size_t& start) {
  auto end = static_cast<int32_t>(text.size());
  UChar32 c;
  U8_PREV(text.data(), 0, end, c);
  start = static_cast<size_t>(end);
  return c;
}

UChar32 firstCodePoint(std::string_view text, size_t& length) {
  int32_t i = 0;
  UChar32 c;
  U8_NEXT(text.data(), i, static_cast<int32_t>(text.size()), c);
  length = static_cast<size_t>(i);
  return c;
}

bool isOneLetter(std::string_view text) {
  if (text.empty()) return false;
  size_t length = 0;
  const UChar32 c = firstCodePoint(text, length);
  return length == text.size() && u_isalpha(c);
}

// The words of a text, lower-cased as canonical names are, with the punctuation around them
// taken off: an initial keeps its full stop, a possessive loses its "'s", and whatever
// punctuation went ends the run there.
std::vector<Word> wordsOf(std::string_view text) {
  std::vector<std::string_view> pieces;
  for (int32_t i = 0, start = 0, size = static_cast<int32_t>(text.size()); start < size;) {
    const int32_t at = i;
    UChar32 c = U_SENTINEL;
    if (i < size) U8_NEXT(text.data(), i, size, c);
    if (at < size && !u_isUWhiteSpace(c)) continue;
    if (at > start) pieces.push_back(text.substr(static_cast<size_t>(start), static_cast<size_t>(at - start)));
    start = i;
  }
  std::vector<Word> words;
  for (const std::string_view raw : pieces) {
    const std::string lowered = normalizeEntityName(raw);
    std::string_view piece = lowered;
    bool opensRun = false;
    for (size_t length = 0; !piece.empty() && !u_isalnum(firstCodePoint(piece, length));) {
      piece.remove_prefix(length);
      opensRun = true;
    }
    bool endsRun = false;
    for (const std::string_view possessive : {std::string_view("'s"), std::string_view("\u2019s")}) {
      if (piece.size() > possessive.size() && piece.ends_with(possessive)) {
        piece.remove_suffix(possessive.size());
        endsRun = true;
      }
    }
    std::string_view kept = piece;
    for (size_t start = 0; !kept.empty() && !u_isalnum(lastCodePoint(kept, start));) kept = kept.substr(0, start);
    if (kept.size() < piece.size()) {
      const bool initial = piece.substr(kept.size()) == "." && isOneLetter(kept);
      if (initial) kept = piece.substr(0, kept.size() + 1);
      endsRun = endsRun || !initial;
    }
    if (opensRun && !words.empty()) words.back().endsRun = true;
    if (kept.empty()) {
      if (!words.empty()) words.back().endsRun = true;
      continue;
    }
    std::string_view letters = raw;
    size_t length = 0;
    while (!letters.empty() && !u_isalnum(firstCodePoint(letters, length))) letters.remove_prefix(length);
    const bool capitalised = !letters.empty() && u_isupper(firstCodePoint(letters, length));
    words.push_back(Word{std::string(kept), endsRun, capitalised});
  }
  return words;
}

// A misread word of a name is told from another name only from this many letters on.
constexpr size_t kLeastMisreadWord = 3;

std::vector<UChar32> pointsOf(std::string_view word) {
  std::vector<UChar32> points;
  for (int32_t i = 0, size = static_cast<int32_t>(word.size()); i < size;) {
    UChar32 c;
    U8_NEXT(word.data(), i, size, c);
    points.push_back(c);
  }
  return points;
}

struct MisreadLetters {
  std::set<std::pair<UChar32, UChar32>> pairs;  // both ways
  std::set<UChar32> thin;
  // Letters read as one, or one read as several ("rn" for "m"): both ways.
  std::set<std::pair<std::vector<UChar32>, std::vector<UChar32>>> groups;

  MisreadLetters() {
    for (const std::string& entry : lexiconEntries("misread-letters.txt")) {
      std::vector<std::vector<UChar32>> pieces(1);
      for (const UChar32 c : pointsOf(entry)) {
        if (!u_isUWhiteSpace(c)) pieces.back().push_back(u_tolower(c));
        else if (!pieces.back().empty()) pieces.emplace_back();
      }
      if (pieces.back().empty()) pieces.pop_back();
      if (pieces.size() == 1 && pieces[0].size() == 1) thin.insert(pieces[0][0]);
      if (pieces.size() != 2 || pieces[0] == pieces[1]) continue;
      if (pieces[0].size() == 1 && pieces[1].size() == 1) {
        pairs.insert({pieces[0][0], pieces[1][0]});
        pairs.insert({pieces[1][0], pieces[0][0]});
      } else {
        groups.insert({pieces[0], pieces[1]});
        groups.insert({pieces[1], pieces[0]});
      }
    }
  }
};

const MisreadLetters& misreadLetters() {
  static const MisreadLetters instance;
  return instance;
}

// The words of a canonical name, which has one space between words and none around them.
std::vector<std::string_view> spacedWords(std::string_view name) {
  std::vector<std::string_view> words;
  for (size_t from = 0; from < name.size();) {
    const size_t end = std::min(name.find(' ', from), name.size());
    words.push_back(name.substr(from, end - from));
    from = end + 1;
  }
  return words;
}

// `longer` is `shorter` with one letter put in: a thin one, recognition's slip, or another.
LetterSlip oneLetterMore(const std::vector<UChar32>& longer, const std::vector<UChar32>& shorter,
                         const MisreadLetters& letters) {
  size_t at = 0;
  while (at < shorter.size() && longer[at] == shorter[at]) ++at;
  if (!std::equal(shorter.begin() + static_cast<std::ptrdiff_t>(at), shorter.end(),
                  longer.begin() + static_cast<std::ptrdiff_t>(at) + 1)) {
    return LetterSlip::none;
  }
  return letters.thin.contains(longer[at]) ? LetterSlip::confusable : LetterSlip::other;
}

// The one stretch where `a` and `b` differ, the same letters before and after it, is letters
// recognition reads as others of a different count ("rn" for "m", "cl" for "d").
bool lettersReadAsOthers(const std::vector<UChar32>& a, const std::vector<UChar32>& b, const MisreadLetters& letters) {
  if (a.size() == b.size()) return false;
  const auto before = std::mismatch(a.begin(), a.end(), b.begin(), b.end()).first - a.begin();
  // The same letters at the end, within what is left of the shorter word.
  const auto room = static_cast<std::ptrdiff_t>(std::min(a.size(), b.size())) - before;
  const auto after = std::mismatch(a.rbegin(), a.rbegin() + room, b.rbegin()).first - a.rbegin();
  const auto middle = [&](const std::vector<UChar32>& word) {
    return std::vector<UChar32>(word.begin() + before, word.end() - after);
  };
  return letters.groups.contains({middle(a), middle(b)});
}

}  // namespace

LetterSlip letterSlipBetween(std::string_view read, std::string_view known) {
  const std::vector<UChar32> a = pointsOf(read), b = pointsOf(known);
  const MisreadLetters& letters = misreadLetters();
  if (lettersReadAsOthers(a, b, letters)) return LetterSlip::confusable;
  if (a.size() == b.size()) {
    std::optional<std::pair<UChar32, UChar32>> differing;
    for (size_t i = 0; i < a.size(); ++i) {
      if (a[i] == b[i]) continue;
      if (differing) return LetterSlip::none;
      differing = std::pair{a[i], b[i]};
    }
    if (!differing) return LetterSlip::none;
    return letters.pairs.contains(*differing) ? LetterSlip::confusable : LetterSlip::other;
  }
  if (a.size() + 1 == b.size()) return oneLetterMore(b, a, letters);
  if (b.size() + 1 == a.size()) return oneLetterMore(a, b, letters);
  return LetterSlip::none;
}

std::vector<MisreadPerson> personsOneLetterFrom(DatabaseConnection& c, std::string_view nameNorm) {
  const std::vector<std::string_view> read = spacedWords(nameNorm);
  if (read.size() < 2) return {};
  // Only names of as many words: as many spaces.
  std::vector<MisreadPerson> found;
  Statement& statement = c.cachedStatement(
      "SELECT id, name_norm, mention_count FROM entity\n"
      "WHERE kind = 'person' AND deleted_at IS NULL AND length(name_norm) - length(replace(name_norm, ' ', '')) = ?\n"
      "ORDER BY name_norm");
  Statement::ResetGuard reset{statement};
  statement.bindAll(static_cast<int64_t>(read.size()) - 1);
  while (statement.step()) {
    std::string candidate = statement.get<std::string>(1);
    const std::vector<std::string_view> known = spacedWords(candidate);
    std::optional<size_t> apart;
    bool more = false;
    for (size_t i = 0; i < read.size() && !more; ++i) {
      if (read[i] == known[i]) continue;
      more = apart.has_value();
      apart = i;
    }
    if (more || !apart) continue;
    const std::string_view readWord = read[*apart], knownWord = known[*apart];
    if (pointsOf(readWord).size() < kLeastMisreadWord || pointsOf(knownWord).size() < kLeastMisreadWord) continue;
    const LetterSlip slip = letterSlipBetween(readWord, knownWord);
    if (slip == LetterSlip::none) continue;
    MisreadPerson person{{statement.get<int64_t>(0), std::string(), statement.get<int64_t>(2)},
                         std::string(knownWord), std::string(readWord), slip};
    person.person.nameNorm = std::move(candidate);
    found.push_back(std::move(person));
  }
  return found;
}

std::vector<AgreeingPerson> entitiesAgreeingWith(DatabaseConnection& c, std::string_view kind,
                                                 std::string_view nameNorm,
                                                 bool (*agree)(std::string_view, std::string_view)) {
  // Every agreeing name starts with the same character: one range of the (kind, name_norm) index.
  const std::string low = firstCharacter(nameNorm);
  if (low.empty()) return {};
  std::string high = low;
  high.back() = static_cast<char>(static_cast<unsigned char>(high.back()) + 1);  // never 0xFF in UTF-8
  std::vector<AgreeingPerson> found;
  Statement& statement = c.cachedStatement(
      "SELECT id, name_norm, mention_count FROM entity\n"
      "WHERE kind = ? AND name_norm >= ? AND name_norm < ? AND deleted_at IS NULL\n"
      "ORDER BY name_norm");
  Statement::ResetGuard reset{statement};
  statement.bindAll(std::string(kind), low, high);
  while (statement.step()) {
    std::string candidate = statement.get<std::string>(1);
    if (agree(nameNorm, candidate)) {
      found.push_back({statement.get<int64_t>(0), std::move(candidate), statement.get<int64_t>(2)});
    }
  }
  return found;
}

std::vector<AgreeingPerson> personsAgreeingWith(DatabaseConnection& c, std::string_view nameNorm) {
  return entitiesAgreeingWith(c, "person", nameNorm, personNamesAgree);
}

std::vector<AgreeingPerson> personsNamedIn(DatabaseConnection& c, std::string_view text,
                                           const std::function<bool(std::string_view)>& isIgnored) {
  const std::vector<Word> words = wordsOf(text);
  const auto ignored = [&](const std::string& word) { return isIgnored && isIgnored(word); };
  // Where capitals are written at all, a lone word must carry one to be a name: "what will
  // happen" asks about nobody called Will.
  const bool writesCapitals = std::any_of(words.begin(), words.end(), [](const Word& w) { return w.isCapitalised; });
  std::vector<AgreeingPerson> named;
  for (size_t at = 0; at < words.size();) {
    size_t taken = 1;
    for (size_t length = std::min(kLongestRun, words.size() - at); length >= 1; --length) {
      bool usable = true;
      std::string run;
      for (size_t i = at; i < at + length && usable; ++i) {
        usable = !ignored(words[i].text) && (i + 1 == at + length || !words[i].endsRun);
        run += (run.empty() ? "" : " ") + words[i].text;
      }
      if (!usable) continue;
      if (length == 1 && (graphemeCount(run) < kLoneWordCharacters || (writesCapitals && !words[at].isCapitalised))) {
        continue;
      }
      const std::vector<AgreeingPerson> people = personsAgreeingWith(c, run);
      if (people.empty()) continue;
      for (const AgreeingPerson& person : people) {
        if (std::find(named.begin(), named.end(), person) == named.end()) named.push_back(person);
      }
      taken = length;
      break;
    }
    at += taken;
  }
  return named;
}

}  // namespace orlume
