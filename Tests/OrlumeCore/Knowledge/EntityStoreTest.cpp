#include "OrlumeCore/Knowledge/EntityStore.hpp"

#include <gtest/gtest.h>

#include <map>
#include <tuple>

#include "OrlumeCore/Knowledge/Entity.hpp"
#include "OrlumeCore/Knowledge/NameTagger.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/FakeClock.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "Support/TextRows.hpp"

namespace orlume {
namespace {

using Source = EntityStore::Source;
constexpr int64_t kSecond = 1'000'000'000;

class EntityStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    db = OrlumeStore::openWriter(dir / "orlume.sqlite", std::nullopt);
    store = std::make_unique<EntityStore>(db, clock.function());
  }

  EntityStore::SourceRow row(const std::string& text, int64_t wallclock) { return {text, 7, wallclock, 3600}; }

  void addScreen(int64_t id, const std::string& text, int64_t wallclock) {
    db->write([&](DatabaseConnection& c) { testing::insertScreenText(c, id, text, wallclock, 3600, 7); });
  }

  std::vector<Entity> entities() {
    return db->read([](DatabaseConnection& c) {
      std::vector<Entity> all;
      c.forEach("SELECT * FROM entity ORDER BY id", [&](Statement& r) { all.push_back(Entity::fromRow(r)); });
      return all;
    });
  }
  std::vector<EntityMention> mentions() {
    return db->read([](DatabaseConnection& c) {
      std::vector<EntityMention> all;
      c.forEach("SELECT * FROM entity_mention ORDER BY id", [&](Statement& r) { all.push_back(EntityMention::fromRow(r)); });
      return all;
    });
  }
  std::optional<int64_t> enrichedAt(const char* table, int64_t id) {
    return db->read([&](DatabaseConnection& c) {
      return c.scalar<std::optional<int64_t>>(std::string("SELECT enriched_at FROM ") + table + " WHERE id = ?", id)
          .value_or(std::nullopt);
    });
  }

  testing::TemporaryDirectory dir;
  testing::FakeClock clock{5'000 * kSecond};
  std::shared_ptr<DatabasePool> db;
  std::unique_ptr<EntityStore> store;
};

TEST(EntityStoreSource, TableNames) {
  EXPECT_EQ(EntityStore::allSources(), (std::vector<Source>{Source::ocr, Source::transcript}));
  EXPECT_EQ(EntityStore::tableName(Source::ocr), "ocr_observation");
  EXPECT_EQ(EntityStore::sourceFromTableName("transcript"), Source::transcript);
  EXPECT_FALSE(EntityStore::sourceFromTableName("ocr"));
}

TEST_F(EntityStoreTest, ListsLiveUnenrichedRowsSmallestFirstAndLoadsThem) {
  addScreen(30, "c", 3);
  addScreen(10, "a", 1);
  addScreen(20, "b", 2);
  addScreen(40, "gone", 4);
  db->write([](DatabaseConnection& c) {
    c.execute("UPDATE ocr_observation SET deleted_at = 1 WHERE id = 40");
    c.execute("UPDATE ocr_observation SET enriched_at = 1 WHERE id = 30");
    testing::insertTranscriptLine(c, 99, "spoken", 9);
  });
  EXPECT_EQ(store->unenriched(Source::ocr, 10), (std::vector<int64_t>{10, 20}));
  EXPECT_EQ(store->unenriched(Source::ocr, 1), (std::vector<int64_t>{10}));
  EXPECT_EQ(store->unenriched(Source::ocr, 10, 10), (std::vector<int64_t>{20}));
  EXPECT_TRUE(store->unenriched(Source::ocr, 0).empty());
  EXPECT_EQ(store->unenriched(Source::transcript, 10), (std::vector<int64_t>{99}));
  EXPECT_EQ(store->loadUnenriched(Source::ocr, 20), (EntityStore::SourceRow{"b", 7, 2, 3600}));
  EXPECT_FALSE(store->loadUnenriched(Source::ocr, 30));  // enriched
  EXPECT_FALSE(store->loadUnenriched(Source::ocr, 40));  // deleted
  EXPECT_FALSE(store->loadUnenriched(Source::ocr, 41));  // missing
}

TEST_F(EntityStoreTest, CommitRecordsEntitiesMentionsCountsAndStampsOnce) {
  addScreen(10, "Nora met Nora at Acme", 100);
  const std::vector<ExtractedEntity> found{
      {EntityKind::person, "Nora", 0, 4},
      {EntityKind::person, " nora ", 9, 4},          // same entity, other offset
      {EntityKind::person, "Nora", 0, 4},            // repeated occurrence: ignored
      {EntityKind::organization, "Nora", 0, 4},      // same name, other kind
      {EntityKind::place, " \n", 17, 2},             // normalises to nothing
  };
  EXPECT_EQ(store->commit(Source::ocr, 10, row("Nora met Nora at Acme", 100), found), 3);
  const auto all = entities();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_EQ(all[0].kind, "person");
  EXPECT_EQ(all[0].name, "Nora");
  EXPECT_EQ(all[0].nameNorm, "nora");
  EXPECT_EQ(all[0].mentionCount, 2);
  EXPECT_EQ(all[0].tzOffset, 3600);
  EXPECT_EQ(all[1].kind, "organization");
  EXPECT_EQ(all[1].mentionCount, 1);
  const auto rows = mentions();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[1], (EntityMention{rows[1].id, *all[0].id, "ocr_observation", 10, 7, 100, 3600, 9, 4, std::nullopt}));
  EXPECT_EQ(enrichedAt("ocr_observation", 10), clock.now());

