#include "OrlumeCore/Knowledge/EntityKind.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include "OrlumeCore/Common/EnumWords.hpp"

namespace orlume {

namespace {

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

enum class Agreement { none, initial, full };

Agreement agree(std::string_view a, std::string_view b, bool mayBeCut) {
  if (a == b) return isInitial(a) ? Agreement::initial : Agreement::full;
  const bool initialA = isInitial(a), initialB = isInitial(b);
  if (initialA || initialB) {
    if (initialA && initialB) return Agreement::none;
    return first(a) == first(b) ? Agreement::initial : Agreement::none;
  }
  if (!mayBeCut) return Agreement::none;
  const std::string_view shorter = a.size() < b.size() ? a : b;
  const std::string_view longer = a.size() < b.size() ? b : a;
  return length(shorter) >= 2 && longer.starts_with(shorter) ? Agreement::full : Agreement::none;
}

}  // namespace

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
  bool anyFull = false;
  for (size_t i = 0; i < wordsA.size(); ++i) {
    const Agreement agreement = agree(wordsA[i], wordsB[i], i + 1 == wordsA.size());
    if (agreement == Agreement::none) return false;
    anyFull = anyFull || agreement == Agreement::full;
  }
  return anyFull;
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

std::string normalizeEntityName(std::string_view name) {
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
  // The root locale's full lower-case mapping: the same result under every user locale.
  joined.toLower(icu::Locale::getRoot());
  std::string result;
  joined.toUTF8String(result);
  return result;
}

}  // namespace orlume
