#include "OrlumeCore/Knowledge/PersonAgreement.hpp"

#include <gtest/gtest.h>

#include <set>

#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume {
namespace {

class PersonAgreementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db = OrlumeStore::openWriter(dir / "orlume.sqlite", std::nullopt);
    db->write([](DatabaseConnection& c) {
      int64_t id = 1;
      for (const auto& [kind, nameNorm] : std::vector<std::pair<std::string, std::string>>{
               {"person", "helga sorensen"},
               {"person", "beatriz almagro"},
               {"person", "beatriz kovacs"},
               {"person", "ravi shankar"},
               {"person", "ravi sharma"},
               {"person", "hanna"},
               {"person", "will parker"},
               {"organization", "helga"},
               {"person", "gone person"}}) {
        c.execute(
            "INSERT INTO entity (id, kind, name, name_norm, first_seen_wallclock, last_seen_wallclock, tz_offset, "
            "mention_count) VALUES (?, ?, ?, ?, 1, 1, 0, 1)",
            id++, kind, nameNorm, nameNorm);
      }
      c.execute("UPDATE entity SET deleted_at = 5 WHERE name_norm = 'gone person'");
    });
  }

  std::set<std::string> named(const std::string& text) {
    return db->read([&](DatabaseConnection& c) {
      std::set<std::string> names;
      const auto ignored = [](std::string_view word) { return word == "and" || word == "the"; };
      for (const AgreeingPerson& person : personsNamedIn(c, text, ignored)) names.insert(person.nameNorm);
      return names;
    });
  }

  testing::TemporaryDirectory dir;
  std::shared_ptr<DatabasePool> db;
};

TEST_F(PersonAgreementTest, AFreeTextNamesThePeopleItsWordsAgreeWith) {
  using Names = std::set<std::string>;
  const struct {
    const char* text;
    Names people;
  } cases[] = {
      {"What did Helga decide?", {"helga sorensen"}},  // the organisation "helga" is no person
      {"notes from H. Sorensen", {"helga sorensen"}},
      {"HELGA  SORENSEN'S plan", {"helga sorensen"}},
      {"Beatriz Almagrff wrote", {"beatriz almagro"}},  // a misread family name, not every Beatriz
      {"(Beatriz) Almagro", {"beatriz almagro", "beatriz kovacs"}},  // the bracket ends the run
      {"ask Ravi Shankar", {"ravi shankar"}},           // the full name, not every Ravi
      {"ask Ravi, Shankar knows", {"ravi shankar", "ravi sharma"}},
      {"Helga Sorensen and Hanna Smith", {"helga sorensen", "hanna"}},
      {"What will Helga do?", {"helga sorensen"}},  // a lone word written small is no name
      {"what will helga do", {"helga sorensen", "will parker"}},  // unless nothing is capitalised
      {"ask will parker", {"will parker"}},
      {"the Sorensen file", {}},  // a family name alone names nobody
      {"gone person", {}},        // deleted
      {"ha h.", {}},              // too short to name anyone alone
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(named(c.text), c.people) << c.text;
}

TEST_F(PersonAgreementTest, AgreeingPersonsIncludeTheExactNameAndOnlyLiveOnes) {
  const auto agreeing = db->read([](DatabaseConnection& c) { return personsAgreeingWith(c, "ravi"); });
  EXPECT_EQ(agreeing, (std::vector<AgreeingPerson>{{4, "ravi shankar", 1}, {5, "ravi sharma", 1}}));
  EXPECT_TRUE(db->read([](DatabaseConnection& c) { return personsAgreeingWith(c, "gone person"); }).empty());
  EXPECT_TRUE(db->read([](DatabaseConnection& c) { return personsAgreeingWith(c, ""); }).empty());
}

}  // namespace
}  // namespace orlume
