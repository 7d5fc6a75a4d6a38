#include "OrlumeCore/Knowledge/EntityKind.hpp"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>

#include "OrlumeCore/Common/EnumWords.hpp"

namespace orlume {

namespace {

constexpr size_t kSlipMinimumLetters = 5;
constexpr size_t kTwoSlipsMinimumLetters = 7;
// A place's last word read with a slip at its end still shares this many letters with the
// name, and differs after them by this many at most, counted in both.
constexpr size_t kPlaceSharedLetters = 5;
constexpr size_t kPlaceSlipLetters = 2;

constexpr EnumWordTable<EntityKind, 5> kKindWords{{
    {EntityKind::person, "person"},
    {EntityKind::organization, "organization"},
    {EntityKind::place, "place"},
    {EntityKind::link, "link"},
    {EntityKind::actionItem, "action_item"},
}};

std::vector<std::string_view> words(std::string_view name) {
  std::vector<std::string_view> pieces;
  while (!name.empty()) {
    const size_t space = name.find(' ');
    if (space != 0) pieces.push_back(name.substr(0, space));
    if (space == std::string_view::npos) break;
    name.remove_prefix(space + 1);
  }
  return pieces;
}

// Code points of a word, and its first one.
int32_t length(std::string_view word) {
  int32_t count = 0;
  for (int32_t i = 0; i < static_cast<int32_t>(word.size()); ++count) {
    UChar32 c;
    U8_NEXT(word.data(), i, static_cast<int32_t>(word.size()), c);
  }
  return count;
}

UChar32 first(std::string_view word) {
  if (word.empty()) return U_SENTINEL;
  int32_t i = 0;
  UChar32 c;
  U8_NEXT(word.data(), i, static_cast<int32_t>(word.size()), c);
  return c;
}

// "h" or "h.": one letter, with or without its full stop.
bool isInitial(std::string_view word) {
  if (!word.empty() && word.back() == '.') word.remove_suffix(1);
  return length(word) == 1 && u_isalpha(first(word));
}

std::vector<UChar32> codePoints(std::string_view word) {
  std::vector<UChar32> points;
  for (int32_t i = 0; i < static_cast<int32_t>(word.size());) {
    UChar32 c;
    U8_NEXT(word.data(), i, static_cast<int32_t>(word.size()), c);
    points.push_back(c);
  }
  return points;
}

// Insertions, deletions and substitutions of code points that turn one word into the other.
size_t editDistance(const std::vector<UChar32>& a, const std::vector<UChar32>& b) {
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t above = row[j];
      row[j] = std::min({above + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = above;
    }
  }
  return row[b.size()];
}

// A family name read with a recognition slip ("almagrff", "almagr0" for "almagro"): one edit
// when the shorter form has 5 letters or more, two from 7. Shorter names stay apart, since one
// letter there already tells two families apart ("berg", "borg").
bool slipApart(std::string_view a, std::string_view b) {
  const std::vector<UChar32> pointsA = codePoints(a), pointsB = codePoints(b);
  const size_t shorter = std::min(pointsA.size(), pointsB.size());
  if (shorter < kSlipMinimumLetters) return false;
  const size_t allowed = shorter >= kTwoSlipsMinimumLetters ? 2 : 1;
  return editDistance(pointsA, pointsB) <= allowed;
}

enum class Agreement { none, initial, slip, full };

Agreement agree(std::string_view a, std::string_view b, bool isFamilyName) {
  if (a == b) return isInitial(a) ? Agreement::initial : Agreement::full;
  const bool initialA = isInitial(a), initialB = isInitial(b);
  if (initialA || initialB) {
    if (initialA && initialB) return Agreement::none;
    return first(a) == first(b) ? Agreement::initial : Agreement::none;
  }
  if (!isFamilyName) return Agreement::none;
  const std::string_view shorter = a.size() < b.size() ? a : b;
  const std::string_view longer = a.size() < b.size() ? b : a;
  if (length(shorter) >= 2 && longer.starts_with(shorter)) return Agreement::full;
  return slipApart(a, b) ? Agreement::slip : Agreement::none;
}

// A word as written without diacritics: marks taken off the letters they sit on, and the letters
// that carry theirs inside ("ø", "ł") written as the plain letter, as a recogniser that misses
// the mark reads them.
std::vector<UChar32> withoutDiacritics(std::string_view word) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  icu::UnicodeString text = icu::UnicodeString::fromUTF8(icu::StringPiece(word.data(), static_cast<int32_t>(word.size())));
  if (nfd && U_SUCCESS(status)) {
    icu::UnicodeString decomposed = nfd->normalize(text, status);
    if (U_SUCCESS(status)) text = decomposed;
  }
  std::vector<UChar32> plain;
  for (int32_t i = 0; i < text.length();) {
    const UChar32 c = text.char32At(i);
    i += U16_LENGTH(c);
    if (u_charType(c) == U_NON_SPACING_MARK) continue;
    switch (c) {
      case U'ø': plain.push_back(U'o'); break;
      case U'ł': plain.push_back(U'l'); break;
      case U'đ': plain.push_back(U'd'); break;
      case U'ħ': plain.push_back(U'h'); break;
      case U'ı': plain.push_back(U'i'); break;
      case U'æ': plain.insert(plain.end(), {U'a', U'e'}); break;
      case U'œ': plain.insert(plain.end(), {U'o', U'e'}); break;
      case U'ß': plain.insert(plain.end(), {U's', U's'}); break;
      default: plain.push_back(c);
    }
  }
  return plain;
}

// The last words of two places agree: the same without diacritics, or the same up to a slip
// at the end once what is no letter is left out.
bool placeWordsAgree(std::string_view a, std::string_view b) {
  std::vector<UChar32> plainA = withoutDiacritics(a), plainB = withoutDiacritics(b);
  if (plainA == plainB) return true;
  const auto lettersOnly = [](std::vector<UChar32>& word) {
    std::erase_if(word, [](UChar32 c) { return !u_isalpha(c); });
  };
  lettersOnly(plainA);
  lettersOnly(plainB);
  size_t shared = 0;
  while (shared < plainA.size() && shared < plainB.size() && plainA[shared] == plainB[shared]) ++shared;
  return shared >= kPlaceSharedLetters && (plainA.size() - shared) + (plainB.size() - shared) <= kPlaceSlipLetters;
}

}  // namespace