  // The guard: a second commit of the same row writes nothing.
  EXPECT_EQ(store->commit(Source::ocr, 10, row("x", 100), {{EntityKind::person, "Ingrid", 0, 6}}), 0);
  EXPECT_EQ(entities().size(), 2u);
  EXPECT_TRUE(store->unenriched(Source::ocr, 10).empty());
}

TEST_F(EntityStoreTest, CommitOfARowDeletedSinceLoadingWritesNothing) {
  addScreen(10, "Nora", 100);
  const auto loaded = store->loadUnenriched(Source::ocr, 10);
  ASSERT_TRUE(loaded);
  db->write([](DatabaseConnection& c) { c.execute("UPDATE ocr_observation SET deleted_at = 5 WHERE id = 10"); });
  EXPECT_EQ(store->commit(Source::ocr, 10, *loaded, {{EntityKind::person, "Nora", 0, 4}}), 0);
  EXPECT_TRUE(entities().empty());
  EXPECT_FALSE(enrichedAt("ocr_observation", 10));
}

TEST_F(EntityStoreTest, EmptyListStillStampsTheRow) {
  db->write([](DatabaseConnection& c) { testing::insertTranscriptLine(c, 42, "   ", 100); });
  EXPECT_EQ(store->commit(Source::transcript, 42, row("   ", 100), {}), 0);
  EXPECT_EQ(enrichedAt("transcript", 42), clock.now());
  EXPECT_TRUE(store->unenriched(Source::transcript, 10).empty());
}

TEST_F(EntityStoreTest, LaterSightingsWidenTheSpanAndKeepTheFirstSurfaceForm) {
  addScreen(10, "a", 500);
  addScreen(20, "b", 300);
  addScreen(30, "c", 900);
  store->commit(Source::ocr, 10, row("a", 500), {{EntityKind::place, "New  York", 0, 9}});
  store->commit(Source::ocr, 20, row("b", 300), {{EntityKind::place, "NEW YORK", 0, 8}});
  store->commit(Source::ocr, 30, row("c", 900), {{EntityKind::place, "new york", 0, 8}});
  const auto all = entities();
  ASSERT_EQ(all.size(), 1u);
  EXPECT_EQ(all[0].name, "New  York");
  EXPECT_EQ(all[0].firstSeenWallclock, 300);
  EXPECT_EQ(all[0].lastSeenWallclock, 900);
  EXPECT_EQ(all[0].mentionCount, 3);
}

// One person seen in several ways, one sighting per screen row in the order given: each
// sighting's mention belongs to the entity named in `resolvedTo` (by the most complete form of
// the name seen: an initial written out, a family name cut by a window's edge seen whole).
struct ResolutionCase {
  const char* label;
  std::vector<std::string> sightings;
  std::vector<std::string> resolvedTo;
};

// A failing case is reported by its label, not as the bytes of the struct.
void PrintTo(const ResolutionCase& c, std::ostream* out) { *out << c.label; }

class PersonResolution : public EntityStoreTest, public ::testing::WithParamInterface<ResolutionCase> {};

TEST_P(PersonResolution, ResolvesEachSightingToTheAgreeingPerson) {
  const ResolutionCase& c = GetParam();
  for (size_t i = 0; i < c.sightings.size(); ++i) {
    const int64_t id = 10 + static_cast<int64_t>(i);
    const std::string& name = c.sightings[i];
    addScreen(id, name, 100 + id);
    store->commit(Source::ocr, id, row(name, 100 + id),
                  {{EntityKind::person, name, 0, static_cast<int32_t>(name.size())}});
  }
  std::map<int64_t, std::string> names;
  for (const Entity& entity : entities()) names[*entity.id] = entity.name;
  std::vector<std::string> resolved;
  for (const EntityMention& mention : mentions()) resolved.push_back(names[mention.entityId]);
  EXPECT_EQ(resolved, c.resolvedTo);
}

