// What the browse window says about its values: counts, groups, headings, clock times at the
// recorded offset, the week's title, a strip's covered time and the copied transcript.
#include "orlume/AppCore/BrowseTexts.hpp"

#include <gtest/gtest.h>

#include "orlume/AppCore/BrowseTestSupport.hpp"

namespace orlume::app {
namespace {

using testing::BrowseFixture;
constexpr int64_t kMinuteNs = 60'000'000'000;

TEST(BrowseTextsTest, CountsTakeTheSingularOnlyForOneAndGroupTheirDigits) {
  BrowseFixture fixture;  // British English: digits grouped with commas
  EXPECT_EQ(BrowseTexts::mentions(12345), "12,345 mentions");
  EXPECT_EQ(BrowseTexts::conversations(1000), "1,000 conversations");
  EXPECT_EQ(BrowseTexts::talks(2500), "2,500 talks");
  EXPECT_EQ(BrowseTexts::grouped(999), "999");
  EXPECT_EQ(BrowseTexts::conversations(1), "1 conversation");
  EXPECT_EQ(BrowseTexts::conversations(0), "0 conversations");
  EXPECT_EQ(BrowseTexts::conversations(12), "12 conversations");
  EXPECT_EQ(BrowseTexts::mentions(1), "1 mention");
  EXPECT_EQ(BrowseTexts::mentions(0), "0 mentions");
  EXPECT_EQ(BrowseTexts::talks(0), "\u2014");
  EXPECT_EQ(BrowseTexts::talks(1), "1 talk");
  EXPECT_EQ(BrowseTexts::talks(3), "3 talks");
}

TEST(BrowseTextsTest, ADaysSoundSaysWhatItsUntranscribedRecordingsWaitFor) {
  BrowseFixture fixture;
  struct Case {
    int64_t talks;
    int64_t waiting;
    bool modelMissing;
    std::string text;
  };
  const Case cases[] = {
      {0, 0, false, "0 conversations"},
      {0, 0, true, "0 conversations"},  // nothing waits: the missing model changes nothing
      {3, 0, true, "3 conversations"},
      {0, 1, true, "0 conversations \u00b7 1 recording waits for the speech model"},
      {0, 1200, true, "0 conversations \u00b7 1,200 recordings wait for the speech model"},
      {2, 5, false, "2 conversations \u00b7 5 recordings wait for transcription"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BrowseTexts::daySound(DaySummary{.talkCount = c.talks, .waitingCount = c.waiting}, c.modelMissing), c.text)
        << c.talks << " " << c.waiting << " " << c.modelMissing;
  }
  EXPECT_NE(BrowseTexts::meetingsEmptyText(true).find("waits for the speech model"), std::string::npos);
  EXPECT_EQ(BrowseTexts::meetingsEmptyText(true).find("catches up"), std::string::npos);
  EXPECT_NE(BrowseTexts::meetingsEmptyText(false).find("after transcription catches up"), std::string::npos);
}

TEST(BrowseTextsTest, SparkBarsFillThePeakKeepSmallHoursVisibleAndStubEmptyOnes) {
  EXPECT_DOUBLE_EQ(BrowseTexts::sparkBarHeight(5, 5, 16), 16);
  EXPECT_DOUBLE_EQ(BrowseTexts::sparkBarHeight(1, 100, 16), 2);  // 8 % is 1.28, raised to 2
  EXPECT_DOUBLE_EQ(BrowseTexts::sparkBarHeight(10, 40, 16), 4);
  EXPECT_DOUBLE_EQ(BrowseTexts::sparkBarHeight(0, 40, 16), 2);
  EXPECT_DOUBLE_EQ(BrowseTexts::sparkBarHeight(0, 0, 16), 2);
}

TEST(BrowseTextsTest, EntitiesGroupByKindInFixedOrderAndTheEmptyTextQuotesTheFilter) {
  const std::vector<PersonSummary> people{{.id = 1, .kind = "place", .name = "Berlin"},
                                          {.id = 2, .kind = "person", .name = "Ada"},
                                          {.id = 3, .kind = "link", .name = "x.org"},
                                          {.id = 4, .kind = "person", .name = "Bea"}};
  std::vector<std::string> seen;
  for (const auto& group : BrowseTexts::peopleByKind(people)) {
    seen.push_back(group.label);
    for (const auto& person : group.items) seen.push_back(person.name);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"PEOPLE", "Ada", "Bea", "PLACES", "Berlin"}));
  EXPECT_EQ(BrowseTexts::entityEmptyText(""), "No people, organisations or places recognised yet.");
  EXPECT_EQ(BrowseTexts::entityEmptyText(" ad "), "No entities match \u201c ad \u201d.");
}