bool placeNamesAgree(std::string_view a, std::string_view b) {
  if (a == b) return true;
  const std::vector<std::string_view> wordsA = words(a), wordsB = words(b);
  if (wordsA.empty() || wordsA.size() != wordsB.size()) return false;
  for (size_t i = 0; i + 1 < wordsA.size(); ++i) {
    if (withoutDiacritics(wordsA[i]) != withoutDiacritics(wordsB[i])) return false;
  }
  return placeWordsAgree(wordsA.back(), wordsB.back());
}

bool personNamesAgree(std::string_view a, std::string_view b) {
  if (a == b) return true;
  const std::vector<std::string_view> wordsA = words(a), wordsB = words(b);
  if (wordsA.empty() || wordsB.empty()) return false;
  if (wordsA.size() == 1 || wordsB.size() == 1) {
    const auto& lone = wordsA.size() == 1 ? wordsA : wordsB;
    const auto& other = wordsA.size() == 1 ? wordsB : wordsA;
    return other.size() > 1 && !isInitial(lone.front()) && lone.front() == other.front();
  }
  if (wordsA.size() != wordsB.size()) return false;
  bool anyFull = false, slipped = false;
  for (size_t i = 0; i < wordsA.size(); ++i) {
    const Agreement agreement = agree(wordsA[i], wordsB[i], i + 1 == wordsA.size());
    if (agreement == Agreement::none) return false;
    anyFull = anyFull || agreement == Agreement::full;
    slipped = slipped || agreement == Agreement::slip;
  }
  // A misread family name is only taken on the word of the given name, never on an initial.
  if (slipped) return wordsA.front() == wordsB.front() && !isInitial(wordsA.front());
  return anyFull;
}

bool isMoreCompletePersonName(std::string_view fuller, std::string_view shown) {
  if (fuller == shown || !personNamesAgree(fuller, shown)) return false;
  const std::vector<std::string_view> wordsF = words(fuller), wordsS = words(shown);
  // They agree: a lone word is the first word of the longer name.
  if (wordsS.size() == 1 && wordsF.size() > 1) return true;
  if (wordsF.size() != wordsS.size()) return false;
  bool longer = false;
  for (size_t i = 0; i < wordsF.size(); ++i) {
    const std::string_view f = wordsF[i], s = wordsS[i];
    if (f == s) continue;
    // An initial written out ("h." to "helga"), or the last word's end the line cut off.
    const bool writtenOut = isInitial(s) && !isInitial(f);
    const bool uncut = i + 1 == wordsF.size() && !isInitial(s) && f.size() > s.size() && f.starts_with(s);
    if (!writtenOut && !uncut) return false;
    longer = true;
  }
  return longer;
}

std::string firstCharacter(std::string_view nameNorm) {
  int32_t i = 0;
  if (nameNorm.empty()) return {};
  UChar32 c;
  U8_NEXT(nameNorm.data(), i, static_cast<int32_t>(nameNorm.size()), c);
  (void)c;
  return std::string(nameNorm.substr(0, static_cast<size_t>(i)));
}

const std::vector<EntityKind>& allEntityKinds() {
  static const std::vector<EntityKind> kinds = allOf(kKindWords);
  return kinds;
}

std::string_view toString(EntityKind kind) { return wordOf(kKindWords, kind); }

std::optional<EntityKind> entityKindFromString(std::string_view word) { return valueOf(kKindWords, word); }

namespace {

icu::UnicodeString spaced(std::string_view name) {
  const icu::UnicodeString text =
      icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
  icu::UnicodeString joined;
  bool pendingSpace = false;
  for (int32_t i = 0; i < text.length();) {
    const UChar32 c = text.char32At(i);
    i += U16_LENGTH(c);
    // White_Space covers spaces, tabs, line and paragraph separators and the no-break spaces.
    if (u_isUWhiteSpace(c)) {
      pendingSpace = !joined.isEmpty();
      continue;
    }
    if (pendingSpace) joined.append(static_cast<UChar>(u' '));
    pendingSpace = false;
    joined.append(c);
  }
  return joined;
}

}  // namespace

std::string spacedEntityName(std::string_view name) {
  std::string result;
  spaced(name).toUTF8String(result);
  return result;
}

std::string normalizeEntityName(std::string_view name) {
  icu::UnicodeString joined = spaced(name);
  // The root locale's full lower-case mapping: the same result under every user locale.
  joined.toLower(icu::Locale::getRoot());
  std::string result;
  joined.toUTF8String(result);
  return result;
}

}  // namespace orlume
