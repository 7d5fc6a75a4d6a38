// The browse model's entity surface over small stores: the index with its filter, a profile's
// facets and appearances, the drill-down, and selections that overtake each other.
#include <gtest/gtest.h>

#include "orlume/AppCore/BrowseTestSupport.hpp"
#include "orlume/AppCore/BrowseTexts.hpp"
#include "orlume/AppCore/BrowseViewModel.hpp"

namespace orlume::app {
namespace {

using testing::BrowseFixture;
using Engine = EntityFacetEngine;
constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kMinute = 60 * kSecond;
constexpr int64_t kDay = 24 * 60 * kMinute;

std::vector<std::string> namesOf(const std::vector<PersonSummary>& people) {
  std::vector<std::string> names;
  for (const PersonSummary& person : people) names.push_back(person.name);
  return names;
}

class BrowseEntitiesTest : public ::testing::Test {
 protected:
  // A screen mention of `entity` in its own observation of a moment shown in `app`.
  void seen(int64_t entity, int64_t id, int64_t wallclock, const std::string& text, const std::string& app = "org.editor") {
    fixture.store.moment(id, wallclock, app);
    fixture.store.ocr(id, id, wallclock, text);
    fixture.mention(entity, "ocr_observation", id, wallclock);
  }
  PersonSummary person(int64_t id) {
    model.openEntity(id);
    fixture.loop.drain();
    return *model.selectedPerson();
  }
  std::vector<std::string> appearanceTexts() {
    std::vector<std::string> texts;
    for (const Appearance& appearance : model.appearances()) texts.push_back(appearance.text);
    return texts;
  }