INSTANTIATE_TEST_SUITE_P(
    NamesOnScreen, PersonResolution,
    ::testing::Values(
        ResolutionCase{"full_name_first",
                       {"Helga Sorensen", "Helga", "H. Sorensen", "HELGA  SORENSEN", "Helga S."},
                       {"Helga Sorensen", "Helga Sorensen", "Helga Sorensen", "Helga Sorensen", "Helga Sorensen"}},
        // A given name seen alone first (the rest of the name cut by a window's edge) is shown
        // whole once it is seen whole, and the initial finds it so; another person of that given
        // name seen in full since is someone else.
        ResolutionCase{"given_name_first",
                       {"Helga", "Helga Sorensen", "H. Sorensen", "Helga"},
                       {"Helga Sorensen", "Helga Sorensen", "Helga Sorensen", "Helga Sorensen"}},
        ResolutionCase{"given_name_first_two_people_seen_in_full",
                       {"Helga", "Helga Sorensen", "Hanna", "Hanna Smith", "H. Sorensen", "H. Berg", "Helga Berg"},
                       {"Helga Sorensen", "Helga Sorensen", "Hanna Smith", "Hanna Smith", "Helga Sorensen",
                        "Helga Berg", "Helga Berg"}},
        // Without the full name there is nothing to tie the initial to the given name.
        ResolutionCase{"initial_after_given_name", {"Helga", "H. Sorensen"}, {"Helga", "H. Sorensen"}},
        // The full name joins the agreeing full name, not the lone given name beside it, and
        // is shown by the initial written out.
        ResolutionCase{"initial_first",
                       {"H. Sorensen", "Helga", "Helga Sorensen", "Helga"},
                       {"Helga Sorensen", "Helga", "Helga Sorensen", "Helga"}},
        ResolutionCase{"cut_at_a_line_edge",
                       {"Marguerite Duval", "Marguerite Du", "Marguerite", "M. Duv"},
                       {"Marguerite Duval", "Marguerite Duval", "Marguerite Duval", "Marguerite Duval"}},
        ResolutionCase{"cut_form_first", {"Marguerite Du", "Marguerite Duval"}, {"Marguerite Duval", "Marguerite Duval"}},
        // Cut by a window's edge first, typed whole later: shown whole, whatever is seen after.
        ResolutionCase{"cut_by_a_window_edge_first",
                       {"Beatriz Almagr", "Beatriz Almagro", "Beatriz Almagr", "B. Almagro", "Beatriz Almagrff",
                        "Beatriz"},
                       {"Beatriz Almagro", "Beatriz Almagro", "Beatriz Almagro", "Beatriz Almagro", "Beatriz Almagro",
                        "Beatriz Almagro"}},
        // Two people share the given name: the lone given name is nobody's in particular.
        ResolutionCase{"ambiguous_given_name",
                       {"Helga Sorensen", "Helga Berg", "Helga", "Helga"},
                       {"Helga Sorensen", "Helga Berg", "Helga", "Helga"}},
        ResolutionCase{"different_people",
                       {"Anna Berg", "Anne Berg", "J. Nowak", "Jan Novak", "H. S.", "Berg"},
                       {"Anna Berg", "Anne Berg", "J. Nowak", "Jan Novak", "H. S.", "Berg"}},
        // An initial that fits two people resolves to neither.
        ResolutionCase{"initial_fitting_two_people",
                       {"Ravi Shankar", "Ravi Sharma", "Ravi S"},
                       {"Ravi Shankar", "Ravi Sharma", "Ravi S"}},
        // Recognition slips in the family name join the person instead of piling up beside it,
        // and so leave the lone given name one person to join.
        ResolutionCase{"misread_family_name",
                       {"Beatriz Almagro", "Beatriz Almagrff", "Beatriz Almagr", "Beatriz", "B. Almagro",
                        "Beatriz Almagr0"},
                       {"Beatriz Almagro", "Beatriz Almagro", "Beatriz Almagro", "Beatriz Almagro", "Beatriz Almagro",
                        "Beatriz Almagro"}},
        // A person is shown by the spelling seen most, a tie by the one seen first; a cut or
        // shortened form, however often seen, never.
        ResolutionCase{"misread_form_first",
                       {"Beatriz Almagrff", "Beatriz Almagro", "Beatriz"},
                       {"Beatriz Almagrff", "Beatriz Almagrff", "Beatriz Almagrff"}},
        ResolutionCase{"misread_form_first_then_read_right_twice",
                       {"Perpetua Lindqvisf", "Perpetua Lindqvist", "Perpetua Lindqvist"},
                       {"Perpetua Lindqvist", "Perpetua Lindqvist", "Perpetua Lindqvist"}},
        ResolutionCase{"misread_later_as_often_as_read_right",
                       {"Perpetua Lindqvist", "Perpetua Lindqvisf", "Perpetua Lindqvisf", "Perpetua Lindqvist"},
                       {"Perpetua Lindqvist", "Perpetua Lindqvist", "Perpetua Lindqvist", "Perpetua Lindqvist"}},
        ResolutionCase{"letter_case_and_spacing_seen_most",
                       {"HELGA SORENSEN", "Helga  Sorensen", "Helga\nSorensen", "Helga Sorensen"},
                       {"Helga Sorensen", "Helga Sorensen", "Helga Sorensen", "Helga Sorensen"}},
        ResolutionCase{"cut_form_seen_most",
                       {"Beatriz Almagr", "Beatriz Almagr", "Beatriz Almagro", "Beatriz Almagr", "B. Almagro"},
                       {"Beatriz Almagro", "Beatriz Almagro", "Beatriz Almagro", "Beatriz Almagro", "Beatriz Almagro"}},
        ResolutionCase{"one_slip_in_a_five_letter_name",
                       {"Tomas Nowak", "Tomas Nowah"},
                       {"Tomas Nowak", "Tomas Nowak"}},
        ResolutionCase{"slips_too_many_or_names_too_short",
                       {"Tomas Nowak", "Tomas Nawek", "Erik Lund", "Erik Lind", "Beatriz Almagro", "Beatriz Almagxyz"},
                       {"Tomas Nowak", "Tomas Nawek", "Erik Lund", "Erik Lind", "Beatriz Almagro", "Beatriz Almagxyz"}},
        ResolutionCase{"slip_under_another_given_name",
                       {"Beatriz Almagro", "Beatrix Almagrff"},
                       {"Beatriz Almagro", "Beatrix Almagrff"}},
        ResolutionCase{"slip_under_an_initial", {"Beatriz Almagro", "B. Almagrff"}, {"Beatriz Almagro", "B. Almagrff"}},
        // "almagri" is one slip from "almagro" and a cut "almagrian": both agree, neither is joined.
        ResolutionCase{"two_people_agree_with_the_slip",
                       {"Beatriz Almagro", "Beatriz Almagrian", "Beatriz Almagri", "Beatriz"},
                       {"Beatriz Almagro", "Beatriz Almagrian", "Beatriz Almagri", "Beatriz"}}),
    [](const ::testing::TestParamInfo<ResolutionCase>& info) { return std::string(info.param.label); });