TEST(BrowseTextsTest, MeetingsGroupUnderTodayYesterdayOrTheirDateAndShowTheirRecordedClock) {
  BrowseFixture fixture;  // Berlin, British English
  const auto calendar = currentCalendar();
  const Instant now = instantOfNanos(BrowseFixture::local(2026, 3, 12, 15));
  const std::vector<Meeting> meetings{
      {.id = 4, .startWallclock = BrowseFixture::local(2026, 3, 12, 0, 10), .tzOffset = 3600},
      {.id = 3, .startWallclock = BrowseFixture::local(2026, 3, 11, 23, 50), .tzOffset = 3600},
      {.id = 2, .startWallclock = BrowseFixture::local(2026, 3, 9, 14, 5), .tzOffset = 3 * 3600},
      {.id = 1, .startWallclock = BrowseFixture::local(2026, 3, 9, 9), .tzOffset = 3600}};
  std::vector<std::string> seen;
  for (const auto& group : BrowseTexts::meetingsByDay(meetings, *calendar, now)) {
    seen.push_back(group.day + ":" + std::to_string(group.items.size()));
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"Today:1", "Yesterday:1", "Monday 9 March:2"}));
  EXPECT_EQ(BrowseTexts::meetingClock(meetings[2]), "4:05 pm");  // recorded two hours east of Berlin
  EXPECT_EQ(BrowseTexts::meetingWhen(meetings[3]), "Monday 9 March \u00b7 9:00 am");
}