  BrowseFixture fixture;
  BrowseViewModel& model = fixture.model();
  const int64_t t0 = BrowseFixture::local(2026, 1, 5, 10);
};

TEST_F(BrowseEntitiesTest, TheIndexShowsPlausibleNamesMostMentionedFirstAndSelectsTheFirst) {
  fixture.entity(1, "person", "Ada", 5);
  fixture.entity(2, "place", "Monday", 9);
  fixture.entity(3, "organization", "iPhone", 8);
  fixture.entity(4, "organization", "Acme", 3);
  fixture.entity(5, "link", "Example", 7);
  fixture.entity(6, "person", "Gone", 6, 1);
  model.setPeopleFilter("   ");  // spaces alone filter nothing
  model.loadPeople();
  fixture.loop.drain();
  EXPECT_EQ(namesOf(model.people()), (std::vector<std::string>{"Ada", "Acme"}));
  EXPECT_TRUE(model.loadedPeople());
  ASSERT_TRUE(model.selectedPerson().has_value());
  EXPECT_EQ(model.selectedPerson()->name, "Ada");
  ASSERT_TRUE(model.profileFacets().has_value());
  EXPECT_EQ(model.profileFacets()->total, 0);
}

TEST_F(BrowseEntitiesTest, FilterWildcardsMatchLiterallyAndAFilterNeverMovesTheSelection) {
  fixture.entity(1, "person", "Bea_x%", 1);
  fixture.entity(2, "person", "Beaqxz", 2);
  fixture.entity(3, "person", "Back\\slash", 3);
  model.loadPeople();
  fixture.loop.drain();
  ASSERT_EQ(model.selectedPerson()->name, "Back\\slash");
  struct Case {
    const char* filter;
    std::vector<std::string> names;
  };
  for (const Case& c : {Case{"A_X%", {"Bea_x%"}}, Case{"k\\s", {"Back\\slash"}}, Case{"zzz", {}}}) {
    model.setPeopleFilter(c.filter);
    model.loadPeople();
    fixture.loop.drain();
    EXPECT_EQ(namesOf(model.people()), c.names) << c.filter;
    EXPECT_EQ(model.selectedPerson()->name, "Back\\slash");
  }
}

// The filter finds a person by the names the store joins to them, as a question does; other
// kinds, and words that name nobody, still go by the text they contain.
TEST_F(BrowseEntitiesTest, TheFilterFindsAPersonByAnInitialOrAMisreadName) {
  fixture.entity(1, "person", "Helga Sorensen", 5);
  fixture.entity(2, "person", "Beatriz Almagro", 4);
  fixture.entity(3, "organization", "Sorensen Freight", 3);
  fixture.entity(4, "person", "Helga", 2);
  struct Case {
    const char* filter;
    std::vector<std::string> names;
  };
  for (const Case& c : {Case{"H. Sorensen", {"Helga Sorensen"}},
                        Case{"beatriz almagrff", {"Beatriz Almagro"}},
                        Case{"Helga  Sorensen", {"Helga Sorensen", "Helga"}},
                        Case{"sorensen", {"Helga Sorensen", "Sorensen Freight"}},
                        Case{"almagrff", {}}}) {
    model.setPeopleFilter(c.filter);
    model.loadPeople();
    fixture.loop.drain();
    EXPECT_EQ(namesOf(model.people()), c.names) << c.filter;
  }
}

TEST_F(BrowseEntitiesTest, AProfileCountsItsFacetsAndListsDistinctSourcesNewestFirst) {
  fixture.entity(1, "person", "Ada", 4);
  fixture.entity(2, "person", "Grace", 1);
  seen(1, 10, t0, "Ada wrote the notes", "org.editor");
  fixture.mention(1, "ocr_observation", 10, t0);  // a second mention in the same observation
  seen(1, 11, t0 + kMinute, "Ada again", "org.browser");
  fixture.store.segment({.id = t0 + 2 * kMinute, .filePath = "audio/a.m4a"});
  fixture.store.transcript({.id = 10, .segmentId = t0 + 2 * kMinute, .wallclock = t0 + 2 * kMinute, .text = "ask Ada"});
  fixture.mention(1, "transcript", 10, t0 + 2 * kMinute);  // same id as a screen source, other kind
  fixture.store.meeting({.start = t0 + 90'000'000'000, .end = t0 + 3 * kMinute});
  seen(2, 20, t0 + kMinute + 1, "Grace");
  fixture.store.exec(
      "INSERT INTO kg_edge (predicate, subject_type, subject_ref, object_type, object_ref, first_observed_wallclock, "
      "last_observed_wallclock, tz_offset, observation_count, weight) VALUES ('co_occurs_with', 'entity', 'e:1', "
      "'entity', 'e:2', 0, 0, 0, 3, 1.0)");

  person(1);
  const ProfileFacets& facets = *model.profileFacets();
  EXPECT_EQ(facets.total, 4);
  EXPECT_EQ(facets.filteredCount, 4);
  EXPECT_EQ(facets.screenCount, 3);
  EXPECT_EQ(facets.audioCount, 1);
  EXPECT_EQ(facets.meetingCount, 1);
  ASSERT_EQ(facets.people.size(), 1u);
  EXPECT_EQ(facets.people[0].name, "Grace");
  EXPECT_EQ(facets.people[0].count, 1);  // Grace was seen once: alongside once, however often Ada was around
  ASSERT_EQ(facets.apps.size(), 2u);
  EXPECT_EQ(facets.apps[0].bundleId, "org.editor");
  EXPECT_EQ(facets.apps[0].count, 2);
  EXPECT_EQ(appearanceTexts(), (std::vector<std::string>{"ask Ada", "Ada again", "Ada wrote the notes"}));
  EXPECT_FALSE(model.appearances()[0].isScreen);
}

TEST_F(BrowseEntitiesTest, TwoProfilesAgreeHowOftenTheirEntitiesWereSeenTogether) {
  // Ada's name stays on screen while the frames change every two seconds for almost seven
  // minutes; Grace's shows in one of those frames only.
  fixture.entity(1, "person", "Ada", 199);
  fixture.entity(2, "person", "Grace", 1);
  for (int64_t i = 0; i < 199; ++i) seen(1, 100 + i, t0 + 2 * i * kSecond, "Ada Lovelace, notes");
  const int64_t together = t0 + 200 * kSecond;
  fixture.store.exec("UPDATE ocr_observation SET text = 'Ada Lovelace, notes for Grace' WHERE id = 200");
  fixture.mention(2, "ocr_observation", 200, together);
  fixture.store.exec(
      "INSERT INTO kg_edge (predicate, subject_type, subject_ref, object_type, object_ref, first_observed_wallclock, "
      "last_observed_wallclock, tz_offset, observation_count, weight) VALUES ('co_occurs_with', 'entity', 'e:1', "
      "'entity', 'e:2', 0, 0, 0, 1, 1.0)");

  person(1);
  ASSERT_EQ(model.profileFacets()->people.size(), 1u);
  const ProfileFacets::PersonChip grace = model.profileFacets()->people[0];
  EXPECT_EQ(grace.count, 1);
  model.toggleDrill(Engine::PersonStep{grace.id, grace.name});
  EXPECT_EQ(model.profileFacets()->filteredCount, grace.count);
  fixture.loop.drain();
  EXPECT_EQ(appearanceTexts(), (std::vector<std::string>{"Ada Lovelace, notes for Grace"}));  // the frame with both

  person(2);
  EXPECT_EQ(model.profileFacets()->total, 1);
  ASSERT_EQ(model.profileFacets()->people.size(), 1u);
  EXPECT_EQ(model.profileFacets()->people[0].count, 1);
}

TEST_F(BrowseEntitiesTest, AnAppearanceCarriesWhereTheEntityLiesInItsText) {
  fixture.entity(1, "place", "Lisbon", 3);
  const std::string ticket = "Ticket BX-4420 Seat 14C Gate B22\nFlight TP1351 to Lisbon, return from Lisbon";
  const auto at = [&](size_t from) { return static_cast<int64_t>(ticket.find("Lisbon", from)); };
  fixture.store.moment(10, t0, "org.mail");
  fixture.store.ocr(10, 10, t0, ticket);
  fixture.mentionAt(1, "ocr_observation", 10, t0, at(0), 6);
  fixture.mentionAt(1, "ocr_observation", 10, t0, at(static_cast<size_t>(at(0)) + 1), 6);
  fixture.store.segment({.id = t0 + kMinute, .filePath = "audio/a.m4a"});
  fixture.store.transcript({.id = 10, .segmentId = t0 + kMinute, .wallclock = t0 + kMinute, .text = "fly to Lisbon"});
  fixture.mentionAt(1, "transcript", 10, t0 + kMinute, 7, 6);

  person(1);
  ASSERT_EQ(model.appearances().size(), 2u);
  EXPECT_EQ(model.appearances()[0].mentionRanges, (std::vector<std::pair<int64_t, int64_t>>{{7, 6}}));
  EXPECT_EQ(model.appearances()[1].mentionRanges,
            (std::vector<std::pair<int64_t, int64_t>>{{at(0), 6}, {at(static_cast<size_t>(at(0)) + 1), 6}}));
  std::vector<std::string> emphasised;
  const Appearance& ticketRow = model.appearances()[1];
  for (const TextRun& run : BrowseTexts::appearanceSnippet(ticketRow.text, ticketRow.mentionRanges)) {
    if (run.emphasised) emphasised.push_back(run.text);
  }
  EXPECT_EQ(emphasised, (std::vector<std::string>{"Lisbon", "Lisbon"}));
}

TEST_F(BrowseEntitiesTest, AProfileWithoutGraphEdgesStillShowsItsMentions) {
  fixture.entity(1, "person", "Ada", 1);
  seen(1, 10, t0, "Ada");
  person(1);
  EXPECT_TRUE(model.profileFacets()->people.empty());
  EXPECT_EQ(model.profileFacets()->total, 1);
  EXPECT_EQ(appearanceTexts(), (std::vector<std::string>{"Ada"}));
}

TEST_F(BrowseEntitiesTest, AnOvertakenSelectionNeverShowsItsProfileOrAppearancesUnderTheNewOne) {
  fixture.entity(1, "person", "Ada", 1);
  fixture.entity(2, "person", "Bea", 1);
  seen(1, 10, t0, "about Ada");
  const PersonSummary ada = person(1);
  fixture.store.exec("DELETE FROM entity_mention WHERE entity_id = 2");
  const PersonSummary bea{.id = 2, .kind = "person", .name = "Bea"};

  bool leaked = false;
  model.observers().add([&] {
    if (!model.selectedPerson() || model.selectedPerson()->id != 2) return;
    for (const Appearance& appearance : model.appearances()) leaked = leaked || appearance.text == "about Ada";
    if (model.profileFacets() && model.profileFacets()->total != 0) leaked = true;
  });
  // Ada's selection runs until its appearance read waits in the background, then Bea overtakes.
  model.selectPerson(ada);
  while (model.facetEngine() == nullptr || !fixture.loop.main.empty()) testing::step(fixture.loop);
  ASSERT_EQ(fixture.loop.background.size(), 1u);  // Ada's appearance texts, still being read
  model.selectPerson(bea);
  fixture.loop.drain();
  EXPECT_FALSE(leaked);
  EXPECT_EQ(model.selectedPerson()->id, 2);
  EXPECT_TRUE(model.appearances().empty());
  EXPECT_EQ(model.profileFacets()->total, 0);
}

TEST_F(BrowseEntitiesTest, ASlowerEarlierSelectionIsDroppedWhenItsReadsFinishLast) {
  fixture.entity(1, "person", "Ada", 1);
  fixture.entity(2, "person", "Bea", 1);
  seen(1, 10, t0, "about Ada");
  seen(2, 11, t0, "about Bea");
  model.selectPerson({.id = 1, .kind = "person", .name = "Ada"});
  model.selectPerson({.id = 2, .kind = "person", .name = "Bea"});
  // Bea's graph lookup and everything after it run before Ada's.
  fixture.loop.runBackground(1);
  while (fixture.loop.background.size() > 1 || !fixture.loop.main.empty()) {
    if (!fixture.loop.main.empty()) {
      auto task = std::move(fixture.loop.main.front());
      fixture.loop.main.pop_front();
      task();
    } else {
      fixture.loop.runBackground(1);
    }
  }
  fixture.loop.drain();
  EXPECT_EQ(model.selectedPerson()->id, 2);
  EXPECT_EQ(appearanceTexts(), (std::vector<std::string>{"about Bea"}));
}

TEST_F(BrowseEntitiesTest, DrillStepsToggleReplaceAndTruncate) {
  fixture.entity(1, "person", "Ada", 3);
  for (int i = 0; i < 20; ++i) seen(1, 100 + i, t0 + i * kMinute, "Ada", "app." + std::to_string(i));
  person(1);
  EXPECT_EQ(model.profileFacets()->apps.size(), 8u);

  const Engine::Step a = Engine::AppStep{"app.1"};
  const Engine::Step b = Engine::AppStep{"app.2"};
  model.toggleDrill(a);
  model.toggleDrill(a);
  EXPECT_TRUE(model.drillSteps().empty());
  model.toggleDrill(Engine::SourceStep{true});
  model.toggleDrill(a);
  model.toggleDrill(b);
  EXPECT_EQ(model.drillSteps(), (std::vector<Engine::Step>{Engine::SourceStep{true}, b}));
  EXPECT_EQ(model.profileFacets()->filteredCount, 1);
  EXPECT_EQ(model.profileFacets()->sourceSelected, true);
  fixture.loop.drain();
  EXPECT_EQ(model.appearances().size(), 1u);

  model.toggleDrill(Engine::PersonStep{99, "Nobody"});
  ASSERT_EQ(model.profileFacets()->people.size(), 1u);
  EXPECT_EQ(model.profileFacets()->people[0].kind, "person");  // not a candidate: shown as a person
  EXPECT_EQ(model.profileFacets()->people[0].count, model.profileFacets()->filteredCount);
  EXPECT_TRUE(model.profileFacets()->people[0].selected);

  model.truncateDrill(3);
  model.truncateDrill(-1);
  EXPECT_EQ(model.drillSteps().size(), 3u);
  EXPECT_TRUE(model.escapeBack());
  EXPECT_EQ(model.drillSteps().size(), 2u);
  model.truncateDrill(0);
  EXPECT_TRUE(model.drillSteps().empty());
  EXPECT_FALSE(model.escapeBack());
  fixture.loop.drain();
  EXPECT_EQ(model.appearances().size(), 20u);
}

TEST_F(BrowseEntitiesTest, HistogramBarsWidenOneTimeStepAcrossTheBarsBetween) {
  fixture.entity(1, "person", "Ada", 6);
  for (int week = 0; week < 6; ++week) seen(1, 100 + week, t0 + week * 7 * kDay, "Ada");
  person(1);
  const std::vector<Engine::Bucket>& buckets = model.facetEngine()->buckets();
  ASSERT_GE(buckets.size(), 5u);
  const auto bar = [&](size_t i) { return Engine::TimeStep{buckets[i].start, buckets[i].end, buckets[i].label}; };

  model.toggleDrill(bar(1));
  model.toggleDrill(bar(4));
  const Engine::TimeStep widened{buckets[1].start, buckets[4].end, buckets[1].label + " \u2013 " + buckets[4].label};
  EXPECT_EQ(model.drillSteps(), (std::vector<Engine::Step>{widened}));
  model.toggleDrill(bar(2));  // inside the range: nothing moves
  EXPECT_EQ(model.drillSteps(), (std::vector<Engine::Step>{widened}));
  std::vector<ProfileFacets::BarState> states;
  for (const auto& shown : model.profileFacets()->bars) states.push_back(shown.state);
  EXPECT_EQ(states[0], ProfileFacets::BarState::dimmed);
  EXPECT_EQ(states[1], ProfileFacets::BarState::selected);
  EXPECT_EQ(states[4], ProfileFacets::BarState::selected);
  EXPECT_EQ(model.profileFacets()->filteredCount, 4);

  model.clearDrill();
  model.toggleDrill(bar(3));
  model.toggleDrill(bar(3));
  EXPECT_TRUE(model.drillSteps().empty());
  for (const auto& shown : model.profileFacets()->bars) EXPECT_DOUBLE_EQ(shown.frac, shown.count > 0 ? 1.0 : 0.0);
}

// The list is read again while a profile shows (once a minute, on every activation): the profile
// follows what the list now says of its entity, its drill-down kept, and is not read again while
// the list says the same.
TEST_F(BrowseEntitiesTest, AnOpenProfileFollowsTheListItWasOpenedFrom) {
  fixture.entity(1, "person", "Beatriz Almagr", 2);
  fixture.entity(2, "person", "Grace", 1);
  seen(1, 10, t0, "Beatriz Almagr", "org.mail");
  seen(1, 11, t0 + kMinute, "Beatriz Almagr", "org.chat");
  model.loadPeople();
  fixture.loop.drain();
  ASSERT_EQ(model.selectedPerson()->id, 1);
  model.toggleDrill(Engine::AppStep{"org.chat"});
  fixture.loop.drain();
  ASSERT_EQ(model.profileFacets()->total, 2);

  const EntityFacetEngine* before = model.facetEngine();
  model.loadPeople();
  fixture.loop.drain();
  EXPECT_EQ(model.facetEngine(), before);  // the same list: the profile is not read again

  // Three more sightings, the last typed whole, while the profile shows.
  for (int64_t i = 0; i < 3; ++i) seen(1, 12 + i, t0 + (2 + i) * kMinute, "Beatriz Almagro", "org.chat");
  fixture.store.exec("UPDATE entity SET mention_count = 5, name = 'Beatriz Almagro', name_norm = 'beatriz almagro', "
                     "last_seen_wallclock = ? WHERE id = 1",
                     t0 + 4 * kMinute);
  model.loadPeople();
  fixture.loop.drain();
  ASSERT_EQ(namesOf(model.people()), (std::vector<std::string>{"Beatriz Almagro", "Grace"}));
  ASSERT_TRUE(model.selectedPerson().has_value());
  EXPECT_EQ(*model.selectedPerson(), model.people()[0]);
  ASSERT_TRUE(model.profileFacets().has_value());
  EXPECT_EQ(model.profileFacets()->total, 5);
  EXPECT_EQ(model.drillSteps(), (std::vector<Engine::Step>{Engine::AppStep{"org.chat"}}));
  EXPECT_EQ(model.profileFacets()->filteredCount, 4);
  EXPECT_EQ(model.appearances().size(), 4u);
}

// Each change the list can read of the shown entity alone, not only one with the others: the
// profile follows new mentions under the same name as it follows a fuller name.
TEST(BrowseEntitiesFollowTest, AnOpenProfileFollowsEachChangeOfItsListRowAlone) {
  const struct {
    const char* what;
    int64_t mentions;
    const char* name;
    int64_t total;  // the profile's mentions once it followed
  } cases[] = {
      {"new mentions, the name unchanged", 4, "Beatriz Almagr", 4},
      {"a fuller name, no new mention", 2, "Beatriz Almagro", 2},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    BrowseFixture fixture;
    BrowseViewModel& model = fixture.model();
    const int64_t t0 = BrowseFixture::local(2026, 1, 5, 10);
    const auto seen = [&](int64_t id, int64_t wallclock) {
      fixture.store.moment(id, wallclock, "org.mail");
      fixture.store.ocr(id, id, wallclock, "Beatriz Almagr");
      fixture.mention(1, "ocr_observation", id, wallclock);
    };
    fixture.entity(1, "person", "Beatriz Almagr", 2);
    seen(10, t0);
    seen(11, t0 + kMinute);
    model.loadPeople();
    fixture.loop.drain();
    ASSERT_EQ(model.selectedPerson()->id, 1);
    ASSERT_EQ(model.profileFacets()->total, 2);

    for (int64_t i = 2; i < c.mentions; ++i) seen(10 + i, t0 + i * kMinute);
    fixture.store.exec("UPDATE entity SET mention_count = ?, name = ?, name_norm = lower(?), last_seen_wallclock = ? "
                       "WHERE id = 1",
                       c.mentions, c.name, c.name, t0 + (c.mentions - 1) * kMinute);
    model.loadPeople();
    fixture.loop.drain();
    ASSERT_EQ(model.people().size(), 1u);
    ASSERT_TRUE(model.selectedPerson().has_value());
    EXPECT_EQ(*model.selectedPerson(), model.people()[0]);
    ASSERT_TRUE(model.profileFacets().has_value());
    EXPECT_EQ(model.profileFacets()->total, c.total);
    EXPECT_EQ(model.appearances().size(), static_cast<size_t>(c.total));
  }
}

TEST_F(BrowseEntitiesTest, OpeningAnEntityByIdSelectsAnyLiveKindAndIgnoresRemovedOnes) {
  fixture.entity(1, "link", "example.org", 1);
  fixture.entity(2, "person", "Gone", 1, 5);
  model.openEntity(2);
  fixture.loop.drain();
  EXPECT_FALSE(model.selectedPerson().has_value());
  model.openEntity(1);
  fixture.loop.drain();
  ASSERT_TRUE(model.selectedPerson().has_value());
  EXPECT_EQ(model.selectedPerson()->kind, "link");
}

}  // namespace
}  // namespace orlume::app
