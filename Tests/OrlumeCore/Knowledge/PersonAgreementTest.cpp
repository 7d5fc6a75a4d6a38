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

// Recognition reads a small l for a capital I, a digit for the letter it is shaped like, and
// letters as one ("rn" for "m"): each, at a word's start, middle or end and either way round, is
// a confusable slip; a slip of other letters is another edit; more than one is none.
TEST(LetterSlip, ConfusableLettersDigitsAndLettersReadAsOneAtEachPlaceOfAWord) {
  const struct {
    const char* read;
    const char* known;
    LetterSlip slip;
  } cases[] = {
      {"lngrid", "ingrid", LetterSlip::confusable},    // l for I, at the start
      {"ingrld", "ingrid", LetterSlip::confusable},    // in the middle
      {"solvang", "solvanq", LetterSlip::confusable},  // at the end
      {"ingrid", "lngrid", LetterSlip::confusable},    // the other way
      {"0lsen", "olsen", LetterSlip::confusable},      // a digit for the letter
      {"j0hansen", "johansen", LetterSlip::confusable},
      {"so1berg", "solberg", LetterSlip::confusable},
      {"1ngrid", "ingrid", LetterSlip::confusable},
      {"olsen", "0lsen", LetterSlip::confusable},
      {"rnalin", "malin", LetterSlip::confusable},     // letters read as one: at the start
      {"jarnes", "james", LetterSlip::confusable},     // in the middle
      {"ingricl", "ingrid", LetterSlip::confusable},   // at the end
      {"vvenche", "wenche", LetterSlip::confusable},
      {"james", "jarnes", LetterSlip::confusable},     // the other way
      {"ingrd", "ingrid", LetterSlip::confusable},     // a thin letter lost
      {"kristofer", "kristoffer", LetterSlip::confusable},  // ... of two in a row
      {"kristoffer", "kristofer", LetterSlip::confusable},
      {"hanna", "hannna", LetterSlip::other},
      {"2lsen", "olsen", LetterSlip::other},           // a digit of another shape
      {"ingxid", "ingrid", LetterSlip::other},
      {"jamnes", "james", LetterSlip::other},          // a letter gained that is not thin
      {"jarnxs", "james", LetterSlip::none},           // letters read as one and another slip
      {"rnalim", "malin", LetterSlip::none},
      {"jarrnes", "james", LetterSlip::none},
      {"ingrid", "ingrid", LetterSlip::none},
  };
  for (const auto& c : cases) EXPECT_EQ(letterSlipBetween(c.read, c.known), c.slip) << c.read << " / " << c.known;
}

TEST_F(PersonAgreementTest, AgreeingPersonsIncludeTheExactNameAndOnlyLiveOnes) {
  const auto agreeing = db->read([](DatabaseConnection& c) { return personsAgreeingWith(c, "ravi"); });
  EXPECT_EQ(agreeing, (std::vector<AgreeingPerson>{{4, "ravi shankar", 1}, {5, "ravi sharma", 1}}));
  EXPECT_TRUE(db->read([](DatabaseConnection& c) { return personsAgreeingWith(c, "gone person"); }).empty());
  EXPECT_TRUE(db->read([](DatabaseConnection& c) { return personsAgreeingWith(c, ""); }).empty());
}

}  // namespace
}  // namespace orlume