TEST(BrowseTextsTest, MeetingLengthsBadgesAndPills) {
  struct Case {
    int64_t seconds;
    int64_t minutes;
  };
  for (const Case& c : {Case{59, 0}, Case{60, 1}, Case{119, 1}, Case{3600, 60}}) {
    EXPECT_EQ(BrowseTexts::meetingMinutes(Meeting{.startWallclock = 0, .endWallclock = c.seconds * 1'000'000'000}),
              c.minutes);
  }
  Meeting meeting{.confidence = 0.875, .micSeconds = 61.9, .systemSeconds = 120.2, .turnCount = 7, .speakerCount = 1,
                  .state = "candidate"};
  EXPECT_EQ(BrowseTexts::stateBadge(meeting), "Detected");
  std::vector<std::string> pills;
  for (const auto& pill : BrowseTexts::evidencePills(meeting)) pills.push_back(pill.label + "=" + pill.value);
  EXPECT_EQ(pills, (std::vector<std::string>{"you=61s", "them=120s", "turns=7", "confidence=88%"}));
  meeting.speakerCount = 3;
  meeting.state = "confirmed";
  EXPECT_EQ(BrowseTexts::evidencePills(meeting)[3].label, "voices");
  EXPECT_EQ(BrowseTexts::stateBadge(meeting), "Confirmed");
}

TEST(BrowseTextsTest, TheCopiedTranscriptNotesACutOnlyWhenThereWasOne) {
  BrowseFixture fixture;
  const int64_t start = BrowseFixture::local(2026, 3, 9, 14, 5);
  const Meeting meeting{.startWallclock = start, .endWallclock = start + 47 * kMinuteNs, .tzOffset = 3600,
                        .title = "Standup"};
  const std::vector<MeetingLine> lines{{.wallclock = start + 1'000'000'000, .text = "hello", .who = "You"},
                                       {.wallclock = start + kMinuteNs, .text = "hi", .who = "Speaker 1"}};
  const std::string expected =
      "Standup \u2014 Monday 9 March \u00b7 2:05 pm \u00b7 47 min\n\n"
      "[2:05:01 pm] You: hello\n"
      "[2:06:00 pm] Speaker 1: hi";
  EXPECT_EQ(BrowseTexts::transcriptText(meeting, lines, false), expected);
  EXPECT_EQ(BrowseTexts::transcriptText(meeting, lines, true), expected + "\n\n[transcript truncated at 4000 lines]");
}

TEST(BrowseTextsTest, WeekTitlesCoveredTimeAndStripPositions) {
  BrowseFixture fixture;
  const auto calendar = currentCalendar();
  const auto week = DayKey{2026, 3, 4}.weekDays(*calendar);
  EXPECT_EQ(BrowseTexts::weekTitle({week.begin(), week.end()}, *calendar), "Mon 2 Mar \u2013 Sun 8 Mar");
  EXPECT_EQ(BrowseTexts::weekTitle({}, *calendar), "This week");
  EXPECT_EQ(BrowseTexts::coveredLabel(59'000'000'000), "\u2014");
  EXPECT_EQ(BrowseTexts::coveredLabel(45 * kMinuteNs), "45m");
  EXPECT_EQ(BrowseTexts::coveredLabel(125 * kMinuteNs), "2h 05m");
  const DayKey day{2026, 3, 4};
  EXPECT_EQ(BrowseTexts::timeForX(day, -5, 100, *calendar), day.startNs(*calendar));
  EXPECT_EQ(BrowseTexts::timeForX(day, 100, 100, *calendar), day.endNs(*calendar));
  EXPECT_EQ(BrowseTexts::timeForX(day, 50, 100, *calendar), BrowseFixture::local(2026, 3, 4, 12));
}

}  // namespace
}  // namespace orlume::app

namespace orlume::app {
namespace {

TEST(BrowseTextsTest, SnippetsAreOneTrimmedLineOfAtMost160Characters) {
  EXPECT_EQ(plainText(BrowseTexts::appearanceSnippet(" \tfirst\nsecond \t")), "first second");
  EXPECT_TRUE(BrowseTexts::appearanceSnippet(" \n \n").empty());
  const std::string exact(160, 'a');
  EXPECT_EQ(plainText(BrowseTexts::appearanceSnippet(exact)), exact);
  EXPECT_EQ(plainText(BrowseTexts::appearanceSnippet(exact + "\u00e9")), exact + "\u2026");
}

TEST(BrowseTextsTest, ASnippetShowsTheWordsAroundTheEntityWithTheEntityEmphasised) {
  const auto plain = [](std::string text) { return TextRun{.text = std::move(text)}; };
  const auto entity = [](std::string text) { return TextRun{.text = std::move(text), .emphasised = true}; };
  // A ticket's screen: the city comes long after the first 160 characters.
  const std::string ticket =
      "Ticket BX-4420  Seat 14C  Gate B22  Boarding 09:40  Fare class Y  Baggage 1 x 23 kg\n"
      "Passenger services desk open 24 hours  Check-in closes 45 minutes before departure\n"
      "Flight TP1351 from Madrid to Lisbon departs Friday";
  const int64_t lisbon = static_cast<int64_t>(ticket.find("Lisbon"));
  const std::string emoji = "\U0001F600 Lisbon and \u00c9vora";  // the emoji is two UTF-16 units
  struct Case {
    const char* what;
    std::string text;
    std::vector<std::pair<int64_t, int64_t>> ranges;
    StyledText shown;
  };
  const std::vector<Case> cases{
      {"the words before the mention cut to their last ones, the mention and what follows",
       ticket,
       {{lisbon, 6}},
       {plain("\u2026departure Flight TP1351 from Madrid to "), entity("Lisbon"),
        plain(" departs Friday")}},
      {"every mention in the text emphasised, counted in UTF-16 units",
       emoji,
       {{3, 6}, {14, 5}},
       {plain("\U0001F600 "), entity("Lisbon"), plain(" and "), entity("\u00c9vora")}},
      {"overlapping ranges mark once",
       "to Lisbon now",
       {{3, 6}, {5, 2}},
       {plain("to "), entity("Lisbon"), plain(" now")}},
      {"a range beyond the text marks nothing", "to Lisbon", {{3, 60}}, {plain("to Lisbon")}},
      {"a range that would split a character marks nothing", emoji, {{1, 8}}, {plain(emoji)}},
      {"a long tail is cut at 160 characters, the mention kept",
       "Lisbon " + std::string(200, 'x'),
       {{0, 6}},
       {entity("Lisbon"), plain(" " + std::string(153, 'x')), plain("\u2026")}},
  };
  for (const Case& c : cases) EXPECT_EQ(BrowseTexts::appearanceSnippet(c.text, c.ranges), c.shown) << c.what;
}

}  // namespace
}  // namespace orlume::app

namespace orlume::app {
namespace {

TEST(BrowseTextsTest, TheDayPaneSaysWhyNoFrameShows) {
  using Availability = TimelineModel::FrameAvailability;
  using Recorded = BrowseTexts::DayRecording;
  const Recorded nothing{}, screen{.screen = true}, soundOnly{.sound = true, .soundAtPlayhead = true},
      soundElsewhere{.sound = true}, both{.screen = true, .sound = true}, soundHere{.screen = true, .sound = true,
                                                                                   .soundAtPlayhead = true};
  struct Case {
    std::optional<std::string> readError;
    bool hasExtractor;
    Recorded recorded;
    Availability availability;
    bool fetchFinished;
    std::string expected;
  };
  const Case cases[] = {
      {"Couldn't read the timeline", false, nothing, Availability::videoFrame, true, "Couldn't read the timeline"},
      {{}, false, nothing, Availability::videoFrame, true, "Frame extraction unavailable."},
      {{}, true, nothing, Availability::notCaptured, true, "Nothing captured on this day."},
      // A desktop that shares no screen: the day's sound is there, and the pane says so.
      {{}, true, soundOnly, Availability::notCaptured, true, "No screen recorded on this day \u2014 only sound."},
      {{}, true, soundElsewhere, Availability::notCaptured, true, "No screen recorded on this day \u2014 only sound."},
      {{}, true, screen, Availability::videoFrame, false, "Loading\u2026"},
      {{}, true, both, Availability::videoFrame, true, "This frame could not be read back from its video."},
      {{}, true, screen, Availability::agedOutFrame, true,
       "Screenshot aged out to save space \u2014 the text here is still searchable."},
      {{}, true, screen, Availability::capturedWithoutFrame, true, "No frame was retained at this point."},
      {{}, true, both, Availability::notCaptured, true, "No capture here \u2014 a gap, not a recording."},
      {{}, true, soundHere, Availability::notCaptured, true, "No screen recorded here \u2014 only sound."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BrowseTexts::dayEmptyMessage(c.readError, c.hasExtractor, c.recorded, c.availability, c.fetchFinished),
              c.expected);
  }
  // A frame whose video is still being written says so once its fetch is over, never before.
  const std::string open = "This frame\u2019s recording is still being written \u2014 it shows once that closes.";
  EXPECT_EQ(BrowseTexts::dayEmptyMessage({}, true, BrowseTexts::DayRecording{.screen = true}, Availability::videoFrame, true, open), open);
  EXPECT_EQ(BrowseTexts::dayEmptyMessage({}, true, BrowseTexts::DayRecording{.screen = true}, Availability::videoFrame, false, open), "Loading\u2026");
}

// The latest a recording still being written closes is said in local time; one overdue (its
// daemon stopped while writing) is left to the service's next start, never a time gone by.
TEST(BrowseTextsTest, AFrameOfARecordingStillBeingWrittenSaysWhenItShows) {
  constexpr int64_t kSecond = 1'000'000'000;
  const WallclockText utc("en_US", "UTC");
  const int64_t at1633 = 1'797'352'380 * kSecond;  // 16:33 UTC
  const struct {
    const char* name;
    int64_t knownAt;
    std::string message;
  } cases[] = {
      {"closes in five minutes", at1633 - 300 * kSecond,
       "This frame\u2019s recording is still being written \u2014 it shows once that closes, by 4:33 PM."},
      {"closes in a second", at1633 - kSecond,
       "This frame\u2019s recording is still being written \u2014 it shows once that closes, by 4:33 PM."},
      {"due now", at1633,
       "This frame\u2019s recording was left open \u2014 it shows once the capture service closes it, when it next "
       "starts."},
      {"overdue", at1633 + 3600 * kSecond,
       "This frame\u2019s recording was left open \u2014 it shows once the capture service closes it, when it next "
       "starts."},
  };
  for (const auto& c : cases) EXPECT_EQ(BrowseTexts::openVideoMessage(at1633, c.knownAt, utc), c.message) << c.name;

  // A close due within a minute is named by the minute it comes by, never the one it follows.
  for (const int64_t seconds : {1, 20, 59}) {
    EXPECT_EQ(BrowseTexts::openVideoMessage(at1633 + seconds * kSecond, at1633 - 300 * kSecond, utc),
              "This frame\u2019s recording is still being written \u2014 it shows once that closes, by 4:34 PM.")
        << seconds;
  }
}

TEST(BrowseTextsTest, TheDayPlayheadPrefersTheAskedInstantThenStaysThenFindsTheFirstCapture) {
  EXPECT_EQ(BrowseTexts::dayPlayhead(150, 120, 100, 200, 110), 150);
  EXPECT_EQ(BrowseTexts::dayPlayhead(500, 120, 100, 200, 110), 200);  // clamped into the day
  EXPECT_EQ(BrowseTexts::dayPlayhead({}, 200, 100, 200, 110), 200);   // the end still counts as inside
  EXPECT_EQ(BrowseTexts::dayPlayhead({}, 50, 100, 200, 110), 110);
  EXPECT_EQ(BrowseTexts::dayPlayhead({}, 50, 100, 200, {}), 150);
}

}  // namespace
}  // namespace orlume::app

namespace orlume::app {
namespace {

TEST(BrowseTextsTest, BreadcrumbStepsNameTheirFilter) {
  struct Case {
    EntityFacetEngine::Step step;
    std::string label;
  };
  const std::vector<Case> cases{
      {EntityFacetEngine::PersonStep{7, "Grace Hopper"}, "Grace Hopper"},
      {EntityFacetEngine::AppStep{"org.mozilla.firefox"}, "Firefox"},
      {EntityFacetEngine::AppStep{"terminal"}, "Terminal"},
      {EntityFacetEngine::AppStep{""}, ""},  // no readable name: the id itself, which is empty
      {EntityFacetEngine::SourceStep{true}, "Screen"},
      {EntityFacetEngine::SourceStep{false}, "Audio"},
      {EntityFacetEngine::TimeStep{1, 2, "2 Mar \u2013 16 Mar"}, "2 Mar \u2013 16 Mar"},
      {EntityFacetEngine::MeetingsStep{}, "Meetings"}};
  for (const Case& c : cases) EXPECT_EQ(BrowseTexts::stepLabel(c.step), c.label);
  // An app chip and its breadcrumb step read the same.
  EXPECT_EQ(BrowseTexts::appLabel("org.mozilla.firefox"), "Firefox");
}

TEST(BrowseTextsTest, HistogramTooltipsLabelsAndHint) {
  BrowseFixture fixture;  // British English: digits grouped with commas
  EXPECT_EQ(BrowseTexts::barTooltip({.label = "2 Mar", .count = 1}), "2 Mar \u00b7 1 mention");
  EXPECT_EQ(BrowseTexts::barTooltip({.label = "Mar", .count = 0}), "Mar \u00b7 0 mentions");
  EXPECT_EQ(BrowseTexts::barTooltip({.label = "Mar 25", .count = 1234}), "Mar 25 \u00b7 1,234 mentions");
  // At most seven labels: the first bar's always, then every stride-th.
  for (const auto& [bars, stride] : std::vector<std::pair<size_t, size_t>>{{0, 1}, {1, 1}, {7, 1}, {8, 2}, {400, 58}}) {
    EXPECT_EQ(BrowseTexts::histogramLabelStride(bars), stride) << bars;
  }
  EXPECT_EQ(BrowseTexts::activityHint(true), "Click a week to scope; a second click extends the range.");
  EXPECT_EQ(BrowseTexts::activityHint(false), "Click a month to scope; a second click extends the range.");
}

TEST(BrowseTextsTest, MergeIsOfferedWithNeighboursAtMostThreeHoursAway) {
  BrowseFixture fixture;
  constexpr int64_t kHour = 3'600'000'000'000;
  const int64_t noon = BrowseFixture::local(2026, 3, 10, 12);
  const Meeting shown{.id = 2, .startWallclock = noon, .endWallclock = noon + kHour, .tzOffset = 3600};
  const auto before = [&](int64_t gap) {
    return Meeting{.id = 1, .startWallclock = noon - gap - kHour, .endWallclock = noon - gap, .tzOffset = 3600,
                   .title = "Standup"};
  };
  const auto after = [&](int64_t gap) {
    return Meeting{.id = 3, .startWallclock = noon + kHour + gap, .endWallclock = noon + 2 * kHour + gap,
                   .tzOffset = 3600};
  };
  const auto offered = [&](std::optional<Meeting> earlier, std::optional<Meeting> later) {
    std::vector<int64_t> ids;
    for (const auto& choice : BrowseTexts::mergeChoices(shown, earlier, later)) ids.push_back(choice.otherId);
    return ids;
  };
  EXPECT_EQ(offered(before(3 * kHour), after(3 * kHour)), (std::vector<int64_t>{1, 3}));
  EXPECT_EQ(offered(before(3 * kHour + 1), after(3 * kHour + 1)), (std::vector<int64_t>{}));
  EXPECT_EQ(offered(before(-kHour / 2), std::nullopt), (std::vector<int64_t>{1}));  // an overlap counts
  EXPECT_EQ(offered(std::nullopt, std::nullopt), (std::vector<int64_t>{}));
  const auto choices = BrowseTexts::mergeChoices(shown, before(0), after(0));
  ASSERT_EQ(choices.size(), 2u);
  EXPECT_EQ(choices[0].label, "With previous \u2014 Standup (11:00 am)");
  EXPECT_EQ(choices[1].label, "With next \u2014 Meeting (1:00 pm)");
}

}  // namespace
}  // namespace orlume::app
