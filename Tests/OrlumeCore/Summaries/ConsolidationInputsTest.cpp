#include "OrlumeCore/Summaries/ConsolidationInputs.hpp"

#include <gtest/gtest.h>

#include <map>
#include <utility>

#include "OrlumeCore/Knowledge/EntityStore.hpp"
#include "OrlumeCore/Knowledge/NLEnrichmentEngine.hpp"
#include "SummariesFixture.hpp"

namespace orlume {
namespace {

using testing::kDay;
using testing::kDayStart;
using testing::kHour;
using testing::kMinute;
using Source = SummaryCitation::SourceTable;

TEST(ConsolidationInputsTest, GathersOnlyWhatADayMaySay) {
  testing::SummariesFixture f;
  const int64_t overnight = f.addMeeting({kDayStart - kHour, kDayStart + kHour, "Overnight", "Review."});
  f.addMeeting({kDayStart + 2 * kHour, kDayStart + 3 * kHour, "Dismissed", "R", 1, "dismissed"});
  f.addMeeting({kDayStart + 4 * kHour, kDayStart + 5 * kHour, "Unreviewed", std::nullopt, std::nullopt});
  f.addMeeting({kDayStart + kDay, kDayStart + kDay + kHour, "Tomorrow", "R"});

  // Hour 9: the longer text wins; hour 10: a 39-character text never competes.
  f.addScreen(kDayStart + 9 * kHour, std::string(45, 'a'));
  f.addScreen(kDayStart + 9 * kHour + 10 * kMinute, std::string(50, 'b'), std::nullopt, std::nullopt);
  f.addScreen(kDayStart + 10 * kHour, std::string(39, 'c'));
  f.addScreen(kDayStart + kDay, std::string(60, 'd'));

  f.addScene(kDayStart + 9 * kHour, "code");
  f.addScene(kDayStart + 9 * kHour + 10 * kMinute, "code");
  f.addScene(kDayStart + 10 * kHour, "no_frame");
  f.addScene(kDayStart + 10 * kHour, "document", 1, 1);  // not the top label

  f.addEntity("person", "Ada", kDayStart + kHour, 3);
  f.addEntity("person", "Known", kDayStart - kDay, 50);

  auto db = f.db();
  const ConsolidationInputs in = ConsolidationInputs::gather(*db, kDayStart, kDayStart + kDay);
  ASSERT_EQ(in.meetings.size(), 1u);
  EXPECT_EQ(in.meetings[0].title, "Overnight");
  ASSERT_EQ(in.screen.size(), 1u);
  EXPECT_EQ(in.screen[0].text, std::string(50, 'b'));
  EXPECT_EQ(in.screen[0].app, std::nullopt);
  ASSERT_EQ(in.scenes.size(), 1u);
  EXPECT_EQ(in.scenes[0].frames, 2);
  ASSERT_EQ(in.entities.size(), 1u);
  EXPECT_EQ(in.entities[0].name, "Ada");
  EXPECT_EQ(in.momentTimes.size(), 3u);
  EXPECT_EQ(in.count(), 4);
  EXPECT_EQ(in.citations(),
            (std::vector<SummaryCitation>{
                SummaryCitation(Source::meeting, overnight, kDayStart - kHour, 0),
                SummaryCitation(Source::sceneObservation, in.scenes[0].repId, kDayStart + 9 * kHour, 0),
                SummaryCitation(Source::ocrObservation, kDayStart + 9 * kHour + 10 * kMinute,
                                kDayStart + 9 * kHour + 10 * kMinute, 0)}));
}

// The day's people and places as the enrichment stores them from the screens of the day: pieces
// of words (a month a terminal wrapped, a weekday a window cut after "by", a sliver of a key, a
// name still being typed, an icon read as text) are none of them, and one town read in several
// ways is one place under the spelling seen most.
TEST(ConsolidationInputsTest, ADaysPeopleAndPlacesHoldNoPiecesOfWordsAndOneTownOnce) {
  testing::SummariesFixture f;
  const std::vector<std::string> screens = {
      "Hotels in Troms@",
      "Weather in Troms\u00f8 today",
      "Weather in Troms\u00f8 today",
      "Ferry times in Tromse",
      "Weather in Troms\u00f8 today",
      "Review due by Frida\n3 tasks left",
      "Our conference in Septemb\ner, see the notes",
      "=) Neil\tNotes \u2014 Text Editor",
      "Wi-Fi key: Ll Harbour",
      "Oleg Varly_",
      "Matteo Bt",
  };
  const EntityStore store(f.db());
  const NLEnrichmentEngine engine;
  for (size_t i = 0; i < screens.size(); ++i) {
    const int64_t at = kDayStart + 9 * kHour + static_cast<int64_t>(i) * kMinute;
    f.addScreen(at, screens[i], "org.example.editor", "notes.txt", std::nullopt);
    const auto known = [&](std::string_view name) { return store.knownNameKind(name); };
    store.commit(EntityStore::Source::ocr, at, {screens[i], at, at, 0}, engine.extract(screens[i], known));
  }
  auto db = f.db();
  const ConsolidationInputs in = ConsolidationInputs::gather(*db, kDayStart, kDayStart + kDay);
  std::map<std::pair<std::string, std::string>, int64_t> named;
  for (const auto& entity : in.entities) {
    if (entity.kind == "person" || entity.kind == "place" || entity.kind == "organization") {
      named[{entity.kind, entity.name}] = entity.mentions;
    }
  }
  EXPECT_EQ(named, (std::map<std::pair<std::string, std::string>, int64_t>{
                       {{"place", "Troms\u00f8"}, 5}, {{"person", "Oleg"}, 1}, {{"person", "Matteo"}, 1}}));
}

TEST(ConsolidationInputsTest, AWeekReadsItsDailySummariesWithTextInOrder) {
  testing::SummariesFixture f;
  f.db()->write([&](DatabaseConnection& c) {
    for (const auto& [key, start, text] : std::vector<std::tuple<std::string, int64_t, std::optional<std::string>>>{
             {"2025-03-12", kDayStart - 2 * kDay, "Wednesday."},
             {"2025-03-10", kDayStart - 4 * kDay, "Monday."},
             {"2025-03-11", kDayStart - 3 * kDay, std::nullopt},
             {"2025-03-17", kDayStart + 3 * kDay, "Next week."}}) {
      c.execute("INSERT INTO summary (period, period_key, start_wallclock, end_wallclock, tz_offset, summary, "
                "coverage_ratio) VALUES ('daily', ?, ?, ?, 0, ?, 0.5)",
                key, start, start + kDay, text);
    }
  });
  auto db = f.db();
  const auto rows = DailyRow::inWeek(*db, kDayStart - 4 * kDay, kDayStart + 3 * kDay);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].key, "2025-03-10");
  EXPECT_EQ(rows[1].text, "Wednesday.");
  EXPECT_EQ(rows[1].coverage, 0.5);
}

}  // namespace
}  // namespace orlume
