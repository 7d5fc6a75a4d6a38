#include "OrlumeCore/Knowledge/EntityFacetEngine.hpp"

#include <gtest/gtest.h>
#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <memory>

namespace orlume {
namespace {

using Engine = EntityFacetEngine;
using Steps = std::vector<Engine::Step>;
constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kDay = 86'400 * kSecond;
constexpr int64_t kWindow = 300 * kSecond;
// Monday 2024-01-01 00:00 UTC.
constexpr int64_t kMonday = 1'704'067'200 * kSecond;

std::unique_ptr<icu::Calendar> utcCalendar() {
  UErrorCode status = U_ZERO_ERROR;
  auto calendar = std::make_unique<icu::GregorianCalendar>(icu::TimeZone::getGMT()->clone(), icu::Locale::getUK(), status);
  calendar->setFirstDayOfWeek(UCAL_MONDAY);
  EXPECT_TRUE(U_SUCCESS(status));
  return calendar;
}

Engine::Mention screen(int64_t wallclock, std::optional<std::string> app = std::nullopt, bool inMeeting = false) {
  return {wallclock, 0, true, wallclock, std::move(app), std::nullopt, inMeeting};
}
Engine::Mention audio(int64_t wallclock, bool inMeeting = false) {
  return {wallclock, 0, false, wallclock, std::nullopt, std::nullopt, inMeeting};
}

TEST(EntityFacetEngine, NoMentionsGiveZeroesAndWeeklyFlag) {
  const Engine engine({}, {{{1, "person", "Nora"}, {kMonday}}}, kWindow, *utcCalendar());
  EXPECT_EQ(engine.count({}), 0);
  EXPECT_TRUE(engine.indices({}).empty());
  EXPECT_TRUE(engine.personCounts({}).empty());
  EXPECT_TRUE(engine.appCounts({}).empty());
  EXPECT_EQ(engine.sourceCounts({}), (Engine::SourceCounts{0, 0}));
  EXPECT_EQ(engine.meetingCount({}), 0);
  EXPECT_TRUE(engine.histogram({}).empty());
  EXPECT_TRUE(engine.buckets().empty());
  EXPECT_TRUE(engine.weeklyBuckets());
}

TEST(EntityFacetEngine, CoOccurrenceWindowIncludesBothEnds) {
  const int64_t t = kMonday + kDay;
  const Engine engine({screen(t), screen(t + 10 * kDay), screen(t + 20 * kDay)},
                      {{{1, "person", "Early"}, {t - kWindow}},
                       {{2, "person", "Late"}, {t + 10 * kDay + kWindow}},
                       {{3, "person", "TooLate"}, {t + 20 * kDay + kWindow + 1}},
                       {{4, "person", "Timeless"}, {}}},
                      kWindow, *utcCalendar());
  EXPECT_EQ(engine.indices({Engine::PersonStep{1, "Early"}}), (std::vector<size_t>{0}));
  EXPECT_EQ(engine.indices({Engine::PersonStep{2, "Late"}}), (std::vector<size_t>{1}));
  EXPECT_EQ(engine.count({Engine::PersonStep{3, "TooLate"}}), 0);
  EXPECT_EQ(engine.count({Engine::PersonStep{4, "Timeless"}}), 0);
  EXPECT_EQ(engine.count({Engine::PersonStep{99, "Stranger"}}), 0);  // no candidate
}

TEST(EntityFacetEngine, AMentionAndACandidatesTimeArePairedOneToOne) {
  const int64_t t = kMonday + kDay;
  struct Case {
    const char* what;
    std::vector<int64_t> mentions;  // seconds after t
    std::vector<int64_t> times;     // the candidate's, seconds after t
    std::vector<size_t> paired;     // indices of the mentions a person step keeps
  };
  const std::vector<Case> cases{
      {"one time takes the mention of its own instant, not every mention around it", {0, 2, 4, 6}, {4}, {2}},
      {"the nearest free mention, the earlier of two equally near", {0, 10, 20}, {5, 15}, {0, 1}},
      {"a taken mention passes a time on to the next nearest within the window", {0, 200, 400}, {1, 2, 3}, {0, 1}},
      {"many times around one mention still count it once", {100}, {0, 50, 100, 150, 200}, {0}},
      {"a time beyond the window takes nothing", {0}, {301}, {}},
      {"each time its own mention when both were seen in the same frames", {0, 2, 4}, {0, 2, 4}, {0, 1, 2}},
  };
  for (const Case& c : cases) {
    std::vector<Engine::Mention> mentions;
    for (const int64_t at : c.mentions) mentions.push_back(screen(t + at * kSecond));
    std::vector<int64_t> times;
    for (const int64_t at : c.times) times.push_back(t + at * kSecond);
    const Engine engine(mentions, {{{1, "person", "Nora"}, times}}, kWindow, *utcCalendar());
    EXPECT_EQ(engine.indices({Engine::PersonStep{1, "Nora"}}), c.paired) << c.what;
    const auto people = engine.personCounts({});
    EXPECT_EQ(people.empty() ? 0 : people.front().count, static_cast<int64_t>(c.paired.size())) << c.what;
  }
}

TEST(EntityFacetEngine, AnEntityOnScreenForMinutesIsAlongsideAnotherSeenOnceOnlyOnce) {
  // One entity read again in every frame for almost seven minutes; the other seen in one of
  // those frames. Each profile's count stays within the other's mentions.
  const int64_t t = kMonday + kDay;
  std::vector<Engine::Mention> often;
  std::vector<int64_t> oftenTimes;
  for (int64_t i = 0; i < 199; ++i) {
    often.push_back(screen(t + 2 * i * kSecond));
    oftenTimes.push_back(t + 2 * i * kSecond);
  }
  const int64_t once = t + 200 * kSecond;
  const Engine oftenProfile(often, {{{2, "place", "Lisbon"}, {once}}}, kWindow, *utcCalendar());
  const auto alongside = oftenProfile.personCounts({});
  ASSERT_EQ(alongside.size(), 1u);
  EXPECT_EQ(alongside.front().count, 1);
  EXPECT_EQ(oftenProfile.count({Engine::PersonStep{2, "Lisbon"}}), 1);
  EXPECT_EQ(oftenProfile.indices({Engine::PersonStep{2, "Lisbon"}}), (std::vector<size_t>{100}));  // the same frame
  const Engine onceProfile({screen(once)}, {{{1, "organization", "Halloran"}, oftenTimes}}, kWindow, *utcCalendar());
  ASSERT_EQ(onceProfile.personCounts({}).size(), 1u);
  EXPECT_EQ(onceProfile.personCounts({}).front().count, 1);
}

TEST(EntityFacetEngine, StepsAreAConjunctionAndIgnoringDropsAKind) {
  const int64_t t = kMonday + kDay;
  // Given out of order: the engine sorts, and indices follow its order.
  const Engine engine({screen(t + 3 * kSecond, "org.mail"), audio(t, true), screen(t + kSecond, "org.docs", true),
                       screen(t + 2 * kSecond, "org.mail", true)},
                      {{{1, "person", "Nora"}, {t + 2 * kSecond}}}, kWindow, *utcCalendar());
  ASSERT_EQ(engine.mentions().front().wallclock, t);
  EXPECT_EQ(engine.indices({Engine::SourceStep{true}}), (std::vector<size_t>{1, 2, 3}));
  EXPECT_EQ(engine.count({Engine::SourceStep{true}, Engine::MeetingsStep{}}), 2);
  EXPECT_EQ(engine.count({Engine::AppStep{"org.mail"}, Engine::AppStep{"org.docs"}}), 0);
  const Engine::TimeStep firstTwo{t, t + 2 * kSecond, "x"};  // includes its start, excludes its end
  EXPECT_EQ(engine.indices({firstTwo}), (std::vector<size_t>{0, 1}));
  EXPECT_EQ(engine.count({firstTwo, Engine::MeetingsStep{}}, Engine::Ignore::time),
            engine.count({Engine::MeetingsStep{}}));
  EXPECT_EQ(engine.count({Engine::PersonStep{1, "Nora"}, Engine::AppStep{"org.mail"}}, Engine::Ignore::people), 2);
}

TEST(EntityFacetEngine, FacetCountsLeaveOutTheirOwnKindAndSortTies) {
  const int64_t t = kMonday + kDay;
  const int64_t step = 100 * kSecond;
  const Engine engine({screen(t, "b.app"), screen(t + step, "a.app"), screen(t + 2 * step, "c.app", true),
                       screen(t + 3 * step, "c.app"), audio(t + 4 * step, true), screen(t + 5 * step)},
                      {{{1, "person", "One"}, {t - 3 * step}},
                       {{2, "person", "Two"}, {t - 3 * step}},
                       {{3, "person", "Three"}, {t + 9 * step}},
                       {{4, "person", "All"},
                        {t + 50 * kSecond, t + 150 * kSecond, t + 250 * kSecond, t + 350 * kSecond,
                         t + 450 * kSecond, t + 550 * kSecond}}},
                      kWindow, *utcCalendar());
  const Steps pickedMail{Engine::AppStep{"c.app"}};
  EXPECT_EQ(engine.appCounts(pickedMail),
            (std::vector<Engine::AppCount>{{"c.app", 2}, {"a.app", 1}, {"b.app", 1}}));
  EXPECT_EQ(engine.sourceCounts({Engine::SourceStep{true}}), (Engine::SourceCounts{5, 1}));
  EXPECT_EQ(engine.meetingCount({Engine::MeetingsStep{}, Engine::SourceStep{true}}), 1);
  // Candidates of equal count keep their order; "All" leads; "Three" co-occurs with nothing.
  const auto people = engine.personCounts({});
  ASSERT_EQ(people.size(), 3u);
  EXPECT_EQ(people[0].candidate.name, "All");
  EXPECT_EQ(people[0].count, 6);
  EXPECT_EQ(people[1], (Engine::PersonCount{{1, "person", "One"}, 1}));
  EXPECT_EQ(people[2], (Engine::PersonCount{{2, "person", "Two"}, 1}));
  // A chosen person is never listed again and narrows the others; ties keep candidate order.
  EXPECT_EQ(engine.personCounts({Engine::PersonStep{1, "One"}}),
            (std::vector<Engine::PersonCount>{{{2, "person", "Two"}, 1}, {{4, "person", "All"}, 1}}));
  EXPECT_TRUE(engine.personCounts({Engine::AppStep{"none"}}).empty());
}

TEST(EntityFacetEngine, ThirtyWholeWeeksStayWeeklyThirtyOneSwitchToMonths) {
  const int64_t start = kMonday + 2 * kDay;  // a Wednesday
  const Engine weekly({screen(start), screen(kMonday + 30 * 7 * kDay + kDay)}, {}, kWindow, *utcCalendar());
  EXPECT_TRUE(weekly.weeklyBuckets());
  EXPECT_EQ(weekly.buckets().front().start, kMonday);
  EXPECT_EQ(weekly.buckets().front().end, kMonday + 7 * kDay);
  EXPECT_EQ(weekly.buckets().front().label, "1 Jan");
  EXPECT_EQ(weekly.buckets().size(), 31u);
  EXPECT_EQ(weekly.histogram({}).front(), 1);
  EXPECT_EQ(weekly.histogram({}).back(), 1);
  const Engine monthly({screen(start), screen(kMonday + 31 * 7 * kDay + kDay)}, {}, kWindow, *utcCalendar());
  EXPECT_FALSE(monthly.weeklyBuckets());
  EXPECT_EQ(monthly.buckets().front().label, "Jan");
  EXPECT_EQ(monthly.buckets().size(), 8u);  // January to August
}

TEST(EntityFacetEngine, BucketsAcrossAYearEndCarryTwoDigitYears) {
  // Friday 2024-12-27 and Friday 2025-01-03 (UTC); the week of the first starts Monday 23 Dec.
  const int64_t friday = 1'735'257'600 * kSecond;
  const Engine weekly({screen(friday + 7 * kDay), screen(friday)}, {}, kWindow, *utcCalendar());
  ASSERT_TRUE(weekly.weeklyBuckets());
  ASSERT_EQ(weekly.buckets().size(), 2u);
  EXPECT_EQ(weekly.buckets()[0].label, "23 Dec 24");
  EXPECT_EQ(weekly.buckets()[1].label, "30 Dec 24");
  EXPECT_EQ(weekly.histogram({}), (std::vector<int64_t>{1, 1}));
  EXPECT_EQ(weekly.histogram({Engine::SourceStep{false}}), (std::vector<int64_t>{0, 0}));

  const Engine monthly({screen(friday - 300 * kDay), screen(friday + 7 * kDay)}, {}, kWindow, *utcCalendar());
  ASSERT_FALSE(monthly.weeklyBuckets());
  EXPECT_EQ(monthly.buckets().front().label, "Mar 24");
  EXPECT_EQ(monthly.buckets().back().label, "Jan 25");
  const auto bars = monthly.histogram({});
  EXPECT_EQ(bars.front(), 1);
  EXPECT_EQ(bars.back(), 1);

  const Engine sameYear({screen(kMonday + 40 * kDay), screen(kMonday + 45 * kDay)}, {}, kWindow, *utcCalendar());
  EXPECT_EQ(sameYear.buckets().front().label, "5 Feb");
}

TEST(EntityFacetEngine, BucketsStopAtFourHundred) {
  const Engine engine({screen(kMonday), screen(kMonday + 40 * 366 * kDay)}, {}, kWindow, *utcCalendar());
  EXPECT_FALSE(engine.weeklyBuckets());
  EXPECT_EQ(engine.buckets().size(), 400u);
  EXPECT_EQ(engine.histogram({}), [] {
    std::vector<int64_t> bars(400, 0);
    bars[0] = 1;  // the later mention falls after the last bucket
    return bars;
  }());
}

}  // namespace
}  // namespace orlume
