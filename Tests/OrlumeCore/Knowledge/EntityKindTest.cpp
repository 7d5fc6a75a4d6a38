#include "OrlumeCore/Knowledge/EntityKind.hpp"

#include <gtest/gtest.h>

#include "OrlumeCore/Knowledge/Entity.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume {
namespace {

TEST(EntityKind, WordsRoundTripInDeclarationOrder) {
  const std::vector<std::string> words{"person", "organization", "place", "link", "action_item"};
  ASSERT_EQ(allEntityKinds().size(), words.size());
  for (size_t i = 0; i < words.size(); ++i) {
    EXPECT_EQ(toString(allEntityKinds()[i]), words[i]);
    EXPECT_EQ(entityKindFromString(words[i]), allEntityKinds()[i]);
  }
  EXPECT_FALSE(entityKindFromString("actionItem"));
  EXPECT_FALSE(entityKindFromString("Person"));
}

TEST(NormalizeEntityName, CollapsesWhiteSpaceAndLowerCasesOnly) {
  const struct {
    std::string name;
    std::string expected;
  } cases[] = {
      {"  Nora\tWhitfield\n", "nora whitfield"},
      {"Nora Whitfield", "nora whitfield"},
      {"Nora\u00A0\u2028Whitfield", "nora whitfield"},  // no-break space, line separator
      {"", ""},
      {" \t\n\u3000", ""},
      {"ÉMILE ZOLA", "émile zola"},
      {"Acme Corp.", "acme corp."},  // punctuation stays
      {"O'Brien-Smith 2", "o'brien-smith 2"},
      {"İSTANBUL", "i̇stanbul"},  // root mapping, not Turkish: dotted capital I keeps its dot
  };
  for (const auto& c : cases) EXPECT_EQ(normalizeEntityName(c.name), c.expected) << c.name;
}

// The agreement rule both ways round: the store joins by it and questions and the entity filter
// find people by it.
TEST(PersonNamesAgree, ASlipInALongEnoughFamilyNameAgreesUnderTheSameGivenName) {
  const struct {
    const char* a;
    const char* b;
    bool agree;
  } cases[] = {
      // Recognition slips in the family name.
      {"beatriz almagrff", "beatriz almagro", true},   // two edits, 7 letters
      {"beatriz almagr0", "beatriz almagro", true},    // one substitution
      {"beatriz almgro", "beatriz almagro", true},     // one letter lost
      {"helga sorenson", "helga sorensen", true},
      {"tomas nowah", "tomas nowak", true},            // one edit, 5 letters
      {"anna maria almagrff", "anna m. almagro", true},
      {"beatriz almagr", "beatriz almagrff", true},     // cut at a line edge, as before
      // Not close enough, or not long enough.
      {"tomas nawek", "tomas nowak", false},           // two edits need 7 letters
      {"erik lind", "erik lund", false},               // 4 letters: another family
      {"beatriz almagxyz", "beatriz almagro", false},  // three edits
      {"beatriz almagrffff", "beatriz almagro", false},
      // A slip is only taken on the same given name written out.
      {"beatrix almagrff", "beatriz almagro", false},
      {"b. almagrff", "beatriz almagro", false},
      {"b. almagrff", "b. almagro", false},
      {"anna maria almagrff", "anna marie almagro", false},
      {"beatriz almagrff", "beatriz", true},           // a lone given name, as before
      {"almagrff", "almagro", false},                  // lone words agree only when equal
  };
  for (const auto& c : cases) {
    EXPECT_EQ(personNamesAgree(c.a, c.b), c.agree) << c.a << " / " << c.b;
    EXPECT_EQ(personNamesAgree(c.b, c.a), c.agree) << c.b << " / " << c.a;
  }
}

// One town read by the recogniser in several ways, its "ø" as "o", "e", "@" or "a@", is one
// place; so are names that differ only in their diacritics. Places whose names differ inside a
// word, or by more than a slip at the end, are others.
TEST(PlaceNamesAgree, ReadingsOfOnePlaceAgreeAndOtherPlacesDoNot) {
  const struct {
    const char* a;
    const char* b;
    bool agree;
  } cases[] = {
      {"tromsø", "tromso", true},
      {"tromsø", "tromse", true},
      {"tromsø", "troms@", true},
      {"tromsø", "tromsa@", true},
      {"tromsa@", "tromse", true},
      {"troms@", "tromso", true},
      {"zürich", "zurich", true},
      {"são paulo", "sao paulo", true},
      {"rio de janeiro", "rio de janeir", true},
      {"łódź", "lodz", true},
      {"malmö", "malmo", true},
      {"milano", "milan", true},
      {"gießen", "giessen", true},
      // Other places.
      {"boston", "bolton", false},       // a slip inside the word
      {"malta", "yalta", false},
      {"colombo", "colombia", false},    // three letters apart at the end
      {"kingston", "kingstown", false},
      {"bergen", "bergamo", false},
      {"rome", "roma", false},           // too short to tell a slip from another name
      {"new york", "york", false},
      {"new york", "new yorkshire", false},
      {"north bay", "south bay", false},
      {"lake tromsø", "tromsø", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(placeNamesAgree(c.a, c.b), c.agree) << c.a << " / " << c.b;
    EXPECT_EQ(placeNamesAgree(c.b, c.a), c.agree) << c.b << " / " << c.a;
  }
}

TEST(EntityRecords, InsertLeavesAbsentFieldsToTheDatabaseAndReadsBack) {
  testing::TemporaryDirectory dir;
  auto db = OrlumeStore::openWriter(dir / "orlume.sqlite", std::nullopt);
  db->write([](DatabaseConnection& c) {
    Entity entity{std::nullopt, "person", "Nora", "nora", 10, 20, 3600, 1, std::nullopt};
    entity.insert(c);
    ASSERT_TRUE(entity.id);
    EXPECT_EQ(Entity::fetchOne(c, *entity.id), entity);
    EXPECT_EQ(c.scalar<int64_t>("SELECT count(*) FROM entity WHERE deleted_at IS NULL"), 1);

    c.execute("INSERT INTO moment (id, captured_monotonic, captured_wallclock, tz_offset) VALUES (5, 1, 2, 3)");
    EntityMention mention{std::nullopt, *entity.id, "ocr_observation", 5, 1, 2, 3, 4, std::nullopt, std::nullopt};
    mention.insert(c);
    ASSERT_TRUE(mention.id);
    const auto back = EntityMention::fetchOne(c, *mention.id);
    EXPECT_EQ(back, mention);
    EXPECT_FALSE(back->charLen);
  });
}

}  // namespace
}  // namespace orlume
