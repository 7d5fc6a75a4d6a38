#include "OrlumeCore/Knowledge/EntityKind.hpp"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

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

}  // namespace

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