// Through the name finder, as screens bring them: a person read right 23 times of 25, misread
// the first time and once more, is shown as read right; people who speak in chats are stored with
// every line they spoke.
TEST_F(EntityStoreTest, PeopleOnScreensAreStoredAndShownByTheSpellingSeenMost) {
  const NameTagger tagger;
  int64_t id = 0;
  const auto see = [&](const std::string& text) {
    ++id;
    addScreen(id, text, 100 + id);
    store->commit(Source::ocr, id, row(text, 100 + id), tagger.tag(text));
  };
  see("From: Perpetua Lindqvisf <perpetua@example.org>");
  for (int i = 0; i < 23; ++i) {
    see("From: Perpetua Lindqvist <perpetua@example.org>");
    if (i == 11) see("From: Perpetua Lindqvisf <perpetua@example.org>");
  }
  for (int i = 0; i < 3; ++i) {
    see("[10:4" + std::to_string(i) + "] <Wendeline> is the build green?\n[10:5" + std::to_string(i) +
        "] <Quillon> yes\n<Wendeline> shipping it\n<Quillon> done");
  }
  see("Oskarine Thulberg  10:42 AM\nThe build is green\nBrannoch Velde  10:44 AM\nshipping it");
  see("Oskarine Thulberg\t9:02 AM\nmorning");
  std::map<std::string, int64_t> people;
  for (const Entity& entity : entities()) {
    if (entity.kind == "person") people[entity.name] = entity.mentionCount;
  }
  EXPECT_EQ(people, (std::map<std::string, int64_t>{{"Perpetua Lindqvist", 25},
                                                     {"Wendeline", 6},
                                                     {"Quillon", 6},
                                                     {"Oskarine Thulberg", 2},
                                                     {"Brannoch Velde", 1}}));
}

// A town's name read by the recogniser in five ways over a day's screens is one place, shown by
// the spelling seen most even where a misreading came first; a place whose name differs inside
// the word stays apart, and readings stored apart earlier are joined to the most mentioned.
TEST_F(EntityStoreTest, ReadingsOfOnePlaceAreOnePlaceShownByTheSpellingSeenMost) {
  const NameTagger tagger;
  int64_t id = 0;
  const auto see = [&](const std::string& text) {
    ++id;
    addScreen(id, text, 100 + id);
    store->commit(Source::ocr, id, row(text, 100 + id), tagger.tag(text));
  };
  see("Weather in Troms@ today");
  see("Hotels in Tromsa@ are full");
  for (int i = 0; i < 6; ++i) see("Weather in Tromsø today");
  see("Hotels in Tromse");
  see("Hotels in Tromso");
  see("Hotels in Boston");
  see("Hotels in Bolton");
  std::map<std::string, int64_t> places;
  for (const Entity& entity : entities()) {
    if (entity.kind == "place") places[entity.name] = entity.mentionCount;
  }
  EXPECT_EQ(places, (std::map<std::string, int64_t>{{"Tromsø", 10}, {"Boston", 1}, {"Bolton", 1}}));
  // Found by the name as a question writes it, and by a misreading still.
  EXPECT_EQ(store->knownNameKind("tromsø"), EntityKind::place);
  see("Hotels in Troms@");
  EXPECT_EQ(entities().size(), 3u);

  db->write([](DatabaseConnection& c) {
    for (const auto& [key, name, count] : std::vector<std::tuple<int64_t, std::string, int64_t>>{
             {101, "Zürich", 2}, {102, "Zurich", 7}, {103, "Zurick", 1}}) {
      c.execute(
          "INSERT INTO entity (id, kind, name, name_norm, first_seen_wallclock, last_seen_wallclock, tz_offset, "
          "mention_count) VALUES (?, 'place', ?, ?, 1, 1, 0, ?)",
          key, name, normalizeEntityName(name), count);
    }
  });
  const size_t before = mentions().size();
  see("Hotels in Zuric");
  ASSERT_EQ(mentions().size(), before + 1);
  EXPECT_EQ(mentions().back().entityId, 102);
}

// Variants stored apart before slips joined them are one person: a sighting that agrees with
// all of them joins the most mentioned; two people that do not agree still get no one's sighting.
TEST_F(EntityStoreTest, VariantsStoredApartEarlierAreOnePersonToJoin) {
  db->write([](DatabaseConnection& c) {
    for (const auto& [id, name, count] : std::vector<std::tuple<int64_t, std::string, int64_t>>{
             {1, "Beatriz Almagrff", 2}, {2, "Beatriz Almagro", 9}, {3, "Beatriz Almagr", 1},
             {4, "Ravi Shankar", 3}, {5, "Ravi Sharma", 3}}) {
      c.execute(
          "INSERT INTO entity (id, kind, name, name_norm, first_seen_wallclock, last_seen_wallclock, tz_offset, "
          "mention_count) VALUES (?, 'person', ?, ?, 1, 1, 0, ?)",
          id, name, normalizeEntityName(name), count);
    }
  });
  const std::vector<std::string> sightings{"Beatriz", "Beatriz Almagr0", "B. Almagro", "Ravi"};
  for (size_t i = 0; i < sightings.size(); ++i) {
    const int64_t id = 10 + static_cast<int64_t>(i);
    addScreen(id, sightings[i], 100);
    store->commit(Source::ocr, id, row(sightings[i], 100),
                  {{EntityKind::person, sightings[i], 0, static_cast<int32_t>(sightings[i].size())}});
  }
  std::vector<int64_t> joined;
  for (const EntityMention& mention : mentions()) joined.push_back(mention.entityId);
  ASSERT_EQ(joined.size(), 4u);
  EXPECT_EQ(joined[0], 2);
  EXPECT_EQ(joined[1], 2);
  EXPECT_EQ(joined[2], 2);
  EXPECT_GT(joined[3], 5);  // "Ravi" is a person of its own
}

