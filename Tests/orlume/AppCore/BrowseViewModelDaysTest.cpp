// The browse model's day and week surfaces over small stores: the day list and its summaries,
// the day's search marks, the week's coverage, the surface refresh, and how failures reach the
// banner. Days are local to Berlin, both in the calendar and in the database's date function.
#include <gtest/gtest.h>

#include "orlume/AppCore/BrowseTestSupport.hpp"
#include "orlume/AppCore/BrowseViewModel.hpp"

namespace orlume::app {
namespace {

using testing::BrowseFixture;
using Mode = BrowseViewModel::Mode;
constexpr int64_t kSecond = 1'000'000'000;

int64_t local(int year, int month, int day, int hour = 0, int minute = 0, double second = 0) {
  return BrowseFixture::local(year, month, day, hour, minute, second);
}

std::vector<std::pair<int64_t, int64_t>> pairsOf(const std::vector<DaySpan>& spans) {
  std::vector<std::pair<int64_t, int64_t>> pairs;
  for (const DaySpan& span : spans) pairs.emplace_back(span.start, span.end);
  return pairs;
}

class BrowseDaysTest : public ::testing::Test {
 protected:
  BrowseFixture fixture;
  BrowseViewModel& model = fixture.model();
};

TEST_F(BrowseDaysTest, AFreshModelShowsTodayAndHasOpenedNothing) {
  EXPECT_EQ(model.mode(), Mode::day);
  EXPECT_EQ(model.selectedDay(), (DayKey{2026, 3, 12}));
  EXPECT_TRUE(model.daysWithData().empty() && model.summaries().empty() && model.people().empty() &&
              model.meetings().empty() && model.weekDensity().empty() && model.dayTicks().empty());
  EXPECT_FALSE(model.loadedDays() || model.loadedPeople() || model.loadedMeetings() || model.surgeryPending());
  EXPECT_FALSE(model.readError().has_value());
  EXPECT_FALSE(model.desiredPlayhead().has_value());
  EXPECT_EQ(model.dayReloadToken(), 0);
  EXPECT_EQ(fixture.opens, 0);
}

TEST_F(BrowseDaysTest, ModeNamesAreExact) {
  EXPECT_EQ(BrowseViewModel::modeFromString("Entities"), Mode::people);
  EXPECT_EQ(BrowseViewModel::modeFromString("entities"), std::nullopt);
  EXPECT_EQ(BrowseViewModel::modeFromString("People"), std::nullopt);
  std::vector<std::string_view> names;
  for (Mode mode : BrowseViewModel::allModes) names.push_back(BrowseViewModel::toString(mode));
  EXPECT_EQ(names, (std::vector<std::string_view>{"Day", "Week", "Entities", "Meetings"}));
}

TEST_F(BrowseDaysTest, TheDayListIsNewestFirstAndMovesTheSelectionOnlyWhenItsDayHasNoData) {
  fixture.store.moment(1, local(2026, 3, 10, 23, 59, 59.9));
  fixture.store.moment(2, local(2026, 3, 11, 0, 0, 0));
  fixture.store.moment(3, local(2026, 3, 11, 9, 15));
  fixture.store.moment(4, local(2026, 3, 11, 14, 1));
  fixture.store.moment(5, local(2026, 3, 11, 14, 2));
  fixture.store.moment(6, local(2026, 3, 9, 8));
  fixture.store.moment(7, local(2026, 3, 12, 8));
  fixture.store.exec("UPDATE moment SET deleted_at = 1 WHERE id = 7");
  fixture.store.segment({.id = local(2026, 3, 11, 10), .filePath = "audio/a.m4a"});
  fixture.store.segment({.id = local(2026, 3, 11, 11)});  // no file: still a conversation that began
  fixture.store.segment({.id = local(2026, 3, 11, 12), .deletedAt = 1});
  fixture.store.segment({.id = local(2026, 3, 11, 13), .filePath = "audio/silent.m4a"});  // nothing said
  fixture.store.segment({.id = local(2026, 3, 11, 14), .filePath = "audio/erased.m4a"});  // its words deleted
  for (int hour : {10, 11, 12}) {
    fixture.store.transcript({.id = hour, .segmentId = local(2026, 3, 11, hour), .wallclock = local(2026, 3, 11, hour),
                              .text = "hello"});
  }
  fixture.store.transcript({.id = 14, .segmentId = local(2026, 3, 11, 14), .wallclock = local(2026, 3, 11, 14),
                            .text = "gone", .deletedAt = 1});
  fixture.store.segment({.id = local(2026, 3, 8, 12), .filePath = "audio/b.m4a"});  // a day without screens
  fixture.store.segment({.id = local(2026, 3, 7, 12), .deletedAt = 1});               // nothing kept

  model.loadDaysWithData();
  fixture.loop.drain();

  // A day of sound alone (a desktop that shares no screen) is a captured day too; a day of deleted
  // recordings alone is none.
  EXPECT_EQ(model.daysWithData(),
            (std::vector<DayKey>{{2026, 3, 11}, {2026, 3, 10}, {2026, 3, 9}, {2026, 3, 8}}));
  EXPECT_EQ(model.selectedDay(), (DayKey{2026, 3, 11}));
  EXPECT_TRUE(model.loadedDays());
  ASSERT_EQ(model.summaries().size(), 4u);
  std::array<int64_t, 24> eleventh{};
  eleventh[0] = 1;
  eleventh[9] = 1;
  eleventh[14] = 2;
  EXPECT_EQ(model.summaries().at("2026-03-11").hourCounts, eleventh);
  EXPECT_EQ(model.summaries().at("2026-03-11").talkCount, 2);
  EXPECT_EQ(model.summaries().at("2026-03-10").hourCounts[23], 1);
  EXPECT_EQ(model.summaries().at("2026-03-10").talkCount, 0);
  EXPECT_EQ(model.summaries().at("2026-03-08").hourCounts, (std::array<int64_t, 24>{}));
  EXPECT_EQ(model.summaries().at("2026-03-08").talkCount, 0);

  model.setSelectedDay({2026, 3, 9});
  model.loadDaysWithData();
  fixture.loop.drain();
  EXPECT_EQ(model.selectedDay(), (DayKey{2026, 3, 9}));
}

TEST_F(BrowseDaysTest, ADaysRecordingsThatWaitForTranscriptionAreCountedWithWhatTheyWaitFor) {
  fixture.store.moment(1, local(2026, 3, 11, 9));
  fixture.store.moment(2, local(2026, 3, 10, 9));
  fixture.store.segment({.id = local(2026, 3, 11, 10), .transcribed = false});
  fixture.store.segment({.id = local(2026, 3, 11, 11), .transcribed = false});
  fixture.store.segment({.id = local(2026, 3, 11, 12), .deletedAt = 1, .transcribed = false});  // gone: not waiting
  fixture.store.segment({.id = local(2026, 3, 11, 13)});  // transcribed, nothing said
  fixture.store.segment({.id = local(2026, 3, 10, 13)});
  fixture.store.transcript({.id = 1, .segmentId = local(2026, 3, 10, 13), .wallclock = local(2026, 3, 10, 13), .text = "hi"});
  fixture.speechModelMissing = true;

  model.loadDaysWithData();
  fixture.loop.drain();
  ASSERT_EQ(model.summaries().size(), 2u);
  EXPECT_EQ(model.summaries().at("2026-03-11").talkCount, 0);
  EXPECT_EQ(model.summaries().at("2026-03-11").waitingCount, 2);
  EXPECT_EQ(model.summaries().at("2026-03-10").waitingCount, 0);
  EXPECT_TRUE(model.speechModelMissing());

  // The model arrives: the next read says so, though no count changed.
  fixture.speechModelMissing = false;
  int changes = 0;
  model.observers().add([&] { ++changes; });
  model.loadDaysWithData();
  fixture.loop.drain();
  EXPECT_FALSE(model.speechModelMissing());
  EXPECT_GE(changes, 1);
}

TEST_F(BrowseDaysTest, AnEmptyStoreKeepsTodaySelectedAndStillCountsAsLoaded) {
  model.loadDaysWithData();
  fixture.loop.drain();
  EXPECT_TRUE(model.daysWithData().empty());
  EXPECT_EQ(model.selectedDay(), (DayKey{2026, 3, 12}));
  EXPECT_TRUE(model.summaries().empty());
  EXPECT_TRUE(model.loadedDays());
}

TEST(BrowseParseDayTest, ThreeDecimalPiecesMakeADayWhateverTheirRange) {
  EXPECT_EQ(BrowseViewModel::parseDay("2026-03-07"), (DayKey{2026, 3, 7}));
  EXPECT_EQ(BrowseViewModel::parseDay("2026-13-40"), (DayKey{2026, 13, 40}));
  EXPECT_EQ(BrowseViewModel::parseDay("--2026--3-7-"), (DayKey{2026, 3, 7}));
  for (const char* text : {"", "2026-03", "2026-03-07-01", "2026-0x-07", "2026- 3-07", "twenty-six-7"}) {
    EXPECT_EQ(BrowseViewModel::parseDay(text), std::nullopt) << text;
  }
}

TEST_F(BrowseDaysTest, DayTicksMarkEachHitOfTheSelectedDayAndNeedAQuery) {
  fixture.store.moment(1, local(2026, 3, 11, 10));
  fixture.store.ocr(1, 1, local(2026, 3, 11, 10), "quarterly report draft");
  fixture.store.segment({.id = local(2026, 3, 11, 11), .filePath = "audio/a.m4a"});
  fixture.store.transcript({.id = 1, .segmentId = local(2026, 3, 11, 11), .wallclock = local(2026, 3, 11, 11, 0, 5),
                            .text = "the report numbers"});
  fixture.store.moment(2, local(2026, 3, 10, 10));
  fixture.store.ocr(2, 2, local(2026, 3, 10, 10), "another report");
  model.setSelectedDay({2026, 3, 11});

  model.loadDayTicks();
  EXPECT_TRUE(fixture.loop.background.empty());  // no query, no search
  EXPECT_TRUE(model.dayTicks().empty());

  model.setQuery("repo");
  model.loadDayTicks();
  fixture.loop.drain();
  std::vector<std::pair<int64_t, bool>> ticks;
  for (const TimelineModel::Tick& tick : model.dayTicks()) ticks.emplace_back(tick.t, tick.screen);
  std::sort(ticks.begin(), ticks.end());
  EXPECT_EQ(ticks, (std::vector<std::pair<int64_t, bool>>{{local(2026, 3, 11, 10), true},
                                                          {local(2026, 3, 11, 11, 0, 5), false}}));

  model.setQuery("   ");  // runs a search for the empty phrase, which finds nothing
  model.loadDayTicks();
  EXPECT_FALSE(fixture.loop.background.empty());
  fixture.loop.drain();
  EXPECT_TRUE(model.dayTicks().empty());
  EXPECT_FALSE(model.readError().has_value());
}

TEST_F(BrowseDaysTest, TicksOfADayTheUserHasLeftNeverShowUnderTheNewDay) {
  fixture.store.moment(1, local(2026, 3, 11, 10));
  fixture.store.ocr(1, 1, local(2026, 3, 11, 10), "report");
  model.setQuery("report");
  model.setSelectedDay({2026, 3, 11});
  model.loadDayTicks();
  model.setSelectedDay({2026, 3, 10});
  model.loadDayTicks();
  // The newer day's search finishes first; the older one, finishing last, must not win.
  fixture.loop.runBackground(1);
  fixture.loop.drain();
  EXPECT_TRUE(model.dayTicks().empty());
}

TEST_F(BrowseDaysTest, OpeningFailuresAreShownAndRetriedUntilTheReaderOpensThenItIsKept) {
  fixture.openFailure = "the keyring is locked";
  model.loadDaysWithData();
  EXPECT_EQ(fixture.opens, 0) << "the store is opened off the main thread: a keyring prompt must not freeze it";
  fixture.loop.drain();
  EXPECT_EQ(model.readError(), "Couldn't open the memory database \u2014 the keyring is locked");
  EXPECT_TRUE(model.loadedDays());
  EXPECT_EQ(fixture.logLines.front(), "Orlume browse: opening reader FAILED: the keyring is locked");
  const int opensAfterFailure = fixture.opens;
  EXPECT_GE(opensAfterFailure, 1);

  fixture.openFailure.reset();
  model.loadDaysWithData();
  fixture.loop.drain();
  EXPECT_EQ(fixture.opens, opensAfterFailure + 1);
  EXPECT_FALSE(model.readError().has_value());
  model.loadWeek();
  model.loadMeetings();
  fixture.loop.drain();
  EXPECT_EQ(fixture.opens, opensAfterFailure + 1);
}

TEST_F(BrowseDaysTest, AFailedReadStaysOnTheBannerUntilThatReadSucceeds) {
  fixture.store.exec("ALTER TABLE meeting RENAME TO meeting_away");
  model.loadMeetings();
  fixture.loop.drain();
  ASSERT_TRUE(model.readError().has_value());
  EXPECT_TRUE(model.readError()->starts_with("Couldn't read the meetings list \u2014 "));
  EXPECT_TRUE(model.loadedMeetings());

  model.loadDaysWithData();  // an unrelated success says nothing about the meetings
  fixture.loop.drain();
  EXPECT_TRUE(model.readError()->starts_with("Couldn't read the meetings list"));

  fixture.store.exec("ALTER TABLE meeting_away RENAME TO meeting");
  model.loadMeetings();
  fixture.loop.drain();
  EXPECT_FALSE(model.readError().has_value());
}

TEST_F(BrowseDaysTest, AFailedWeekReadEmptiesTheWeekAndNamesTheWeeksCoverage) {
  model.loadWeek();
  fixture.loop.drain();
  ASSERT_EQ(model.weekDensity().size(), 7u);
  fixture.store.exec("DROP TABLE capture_state_event");
  model.loadWeek();
  fixture.loop.drain();
  EXPECT_TRUE(model.weekDensity().empty());
  ASSERT_TRUE(model.readError().has_value());
  EXPECT_TRUE(model.readError()->starts_with("Couldn't read the week's coverage \u2014 "));
  EXPECT_NE(model.readError()->find("capture_state_event"), std::string::npos);
}

class BuildDayTest : public ::testing::Test {
 protected:
  DayDensity tuesday(const BrowseViewModel::WeekRaw& raw, std::vector<int64_t> hits = {}) {
    return BrowseViewModel::buildDay(day, raw, std::move(hits), *currentCalendar(), fixture.now);
  }
  BrowseFixture fixture;  // pins the zone
  DayKey day{2026, 3, 10};
};

TEST_F(BuildDayTest, ScreenCapturesJoinWithin180SecondsAndALoneCaptureCoversNothing) {
  BrowseViewModel::WeekRaw raw;
  raw.moments = {local(2026, 3, 10, 10), local(2026, 3, 10, 10, 2), local(2026, 3, 10, 10, 4, 30),
                 local(2026, 3, 10, 10, 8)};
  const DayDensity density = tuesday(raw);
  EXPECT_EQ(pairsOf(density.captured),
            (std::vector<std::pair<int64_t, int64_t>>{{local(2026, 3, 10, 10), local(2026, 3, 10, 10, 4, 30)}}));
  EXPECT_EQ(density.coveredNs, 270 * kSecond);
}

TEST_F(BuildDayTest, MidnightSplitsScreenCoverageBetweenTheTwoDays) {
  BrowseViewModel::WeekRaw raw;
  raw.moments = {local(2026, 3, 10, 23, 58), local(2026, 3, 10, 23, 59, 30), local(2026, 3, 11, 0, 0, 30),
                 local(2026, 3, 11, 0, 1)};
  EXPECT_EQ(pairsOf(tuesday(raw).captured),
            (std::vector<std::pair<int64_t, int64_t>>{{local(2026, 3, 10, 23, 58), local(2026, 3, 10, 23, 59, 30)}}));
  const DayDensity wednesday = BrowseViewModel::buildDay({2026, 3, 11}, raw, {}, *currentCalendar(), fixture.now);
  EXPECT_EQ(pairsOf(wednesday.captured),
            (std::vector<std::pair<int64_t, int64_t>>{{local(2026, 3, 11, 0, 0, 30), local(2026, 3, 11, 0, 1)}}));
}

TEST_F(BuildDayTest, VideoJoinsWithinThreeSecondsAndAudioWithinOne) {
  struct Case {
    double secondStart;  // seconds after 10:05:00
    size_t videoSpans;
    size_t audioSpans;
  };
  for (const Case& c : {Case{2, 1, 2}, Case{4, 2, 2}, Case{0.5, 1, 1}, Case{1.5, 1, 2}}) {
    BrowseViewModel::WeekRaw raw;
    const int64_t firstEnd = local(2026, 3, 10, 10, 5);
    const int64_t secondStart = firstEnd + static_cast<int64_t>(c.secondStart * 1e9);
    raw.chunks = {{local(2026, 3, 10, 10), firstEnd, 1}, {secondStart, local(2026, 3, 10, 10, 10), 1}};
    raw.audio = {{local(2026, 3, 10, 10), firstEnd}, {secondStart, local(2026, 3, 10, 10, 10)}};
    raw.talks = {local(2026, 3, 10, 10), secondStart, local(2026, 3, 11, 10)};
    const DayDensity density = tuesday(raw);
    EXPECT_EQ(density.video.size(), c.videoSpans) << c.secondStart;
    EXPECT_EQ(density.audio.size(), c.audioSpans) << c.secondStart;
    EXPECT_EQ(density.talkCount, 2);
  }
}

TEST_F(BuildDayTest, ADayWithoutDataIsOneGapAndNamesNoDisplay) {
  BrowseViewModel::WeekRaw raw;
  raw.firstCapture = local(2026, 3, 2, 9);  // recording began the week before
  const DayDensity density = tuesday(raw);
  ASSERT_EQ(density.gaps.size(), 1u);
  EXPECT_EQ(density.gaps[0].start, day.startNs(*currentCalendar()));
  EXPECT_EQ(density.gaps[0].end, day.endNs(*currentCalendar()));
  EXPECT_EQ(density.gaps[0].kind, DayGap::Kind::gap);
  EXPECT_TRUE(density.captured.empty() && density.video.empty() && density.audio.empty());
  EXPECT_EQ(density.coveredNs, 0);
  EXPECT_EQ(density.talkCount, 0);
  EXPECT_FALSE(density.preferredDisplay.has_value());
  EXPECT_EQ(density.id(), "2026-03-10");
}

TEST_F(BuildDayTest, GapsAreNamedByTheEventsInsideThem) {
  BrowseViewModel::WeekRaw raw;
  raw.firstCapture = local(2026, 3, 2, 9);
  for (int minute = 0; minute <= 2; ++minute) raw.moments.push_back(local(2026, 3, 10, 9, minute));
  for (int minute = 0; minute <= 2; ++minute) raw.moments.push_back(local(2026, 3, 10, 12, minute));
  raw.events = {{local(2026, 3, 10, 8), "screen_locked"},
                {local(2026, 3, 10, 8, 30), "idle_skipped"},
                {local(2026, 3, 10, 10), "idle_skipped"},
                {local(2026, 3, 10, 11), "paused"}};
  std::vector<DayGap::Kind> kinds;
  for (const DayGap& gap : tuesday(raw).gaps) kinds.push_back(gap.kind);
  // Each stretch is told by the state in force along it: nothing known before 8:00, locked,
  // idle once unlocked until after the morning's captures, paused from 11:00 to the day's end.
  EXPECT_EQ(kinds, (std::vector<DayGap::Kind>{DayGap::Kind::gap, DayGap::Kind::excluded, DayGap::Kind::idle,
                                              DayGap::Kind::idle, DayGap::Kind::gap, DayGap::Kind::gap}));
}

TEST_F(BuildDayTest, NothingIsDrawnOrOfferedAfterNow) {
  // Now is Thursday 12 March, 15:00; a chunk still being written since 14:00 Thursday.
  BrowseViewModel::WeekRaw raw;
  raw.firstCapture = local(2026, 3, 2, 9);
  raw.chunks = {{local(2026, 3, 12, 14), local(2026, 3, 15, 23, 59), 1}};
  raw.audio = {{local(2026, 3, 12, 14), local(2026, 3, 15, 23, 59)}};
  struct Case {
    DayKey day;
    std::vector<std::pair<int64_t, int64_t>> video;
    int64_t until;
  };
  const auto calendar = currentCalendar();
  const std::vector<Case> cases{
      {{2026, 3, 12}, {{local(2026, 3, 12, 14), fixture.now}}, fixture.now},
      {{2026, 3, 13}, {}, fixture.now},
      {{2026, 3, 15}, {}, fixture.now},
  };
  for (const Case& c : cases) {
    const DayDensity density = BrowseViewModel::buildDay(c.day, raw, {}, *calendar, fixture.now);
    EXPECT_EQ(pairsOf(density.video), c.video) << c.day.id();
    EXPECT_EQ(pairsOf(density.audio), c.video) << c.day.id();
    EXPECT_EQ(density.until, c.until) << c.day.id();
    for (const DayGap& gap : density.gaps) EXPECT_LE(gap.end, fixture.now) << c.day.id();
    EXPECT_FALSE(density.hasHappened(fixture.now + 1)) << c.day.id();
  }
  // Today's gap before the chunk runs from midnight to 14:00 and stops there.
  const DayDensity today = BrowseViewModel::buildDay({2026, 3, 12}, raw, {}, *calendar, fixture.now);
  ASSERT_FALSE(today.gaps.empty());
  EXPECT_EQ(today.gaps.back().end, fixture.now);
  EXPECT_TRUE(BrowseViewModel::buildDay({2026, 3, 13}, raw, {}, *calendar, fixture.now).gaps.empty());
  // A past day is whole.
  EXPECT_EQ(tuesday({}).until, day.endNs(*calendar));
}

TEST_F(BuildDayTest, TimeBeforeTheFirstRecordingIsNoGap) {
  struct Case {
    const char* name;
    std::optional<int64_t> firstCapture;
    std::vector<std::pair<int64_t, int64_t>> gaps;
  };
  const int64_t start = day.startNs(*currentCalendar());
  const int64_t end = day.endNs(*currentCalendar());
  const std::vector<Case> cases{
      {"nothing ever recorded", std::nullopt, {}},
      {"recording began the next day", local(2026, 3, 11, 8), {}},
      {"recording began at this day's end", end, {}},
      {"recording began at 9:00 this day", local(2026, 3, 10, 9), {{local(2026, 3, 10, 9), local(2026, 3, 10, 12)},
                                                                  {local(2026, 3, 10, 12, 2), end}}},
      {"recording began the day before", local(2026, 3, 9, 23),
       {{start, local(2026, 3, 10, 12)}, {local(2026, 3, 10, 12, 2), end}}},
  };
  for (const Case& c : cases) {
    BrowseViewModel::WeekRaw raw;
    raw.firstCapture = c.firstCapture;
    for (int minute = 0; minute <= 2; ++minute) raw.moments.push_back(local(2026, 3, 10, 12, minute));
    std::vector<std::pair<int64_t, int64_t>> gaps;
    for (const DayGap& gap : tuesday(raw).gaps) gaps.emplace_back(gap.start, gap.end);
    EXPECT_EQ(gaps, c.gaps) << c.name;
  }
}

TEST_F(BuildDayTest, ThePreferredDisplayHasTheMostVideoAndUnknownDisplaysNameNone) {
  BrowseViewModel::WeekRaw raw;
  raw.chunks = {{local(2026, 3, 10, 9), local(2026, 3, 10, 9, 30), 1},
                {local(2026, 3, 10, 10), local(2026, 3, 10, 10, 40), 2}};
  EXPECT_EQ(tuesday(raw).preferredDisplay, 2);
  raw.chunks.push_back({local(2026, 3, 10, 12), local(2026, 3, 10, 12, 50), std::nullopt});
  EXPECT_EQ(tuesday(raw).preferredDisplay, std::nullopt);
}

TEST_F(BrowseDaysTest, TheWeekHoldsSevenDaysWithOpenChunksRunningUntilNowAndHitsOnTheirOwnDay) {
  fixture.store.videoChunk(local(2026, 3, 10, 10), std::nullopt);
  fixture.store.moment(1, local(2026, 3, 10, 9));
  fixture.store.ocr(1, 1, local(2026, 3, 10, 9), "budget meeting notes");
  fixture.store.segment({.id = local(2026, 3, 12, 9), .ended = local(2026, 3, 12, 9, 10), .filePath = "audio/a.m4a"});
  fixture.store.segment({.id = local(2026, 3, 12, 10), .ended = local(2026, 3, 12, 10, 10)});  // file removed
  fixture.store.segment({.id = local(2026, 3, 12, 11), .ended = local(2026, 3, 12, 11, 10), .filePath = "audio/b.m4a"});
  fixture.store.transcript({.id = 1, .segmentId = local(2026, 3, 12, 9), .wallclock = local(2026, 3, 12, 9),
                            .text = "morning"});
  model.setSelectedDay({2026, 3, 11});
  model.setQuery("budget");
  model.loadWeek();
  fixture.loop.drain();

  const auto calendar = currentCalendar();
  const std::vector<DayDensity>& week = model.weekDensity();
  ASSERT_EQ(week.size(), 7u);
  EXPECT_EQ(week.front().day, (DayKey{2026, 3, 9}));
  EXPECT_EQ(week.back().day, (DayKey{2026, 3, 15}));
  EXPECT_TRUE(week[0].video.empty());
  EXPECT_EQ(pairsOf(week[1].video),
            (std::vector<std::pair<int64_t, int64_t>>{{local(2026, 3, 10, 10), week[1].day.endNs(*calendar)}}));
  EXPECT_EQ(pairsOf(week[2].video), (std::vector<std::pair<int64_t, int64_t>>{
                                        {week[2].day.startNs(*calendar), week[2].day.endNs(*calendar)}}));
  // Thursday's open chunk stops now; the days after now show nothing.
  EXPECT_EQ(pairsOf(week[3].video),
            (std::vector<std::pair<int64_t, int64_t>>{{week[3].day.startNs(*calendar), fixture.now}}));
  for (size_t i = 4; i < 7; ++i) EXPECT_TRUE(week[i].video.empty()) << week[i].id();
  EXPECT_EQ(week[1].hitTimes, (std::vector<int64_t>{local(2026, 3, 10, 9)}));
  for (size_t i = 0; i < 7; ++i) {
    if (i != 1) {
      EXPECT_TRUE(week[i].hitTimes.empty()) << week[i].id();
    }
  }
  // Only the recording in which something was said counts; both with a file draw their band.
  EXPECT_EQ(week[3].talkCount, 1);
  EXPECT_EQ(week[3].audio.size(), 2u);
}

TEST_F(BrowseDaysTest, ARefreshReloadsTheDayListAndOnlyTheSurfaceThatShows) {
  fixture.store.moment(1, local(2026, 3, 11, 10));
  fixture.store.ocr(1, 1, local(2026, 3, 11, 10), "report");
  model.setMode(Mode::people);
  model.refreshCurrentSurface(true);
  fixture.loop.drain();
  EXPECT_TRUE(model.loadedDays());
  EXPECT_FALSE(model.loadedPeople());
  EXPECT_EQ(model.dayReloadToken(), 0);

  model.setMode(Mode::week);
  model.refreshCurrentSurface(true);
  fixture.loop.drain();
  EXPECT_EQ(model.weekDensity().size(), 7u);
  EXPECT_EQ(model.dayReloadToken(), 0);

  model.setMode(Mode::day);
  model.setQuery("report");
  size_t ticksWhenTokenMoved = 0;
  model.observers().add([&] {
    if (model.dayReloadToken() == 1 && ticksWhenTokenMoved == 0) ticksWhenTokenMoved = model.dayTicks().size();
  });
  model.refreshCurrentSurface(true);
  fixture.loop.drain();
  EXPECT_EQ(model.dayReloadToken(), 1);
  EXPECT_EQ(ticksWhenTokenMoved, 1u);  // the pane reloading on the token finds the new ticks
  model.refreshCurrentSurface(false);
  fixture.loop.drain();
  EXPECT_EQ(model.dayReloadToken(), 1);
}

TEST_F(BrowseDaysTest, ARefreshThatReadsWhatIsShownPublishesNothing) {
  // The minute loop and every activation re-read the surface: when the rows read the same, the
  // views must not be told to rebuild (their lists would jump back to the top).
  fixture.store.moment(1, local(2026, 3, 11, 10));
  fixture.store.ocr(1, 1, local(2026, 3, 11, 10), "report");
  fixture.store.videoChunk(local(2026, 3, 11, 9), local(2026, 3, 11, 11));
  fixture.store.segment({.id = local(2026, 3, 11, 10), .ended = local(2026, 3, 11, 10, 5), .filePath = "audio/a.m4a"});
  fixture.store.transcript({.id = 1, .segmentId = local(2026, 3, 11, 10), .wallclock = local(2026, 3, 11, 10),
                            .text = "report"});
  fixture.store.meeting({.start = local(2026, 3, 11, 10), .end = local(2026, 3, 11, 10, 30)});
  model.setQuery("report");
  model.loadPeople();
  model.loadMeetings();
  fixture.loop.drain();
  int published = 0;
  model.observers().add([&] { ++published; });
  for (Mode mode : BrowseViewModel::allModes) {
    model.setMode(mode);
    model.refreshCurrentSurface(false);
    fixture.loop.drain();
    published = 0;
    model.refreshCurrentSurface(false);
    fixture.loop.drain();
    EXPECT_EQ(published, 0) << BrowseViewModel::toString(mode);
  }
  // New rows are published.
  fixture.store.moment(2, local(2026, 3, 12, 9));
  model.refreshCurrentSurface(false);
  fixture.loop.drain();
  EXPECT_GT(published, 0);
  EXPECT_EQ(model.daysWithData().size(), 2u);
}

}  // namespace
}  // namespace orlume::app
