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

// A name as spelt: split at every Unicode white-space character, empty pieces dropped, the rest
// joined with one space; letter case and everything else stay. Total.
std::string spacedEntityName(std::string_view name);

// The canonical form of a name: its spaced form lower-cased with the locale-independent mapping.
// Punctuation, digits and diacritics stay; no normalisation form is applied. Total.
std::string normalizeEntityName(std::string_view name);

// Whether two canonical person names may be one person seen in two ways: equal; a lone given
// name and a longer name that starts with it ("helga", "helga sorensen"); or names of the same
// number of words whose words agree pairwise, where an initial agrees with any word of its letter
// ("h. sorensen") and the last word may be cut short at a line edge ("helga soren"), at least one
// pair agreeing in full words; or such names whose family name (the last word) differs by a
// recognition slip, when the given names are the same full word: one edit of a family name of 5
// or more letters, two of 7 or more ("beatriz almagrff", "beatriz almagro"). The one rule by
// which the store joins a sighting to a known person and a question or filter finds one. Both
// arguments are normalizeEntityName forms.
bool personNamesAgree(std::string_view a, std::string_view b);
// Whether `fuller` is the same person's name as `shown` (they agree) written more completely:
// word for word as `shown`, with an initial written out ("helga sorensen" for "h. sorensen") or
// a family name the edge of a window cut short seen whole ("beatriz almagro" for "beatriz
// almagr"), and nothing less complete; or a lone given name seen with the rest of the name
// after it ("helga sorensen" for "helga"), as a name cut by a window's edge after its first word
// is seen whole. A misread, or another word count of a name of several words, is no more
// complete. Both arguments are normalizeEntityName forms.
bool isMoreCompletePersonName(std::string_view fuller, std::string_view shown);
// Whether two canonical place names may be one place the recogniser read in two ways: the same
// number of words, all but the last the same once written without diacritics ("sao paulo",
// "são paulo"), and the last either the same so written or read with a slip at its end: what is
// no letter left out ("troms@"), the two share their first 5 letters or more and differ after
// them by 2 letters at most in all ("tromsø", "tromso", "tromse", "tromsa@", "troms@"; "milan",
// "milano"). A slip inside a word is another place ("boston", "bolton"). Both arguments are
// normalizeEntityName forms.
bool placeNamesAgree(std::string_view a, std::string_view b);
// The first character of a canonical name as UTF-8 (empty for an empty name): every name that
// agrees with it starts with the same one.
std::string firstCharacter(std::string_view nameNorm);

}  // namespace orlume
