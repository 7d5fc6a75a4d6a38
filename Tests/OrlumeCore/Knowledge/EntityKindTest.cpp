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
