// The browse values' own rules: speaker labels along one transcript, where an instant lies in
// its day, and the titles and equality that the views rely on.
#include "orlume/AppCore/BrowseModels.hpp"

#include <gtest/gtest.h>

#include "orlume/AppCore/BrowseTestSupport.hpp"

namespace orlume::app {
namespace {

struct Line {
  bool isMic;
  std::optional<std::string> name;
  std::optional<int64_t> speaker;
  std::string expected;
};

void expectLabels(const std::vector<Line>& lines) {
  SpeakerNumbering numbering;
  for (size_t i = 0; i < lines.size(); ++i) {
    EXPECT_EQ(resolveSpeakerLabel(lines[i].isMic, lines[i].name, lines[i].speaker, numbering), lines[i].expected)
        << "line " << i;
  }
}

TEST(BrowseModelsTest, UnnamedSpeakersAreNumberedByFirstAppearanceAndUnattributedLinesAreThem) {
  expectLabels({{false, {}, 42, "Speaker 1"},
                {false, {}, 7, "Speaker 2"},
                {false, {}, 42, "Speaker 1"},
                {false, {}, {}, "Them"},
                {false, {}, 9, "Speaker 3"}});
}

TEST(BrowseModelsTest, TheOwnersLinesAreYouAndNamedSpeakersKeepTheirNamesWithoutTakingANumber) {
  expectLabels({{true, "Ada", 1, "You"},
                {false, "Grace", 5, "Grace"},
                {false, "  ", 6, "  "},
                {false, "", 8, "Speaker 1"},
                {false, {}, 9, "Speaker 2"},
                {false, "", {}, "Them"}});
}

TEST(BrowseModelsTest, EachTranscriptNumbersItsSpeakersAfresh) {
  SpeakerNumbering first;
  resolveSpeakerLabel(false, {}, 3, first);
  EXPECT_EQ(resolveSpeakerLabel(false, {}, 4, first), "Speaker 2");
  SpeakerNumbering second;
  EXPECT_EQ(resolveSpeakerLabel(false, {}, 4, second), "Speaker 1");
}

TEST(BrowseModelsTest, FracPlacesInstantsWithinTheLocalDayAndClampsOutsideIt) {
  testing::PinnedZone zone("Europe/Berlin", "en_GB");
  const auto calendar = currentCalendar();
  const DayDensity ordinary{.day = {2026, 6, 1}};
  const int64_t start = ordinary.day.startNs(*calendar);
  const int64_t end = ordinary.day.endNs(*calendar);
  EXPECT_DOUBLE_EQ(ordinary.frac(start, *calendar), 0.0);
  EXPECT_DOUBLE_EQ(ordinary.frac(end, *calendar), 1.0);
  EXPECT_DOUBLE_EQ(ordinary.frac(start + (end - start) / 2, *calendar), 0.5);
  EXPECT_DOUBLE_EQ(ordinary.frac(start - (end - start), *calendar), 0.0);
  EXPECT_DOUBLE_EQ(ordinary.frac(end + (end - start), *calendar), 1.0);
  // The day the clocks go forward has 23 hours: its middle lies 11.5 hours after midnight.
  const DayDensity shortDay{.day = {2026, 3, 29}};
  const int64_t shortStart = shortDay.day.startNs(*calendar);
  EXPECT_DOUBLE_EQ(shortDay.frac(shortStart + 41'400'000'000'000, *calendar), 0.5);
}

TEST(BrowseModelsTest, PeopleAreEqualOnlyWhenEveryFieldIs) {
  const PersonSummary ada{.id = 1, .kind = "person", .name = "Ada", .mentionCount = 3, .firstSeen = 1, .lastSeen = 2};
  PersonSummary busier = ada;
  busier.mentionCount = 4;
  EXPECT_EQ(ada, PersonSummary(ada));
  EXPECT_NE(ada, busier);
}

TEST(BrowseModelsTest, AMeetingShowsTheUsersTitleThenTheDetectedOneThenMeeting) {
  Meeting meeting;
  EXPECT_EQ(meeting.displayTitle(), "Meeting");
  meeting.title = "";
  EXPECT_EQ(meeting.displayTitle(), "Meeting");
  meeting.title = "Standup";
  EXPECT_EQ(meeting.displayTitle(), "Standup");
  meeting.userTitle = "Planning";
  EXPECT_EQ(meeting.displayTitle(), "Planning");
}

TEST(BrowseModelsTest, EveryNewSpanGetsItsOwnIdentity) {
  const DaySpan a{.start = 1, .end = 2};
  const DaySpan b{.start = 1, .end = 2};
  EXPECT_NE(a.id, b.id);
}

}  // namespace
}  // namespace orlume::app