TEST_F(EntityStoreTest, OnlyPeopleResolveBeyondTheirCanonicalName) {
  for (const auto& [id, name] : std::vector<std::pair<int64_t, std::string>>{{10, "Acme Robotics"}, {11, "Acme"}}) {
    addScreen(id, name, 100);
    store->commit(Source::ocr, id, row(name, 100), {{EntityKind::organization, name, 0, 4}});
  }
  addScreen(12, "x", 100);
  store->commit(Source::ocr, 12, row("x", 100), {{EntityKind::person, "Acme", 0, 4}});
  EXPECT_EQ(entities().size(), 3u);
  // A soft-deleted person is no one to resolve to.
  db->write([](DatabaseConnection& c) { c.execute("UPDATE entity SET deleted_at = 1 WHERE name = 'Acme'"); });
  addScreen(13, "x", 100);
  store->commit(Source::ocr, 13, row("x", 100), {{EntityKind::person, "Acme Jones", 0, 4}});
  EXPECT_EQ(entities().size(), 4u);
}

TEST_F(EntityStoreTest, AFailingStatementRollsBackTheWholeCommit) {
  addScreen(10, "Nora", 100);
  // A mention whose row cannot be written: the trigger aborts the insert.
  db->write([](DatabaseConnection& c) {
    c.executeScript(
        "CREATE TRIGGER refuse BEFORE INSERT ON entity_mention WHEN NEW.char_start = 13 "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  });
  EXPECT_ANY_THROW(store->commit(Source::ocr, 10, row("Nora", 100),
                                 {{EntityKind::person, "Nora", 0, 4}, {EntityKind::person, "Ingrid", 13, 6}}));
  EXPECT_TRUE(entities().empty());
  EXPECT_TRUE(mentions().empty());
  EXPECT_FALSE(enrichedAt("ocr_observation", 10));
}

// A misread "Wtrid Solvang" stood apart from Ingrid Solvang. A person's name read one letter apart
// from a known person's, its other words the same, joins that person where the letters are ones
// recognition confuses (or a thin letter is lost or gained), or where the person was seen ten
// times or more; a word the name lists know is a name read right ("Ivar" beside "Ivan"), a word
// of two letters too short to tell, two people it may be neither.
TEST_F(EntityStoreTest, ANameReadOneLetterApartJoinsTheKnownPerson) {
  const struct {
    const char* known;
    int64_t knownMentions;
    const char* read;
    bool joins;
  } cases[] = {
      {"Ingrid Solvang", 1, "lngrid Solvang", true},    // l for i, the first letter
      {"Ingrid Solvang", 1, "Ingid Solvang", true},     // a thin letter lost
      {"Ingrid Solvang", 1, "Ingrind Solvang", false},  // not a thin one gained
      {"Ingrid Berg", 1, "Ingrid Berq", true},          // q for g in a short family name
      {"Ingrid Berg", 1, "Ingrid Bxrg", false},
      {"Ingrid Solvang", 9, "Ingrad Solvang", false},   // letters not confused, a person seen 9 times
      {"Ingrid Solvang", 10, "Ingrad Solvang", true},   // ... and 10
      {"Ivan Berg", 40, "Ivar Berg", false},            // a listed name, read right
      {"Ian Berg", 1, "lan Berg", true},                // three letters
      {"Al Berg", 1, "Ai Berg", false},                 // two
      {"Ingrid Solvang", 1, "Ingrid Solvang Holm", false},
      {"Ingrid Solvang", 1, "lngrid Solvanq", false},   // two words apart
      {"Ingrid Solvang", 40, "lngrid", false},          // one word alone is no name to read apart
      {"Kairet", 1, "Kalret", false},                   // ... nor a lone name
      {"Kli Berg", 1, "Kl Berg", false},                // a word of two letters on either side
      {"Kl Berg", 1, "Kli Berg", false},
      {"Kairet Solvang", 40, "Kaorct Solvang", false},  // two letters apart in one word
      {"Ingrid Dahi", 1, "Ingrid Dahl", false},         // a listed family name, read right
  };
  int64_t id = 0;
  for (const auto& c : cases) {
    db->write([](DatabaseConnection& conn) {
      conn.execute("DELETE FROM entity_mention");
      conn.execute("DELETE FROM entity");
    });
    db->write([&](DatabaseConnection& conn) {
      conn.execute(
          "INSERT INTO entity (id, kind, name, name_norm, first_seen_wallclock, last_seen_wallclock, tz_offset, "
          "mention_count) VALUES (500, 'person', ?, ?, 1, 1, 0, ?)",
          std::string(c.known), normalizeEntityName(c.known), c.knownMentions);
    });
    ++id;
    const std::string text = std::string("Notes: ") + c.read;
    addScreen(id, text, 100 + id);
    const auto length = static_cast<int64_t>(std::string_view(c.read).size());
    ASSERT_EQ(store->commit(Source::ocr, id, row(text, 100 + id), {{EntityKind::person, c.read, 7, length}}), 1);
    EXPECT_EQ(mentions().back().entityId == 500, c.joins) << c.known << " / " << c.read;
    EXPECT_EQ(entities().size(), c.joins ? 1u : 2u) << c.known << " / " << c.read;
  }

  // Each pair of letters recognition confuses, and each thin letter lost, in a given name (where
  // no other rule joins two readings): the reading joins a person seen once.
  const struct {
    const char* known;
    const char* read;
  } slips[] = {
      {"Kairet", "Kalret"}, {"Kairet", "Kajret"}, {"Kalret", "Katret"}, {"Kafret", "Katret"}, {"Kacret", "Kaeret"},
      {"Kaeret", "Kaoret"}, {"Kaoret", "Kaaret"}, {"Kacret", "Kaoret"}, {"Kanret", "Kahret"}, {"Kauret", "Kavret"},
      {"Kavret", "Kayret"}, {"Kagret", "Kaqret"}, {"Kamret", "Kanret"}, {"Kabret", "Kahret"}, {"Kadret", "Kaoret"},
      {"Kawret", "Kavret"},
      // the other way round
      {"Kalret", "Kairet"}, {"Kaqret", "Kagret"},
      // thin letters lost, and gained
      {"Kairet", "Karet"}, {"Kalret", "Karet"}, {"Katret", "Karet"}, {"Kafret", "Karet"}, {"Kardet", "Kadet"},
      {"Kajret", "Karet"}, {"Karet", "Kalret"},
  };
  for (const auto& slip : slips) {
    db->write([&](DatabaseConnection& conn) {
      conn.execute("DELETE FROM entity_mention");
      conn.execute("DELETE FROM entity");
      const std::string known = std::string(slip.known) + " Solvang";
      conn.execute(
          "INSERT INTO entity (id, kind, name, name_norm, first_seen_wallclock, last_seen_wallclock, tz_offset, "
          "mention_count) VALUES (500, 'person', ?, ?, 1, 1, 0, 1)",
          known, normalizeEntityName(known));
    });
    ++id;
    const std::string read = std::string(slip.read) + " Solvang";
    const std::string text = "Notes: " + read;
    addScreen(id, text, 100 + id);
    const auto length = static_cast<int64_t>(read.size());
    store->commit(Source::ocr, id, row(text, 100 + id), {{EntityKind::person, read, 7, length}});
    EXPECT_EQ(entities().size(), 1u) << slip.known << " / " << slip.read;
  }

  // Two known people the reading is a confused letter from: it is neither.
  db->write([](DatabaseConnection& conn) {
    conn.execute("DELETE FROM entity_mention");
    conn.execute("DELETE FROM entity");
    const std::vector<std::pair<int64_t, std::string>> people{{601, "Ingrid Berg"}, {602, "Ingrid Borg"}};
    for (const auto& [key, name] : people) {
      conn.execute(
          "INSERT INTO entity (id, kind, name, name_norm, first_seen_wallclock, last_seen_wallclock, tz_offset, "
          "mention_count) VALUES (?, 'person', ?, ?, 1, 1, 0, 1)",
          key, name, normalizeEntityName(name));
    }
  });
  ++id;
  addScreen(id, "Notes: Ingrid Bcrg", 100 + id);
  store->commit(Source::ocr, id, row("Notes: Ingrid Bcrg", 100 + id), {{EntityKind::person, "Ingrid Bcrg", 7, 11}});
  EXPECT_EQ(entities().size(), 3u);
}

// "lngrid Solberg" and "Ingrld Solberg signed the safety form on Wednesday." made no person where
// Ingrid Solberg was known. Through the name finder as the enrichment runs it (told what earlier
// texts named by the store), screens that read a known person's name one confusable slip apart,
// of letter case, a digit for a letter or letters read as one, at any place of either word and
// after any verb, join that person; a reading two people qualify for, or one whose misread word
// the name lists know as read right, joins no one. A name shown as a person is that person where
// prose mentions it with a place's last word.
TEST_F(EntityStoreTest, ScreensThatMisreadAKnownPersonsNameJoinThatPerson) {
  const NameTagger tagger;
  int64_t id = 0;
  const auto see = [&](const std::string& text) {
    ++id;
    addScreen(id, text, 100 + id);
    store->commit(Source::ocr, id, row(text, 100 + id),
                  tagger.tag(text, [&](std::string_view name) { return store->knownNameKind(name); }));
    return mentions().empty() ? int64_t{0} : mentions().back().entityId;
  };
  const auto personNamed = [&](const std::string& nameNorm) {
    for (const Entity& entity : entities()) {
      if (entity.kind == "person" && entity.nameNorm == nameNorm) return entity.id.value_or(int64_t{-1});
    }
    return int64_t{-1};
  };
  see("Owner: Ingrid Solberg");
  see("Owner: Tobiah Thulberg");
  see("Owner: Quellan Jarnesby");
  see("Owner: Hanne Park");
  see("Owner: Oskarine Vey");
  const int64_t oskarine = personNamed("oskarine vey");
  ASSERT_GT(oskarine, 0);
  const int64_t ingrid = personNamed("ingrid solberg"), tobiah = personNamed("tobiah thulberg"),
                quellan = personNamed("quellan jarnesby");
  ASSERT_GT(ingrid, 0);
  ASSERT_GT(tobiah, 0);
  ASSERT_GT(quellan, 0);
  const size_t people = entities().size();
  const struct {
    const char* text;
    int64_t joins;
  } cases[] = {
      {"lngrid Solberg joined them later.", ingrid},
      {"lngrid Solberg signed the safety form on Wednesday.", ingrid},
      {"Ingrld Solberg signed the safety form on Wednesday.", ingrid},
      {"Ingrid SoIberg signed the safety form.", ingrid},
      {"Ingrid So1berg signed the safety form.", ingrid},
      {"1ngrid Solberg signed the safety form.", ingrid},
      {"Ingricl Solberg signed the safety form.", ingrid},
      {"Tobiah ThuIberg signed the safety form.", tobiah},
      {"Tobiah Thulberq signed the safety form.", tobiah},
      {"Tobiah 0hulberg signed the safety form.", -1},  // an O where a T stands: no slip
      {"Quellan Jamesby signed the safety form.", quellan},
      {"0skarine Vey signed the safety form.", oskarine},
      {"oskarine Vey signed the safety form.", oskarine},  // a small o for the capital
  };
  for (const auto& c : cases) {
    const size_t before = mentions().size();
    const int64_t joined = see(c.text);
    if (c.joins < 0) {
      EXPECT_EQ(mentions().size(), before) << c.text;
    } else {
      ASSERT_EQ(mentions().size(), before + 1) << c.text;
      EXPECT_EQ(joined, c.joins) << c.text;
    }
  }
  EXPECT_EQ(entities().size(), people);
  EXPECT_EQ(store->knownNameKind("ingrld solberg"), EntityKind::person);
  EXPECT_EQ(store->knownNameKind("ingrld"), std::nullopt);  // one word is no name to read apart

  // The person of a field, mentioned in prose with a place's last word, is no place.
  const int64_t hanne = personNamed("hanne park");
  ASSERT_GT(hanne, 0);
  EXPECT_EQ(see("The form goes to Hanne Park for signature"), hanne);
  for (const Entity& entity : entities()) EXPECT_NE(entity.kind, "place") << entity.name;
  see("We met in Quellan Park");
  EXPECT_EQ(store->knownNameKind("quellan park"), EntityKind::place);

  // Two people the reading may be: neither, and it is no one's name to the name finder either.
  db->write([](DatabaseConnection& c) {
    c.execute(
        "INSERT INTO entity (id, kind, name, name_norm, first_seen_wallclock, last_seen_wallclock, tz_offset, "
        "mention_count) VALUES (900, 'person', 'Tobiah Thulbcrg', 'tobiah thulbcrg', 1, 1, 0, 1)");
  });
  EXPECT_EQ(store->knownNameKind("tobiah thulborg"), std::nullopt);  // o for e, and o for c
  const size_t before = mentions().size();
  see("Tobiah Thulborg signed the safety form.");
  EXPECT_EQ(mentions().size(), before);
  // A misread word the name lists know is a name read right.
  see("Owner: Emrna Holt");
  const int64_t emrna = personNamed("emrna holt");
  ASSERT_GT(emrna, 0);
  see("Owner: Emma Holt");
  EXPECT_NE(personNamed("emma holt"), emrna);
  EXPECT_GT(personNamed("emma holt"), 0);
}

// "Hanne Park" seen in prose before any field showed her was stored as a park, and the mentions
// after the field kept going there, a place outweighing the person by its count. A person of a
// name outweighs a place of it however often the place was seen; a place with no person of its
// name stays the place, and an organisation seen more often than a person still outweighs her.
TEST_F(EntityStoreTest, APersonOutweighsAPlaceOfHerNameHoweverOftenThePlaceWasSeen) {
  const NameTagger tagger;
  int64_t id = 0;
  const auto see = [&](const std::string& text) {
    ++id;
    addScreen(id, text, 100 + id);
    store->commit(Source::ocr, id, row(text, 100 + id),
                  tagger.tag(text, [&](std::string_view name) { return store->knownNameKind(name); }));
  };
  for (int i = 0; i < 3; ++i) see("Quellan Park is green");
  EXPECT_EQ(store->knownNameKind("quellan park"), EntityKind::place);
  see("Owner: Quellan Park");
  EXPECT_EQ(store->knownNameKind("quellan park"), EntityKind::person);
  see("The form goes to Quellan Park for signature");
  int64_t personMentions = 0;
  for (const Entity& entity : entities()) {
    if (entity.kind == "person" && entity.nameNorm == "quellan park") personMentions = entity.mentionCount;
  }
  EXPECT_EQ(personMentions, 2);
  db->write([](DatabaseConnection& c) {
    c.execute(
        "INSERT INTO entity (kind, name, name_norm, first_seen_wallclock, last_seen_wallclock, tz_offset, "
        "mention_count) VALUES ('organization', 'Tobiah Vey', 'tobiah vey', 1, 1, 0, 5), "
        "('person', 'Tobiah Vey', 'tobiah vey', 1, 1, 0, 1)");
  });
  EXPECT_EQ(store->knownNameKind("tobiah vey"), EntityKind::organization);
}

// One reading that agrees with two places which do not agree with each other is neither of them:
// joining it to the one seen most would tie two places' mentions together through a misreading.
TEST_F(EntityStoreTest, AReadingThatAgreesWithTwoDifferingPlacesJoinsNeither) {
  ASSERT_TRUE(placeNamesAgree("quarrow", "quarrowby"));
  ASSERT_TRUE(placeNamesAgree("quarrow", "quarrowen"));
  ASSERT_FALSE(placeNamesAgree("quarrowby", "quarrowen"));
  db->write([](DatabaseConnection& c) {
    for (const auto& [key, name, count] : std::vector<std::tuple<int64_t, std::string, int64_t>>{
             {201, "Quarrowby", 5}, {202, "Quarrowen", 2}}) {
      c.execute(
          "INSERT INTO entity (id, kind, name, name_norm, first_seen_wallclock, last_seen_wallclock, tz_offset, "
          "mention_count) VALUES (?, 'place', ?, ?, 1, 1, 0, ?)",
          key, name, normalizeEntityName(name), count);
    }
  });
  const NameTagger tagger;
  const std::string text = "Hotels in Quarrow";
  addScreen(1, text, 101);
  store->commit(Source::ocr, 1, row(text, 101), tagger.tag(text));
  ASSERT_EQ(mentions().size(), 1u);
  EXPECT_NE(mentions().back().entityId, 201);
  EXPECT_NE(mentions().back().entityId, 202);
  EXPECT_EQ(entities().size(), 3u);
}

}  // namespace
}  // namespace orlume

