// What the browse window says about its values: counts, groups, headings, clock times at the
// recorded offset, the week's title, a strip's covered time and the copied transcript.
#include "orlume/AppCore/BrowseTexts.hpp"

#include <gtest/gtest.h>

#include "orlume/AppCore/BrowseTestSupport.hpp"

namespace orlume::app {
namespace {

using testing::BrowseFixture;
constexpr int64_t kMinuteNs = 60'000'000'000;

TEST(BrowseTextsTest, CountsTakeTheSingularOnlyForOne) {
  EXPECT_EQ(BrowseTexts::conversations(1), "1 conversation");
  EXPECT_EQ(BrowseTexts::conversations(0), "0 conversations");
  EXPECT_EQ(BrowseTexts::conversations(12), "12 conversations");
  EXPECT_EQ(BrowseTexts::mentions(1), "1 mention");
  EXPECT_EQ(BrowseTexts::mentions(0), "0 mentions");
  EXPECT_EQ(BrowseTexts::talks(0), "\u2014");
  EXPECT_EQ(BrowseTexts::talks(1), "1 talk");
  EXPECT_EQ(BrowseTexts::talks(3), "3 talks");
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
      "[2:06:00 pm] Speaker 1: hi\n";
  EXPECT_EQ(BrowseTexts::transcriptText(meeting, lines, false), expected);
  EXPECT_EQ(BrowseTexts::transcriptText(meeting, lines, true), expected + "\n[transcript truncated at 4000 lines]\n");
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
  EXPECT_EQ(BrowseTexts::appearanceSnippet(" \tfirst\nsecond \t"), "first second");
  EXPECT_EQ(BrowseTexts::appearanceSnippet(" \n \n"), "");
  const std::string exact(160, 'a');
  EXPECT_EQ(BrowseTexts::appearanceSnippet(exact), exact);
  EXPECT_EQ(BrowseTexts::appearanceSnippet(exact + "\u00e9"), exact + "\u2026");
}

}  // namespace
}  // namespace orlume::app

namespace orlume::app {
namespace {

TEST(BrowseTextsTest, TheDayPaneSaysWhyNoFrameShows) {
  using Availability = TimelineModel::FrameAvailability;
  struct Case {
    std::optional<std::string> readError;
    bool hasExtractor;
    bool nothingCaptured;
    Availability availability;
    bool fetchFinished;
    std::string expected;
  };
  const Case cases[] = {
      {"Couldn't read the timeline", false, true, Availability::videoFrame, true, "Couldn't read the timeline"},
      {{}, false, true, Availability::videoFrame, true, "Frame extraction unavailable."},
      {{}, true, true, Availability::notCaptured, true, "Nothing captured on this day."},
      {{}, true, false, Availability::videoFrame, false, "Loading\u2026"},
      {{}, true, false, Availability::videoFrame, true, "This frame could not be read back from its video."},
      {{}, true, false, Availability::agedOutFrame, true,
       "Screenshot aged out to save space \u2014 the text here is still searchable."},
      {{}, true, false, Availability::capturedWithoutFrame, true, "No frame was retained at this point."},
      {{}, true, false, Availability::notCaptured, true, "No capture here \u2014 a gap, not a recording."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(BrowseTexts::dayEmptyMessage(c.readError, c.hasExtractor, c.nothingCaptured, c.availability,
                                           c.fetchFinished),
              c.expected);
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
