// Which names count as real entities, and the chips of a window read from a small store.
#include "orlume/AppCore/EntityChips.hpp"

#include <gtest/gtest.h>

#include "orlume/AppCore/BrowseTestSupport.hpp"

namespace orlume::app {
namespace {

TEST(EntityChipsTest, LooksRealKeepsCapitalisedNamesAndRejectsNoise) {
  struct Case {
    const char* name;
    bool real;
  };
  const Case cases[] = {
      {"Ada Lovelace", true}, {"  Berlin \n", true}, {"NASA", true},    {"Mayfield", true}, {"Sundar", true},
      {"Émile", true},        {"May", false},        {"Sept", false},   {"Tues", false},    {"Today", false},
      {"Okay", false},        {"MONDAY", false},     {"iPhone", false}, {"3M", false},      {"#Team", false},
      {"A", false},           {"", false},           {"   ", false},    {"東京", false},    {"Éa", true},
  };
  for (const Case& c : cases) EXPECT_EQ(EntityChips::looksReal(c.name), c.real) << '"' << c.name << '"';
}

TEST(EntityChipsTest, LoadCountsLiveMentionsInTheWindowMostFirstAndDropsImplausibleNames) {
  testing::BrowseFixture fixture;
  fixture.entity(1, "person", "Ada", 0);
  fixture.entity(2, "organization", "Acme", 0);
  fixture.entity(3, "place", "Monday", 0);  // a stop word, however often mentioned
  fixture.entity(4, "link", "Example", 0);  // not a kind chips show
  fixture.entity(5, "person", "Gone", 0, 1);
  fixture.entity(6, "person", "Bea", 0);
  for (int i = 0; i < 4; ++i) fixture.mention(3, "ocr_observation", 100 + i, 1000 + i);
  for (int i = 0; i < 3; ++i) fixture.mention(1, "ocr_observation", 200 + i, 1000 + i);
  for (int i = 0; i < 2; ++i) fixture.mention(2, "transcript", 300 + i, 1000 + i);
  fixture.mention(2, "transcript", 310, 1000, 7);    // removed mention
  fixture.mention(2, "transcript", 311, 5000);       // outside the window
  for (int i = 0; i < 5; ++i) fixture.mention(4, "ocr_observation", 400 + i, 1000);
  fixture.mention(5, "ocr_observation", 500, 1000);
  fixture.mention(6, "ocr_observation", 600, 1000);
  auto reader = OrlumeStore::openReader(fixture.databaseURL(), std::nullopt);

  const std::vector<EntityChip> chips = EntityChips::load(*reader, 1000, 2000, 8);
  EXPECT_EQ(chips, (std::vector<EntityChip>{{1, "person", "Ada", 3}, {2, "organization", "Acme", 2}, {6, "person", "Bea", 1}}));
  // Three rows are fetched per chip wanted: with one wanted, "Monday", "Ada" and "Acme" come back.
  EXPECT_EQ(EntityChips::load(*reader, 1000, 2000, 1), (std::vector<EntityChip>{{1, "person", "Ada", 3}}));
}

TEST(EntityChipsTest, AFailedReadGivesNoChips) {
  testing::BrowseFixture fixture;
  fixture.store.exec("DROP TABLE entity_mention");
  auto reader = OrlumeStore::openReader(fixture.databaseURL(), std::nullopt);
  EXPECT_TRUE(EntityChips::load(*reader, 0, 1, 8).empty());
}

}  // namespace
}  // namespace orlume::app