namespace orlume {
namespace {

// Screens of a terminal beside a chat, through the name finder and the store: "Lrwxrwxrwx" of
// every listing is no one, and "Solberg" after a listing's columns or a first name with the
// letter of the window beneath glued to it ("pingrld") is the known Ingrid Solberg, never a new
// person of one word, however often seen, and she stays shown by her full name. A family name two
// people have joins neither, a misread word the lists know is a name read right, and a lone given
// name is told as before.
TEST_F(EntityStoreTest, ListingsAndPiecesOfAKnownNameMakeNoNewPerson) {
  const NameTagger tagger;
  int64_t id = 0;
  const auto see = [&](const std::string& text) {
    ++id;
    addScreen(id, text, 100 + id);
    const size_t before = mentions().size();
    store->commit(Source::ocr, id, row(text, 100 + id),
                  tagger.tag(text, [&](std::string_view name) { return store->knownNameKind(name); }));
    std::vector<int64_t> joined;
    for (size_t i = before; i < mentions().size(); ++i) joined.push_back(mentions()[i].entityId);
    return joined;
  };
  const auto personNamed = [&](const std::string& nameNorm) {
    for (const Entity& entity : entities()) {
      if (entity.kind == "person" && entity.nameNorm == nameNorm) return entity.id.value_or(int64_t{-1});
    }
    return int64_t{-1};
  };
  const std::string listing =
      "total 64\n"
      "lrwxrwxrwx   1 root root     7 Dec 17 09:12 bin -> usr/bin\n"
      "drwxr-xr-x   4 root root  4096 Dec 17 09:12 boot\n"
      "crw-rw----   1 root tty   4, 1 Dec 17 09:12 tty1\n"
      "brw-rw----   1 root disk  8, 0 Dec 17 09:12 sda\n"
      "prw-r--r--   1 ann  ann      0 Dec 17 09:12 fifo\n"
      "srwxrwxrwx   1 ann  ann      0 Dec 17 09:12 socket\n"
      "-rw-r--r--   1 ann  ann    220 Dec 17 09:12 notes\n"
      "Lrwxrwxrwx\nlib -> usr/lib\nLrwxrwxrwx\nsbin -> usr/sbin";
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(see(listing).empty());
  EXPECT_TRUE(entities().empty());

  see("Owner: Ingrid Solberg");
  see("Owner: Tobiah Thulberg");
  const int64_t ingrid = personNamed("ingrid solberg"), tobiah = personNamed("tobiah thulberg");
  ASSERT_GT(ingrid, 0);
  ASSERT_GT(tobiah, 0);
  const size_t people = entities().size();
  const struct {
    const char* text;
    std::vector<int64_t> joins;
  } cases[] = {
      {"the harbour pingrld Solberg will send the draft", {ingrid}},
      {"the harbour pingrid Solberg will send the draft", {ingrid}},
      {"drwxr-xr-x root root Ingrid Solberg joined the call", {ingrid}},
      {"root root Solberg joined the call", {ingrid}},
      {"lrwxrwxrwx 1 root root Solberg joined the call", {ingrid}},
      {"Solberg joined the call", {ingrid}},
      {"Hi Thulberg, the call starts", {tobiah}},
      {"the plan xtobiah Thulberg will send", {tobiah}},
  };
  for (int round = 0; round < 3; ++round) {
    for (const auto& c : cases) EXPECT_EQ(see(c.text), c.joins) << c.text;
  }
  EXPECT_EQ(entities().size(), people);
  for (const Entity& entity : entities()) {
    if (*entity.id == ingrid) {
      EXPECT_EQ(entity.name, "Ingrid Solberg");
    }
    if (*entity.id == tobiah) {
      EXPECT_EQ(entity.name, "Tobiah Thulberg");
    }
  }

  // Two people of one family name: the lone name joins neither.
  see("Owner: Marit Solvang");
  see("Owner: Erik Solvang");
  const int64_t marit = personNamed("marit solvang"), erik = personNamed("erik solvang");
  for (const int64_t joined : see("root root Solvang joined the call")) {
    EXPECT_NE(joined, marit);
    EXPECT_NE(joined, erik);
  }
  // A first name the lists know, glued letter or not, is a name read right: no one's misreading.
  see("Owner: Emrna Holt");
  const int64_t emrna = personNamed("emrna holt");
  ASSERT_GT(emrna, 0);
  for (const int64_t joined : see("the plan pemma Holt will send")) EXPECT_NE(joined, emrna);
  // Only a lone word is a family name alone: a name of two words joins no longer name it ends.
  see("Owner: Eva Marit Solvik");
  const int64_t evaMarit = personNamed("eva marit solvik");
  ASSERT_GT(evaMarit, 0);
  EXPECT_NE(see("Owner: Marit Solvik"), std::vector<int64_t>{evaMarit});
  // A family name of three letters is one, of two a piece; a given name of the lists is someone's own.
  see("Owner: Wei Liu");
  see("Owner: Jia Li");
  see("Owner: Nils Morgan");
  EXPECT_EQ(see("root root Liu joined the call"), std::vector<int64_t>{personNamed("wei liu")});
  for (const int64_t joined : see("root root Li joined the call")) EXPECT_NE(joined, personNamed("jia li"));
  for (const int64_t joined : see("root root Morgan joined the call")) EXPECT_NE(joined, personNamed("nils morgan"));
  // Spellings of one person stored apart before they were joined: the most mentioned is the person.
  db->write([](DatabaseConnection& c) {
    c.execute(
        "INSERT INTO entity (id, kind, name, name_norm, first_seen_wallclock, last_seen_wallclock, tz_offset, "
        "mention_count) VALUES (950, 'person', 'I. Solbakk', 'i. solbakk', 1, 1, 0, 2), "
        "(951, 'person', 'Ingrid Solbakk', 'ingrid solbakk', 1, 1, 0, 30)");
  });
  EXPECT_EQ(see("root root Solbakk joined the call"), std::vector<int64_t>{951});
  // A glued word too short to tell a name by joins no one.
  see("Owner: Ida Berglund");
  EXPECT_TRUE(see("the plan pid Berglund will send").empty());
}

}  // namespace
}  // namespace orlume
