// The five kinds of derived entity and the one rule that turns a surface name into the
// canonical form under which an entity is stored and looked up. Plain values, thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orlume {

// Declaration order is the order of allEntityKinds().
enum class EntityKind { person, organization, place, link, actionItem };

const std::vector<EntityKind>& allEntityKinds();
// "person", "organization", "place", "link", "action_item".
std::string_view toString(EntityKind kind);
// Exact, case-sensitive; nothing for any other text ("actionItem" included).
std::optional<EntityKind> entityKindFromString(std::string_view word);

// The canonical form of a name: split at every Unicode white-space character, empty pieces
// dropped, the rest joined with one space and lower-cased with the locale-independent mapping.
// Punctuation, digits and diacritics stay; no normalisation form is applied. Total.
std::string normalizeEntityName(std::string_view name);

}  // namespace orlume
