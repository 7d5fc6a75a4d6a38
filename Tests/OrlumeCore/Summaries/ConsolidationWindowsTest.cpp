#include "OrlumeCore/Summaries/ConsolidationWindows.hpp"

#include <gtest/gtest.h>

#include "SummariesFixture.hpp"

namespace orlume {
namespace {

using testing::calendarIn;
using testing::kHour;

// Wall-clock nanoseconds of a UTC date and time.
int64_t utc(int year, int month, int day, int hour = 0, int minute = 0) {
  UErrorCode status = U_ZERO_ERROR;
  auto calendar = calendarIn("UTC");
  calendar->clear();
  calendar->set(year, month - 1, day, hour, minute);
  return static_cast<int64_t>(calendar->getTime(status)) * 1'000'000;
}

TEST(ConsolidationWindowsTest, DaysFollowTheLocalCalendarAcrossClockChanges) {
  struct Case {
    const char* zone;
    const char* key;
    int64_t start;
    int64_t length;
    int64_t offset;
  };
  const Case cases[] = {
      {"UTC", "2025-03-14", utc(2025, 3, 14), 24 * kHour, 0},
      {"Europe/Berlin", "2025-03-30", utc(2025, 3, 29, 23), 23 * kHour, 3600},   // clocks go forward
      {"Europe/Berlin", "2025-10-26", utc(2025, 10, 25, 22), 25 * kHour, 7200},  // and back
      {"America/New_York", "2025-03-09", utc(2025, 3, 9, 5), 23 * kHour, -18000},
      {"Australia/Lord_Howe", "2025-04-06", utc(2025, 4, 5, 13), 24 * kHour + kHour / 2, 39600},  // half an hour
      {"Asia/Kolkata", "2024-02-29", utc(2024, 2, 28, 18, 30), 24 * kHour, 19800},
  };
  for (const Case& c : cases) {
    const auto calendar = calendarIn(c.zone);
    const auto day = ConsolidationWindows::day(c.key, *calendar);
    ASSERT_TRUE(day) << c.zone << " " << c.key;
    EXPECT_EQ(*day, (DayWindow{c.key, c.start, c.start + c.length, c.offset})) << c.zone << " " << c.key;
    // Counting back from two days later gives the same day, and the next one starts where it ends.
    const auto after = ConsolidationWindows::recentCompleteDays(day->end + kHour * 30, *calendar, 2);
    ASSERT_EQ(after.size(), 2u);
    EXPECT_EQ(after[1], *day) << c.zone;
    EXPECT_EQ(after[0].start, day->end) << c.zone;
  }
}

TEST(ConsolidationWindowsTest, OnlyRealDatesInTheFixedShapeAreDays) {
  const auto calendar = calendarIn("UTC");
  for (const char* key : {"2025-02-30", "2025-3-04", "2025-03-4", "14.03.2025", "2025-03-14x", " 2025-03-14", "",
                          "abcd-ef-gh", "2025-13-01", "3000-01-01", "1600-01-01"}) {
    EXPECT_EQ(ConsolidationWindows::day(key, *calendar), std::nullopt) << key;
  }
  EXPECT_EQ(ConsolidationWindows::day("2024-02-29", *calendar)->key, "2024-02-29");
}

TEST(ConsolidationWindowsTest, RecentDaysStartYesterdayAndNeverIncludeToday) {
  const auto calendar = calendarIn("UTC");
  const auto days = ConsolidationWindows::recentCompleteDays(utc(2025, 3, 14, 0, 5), *calendar, 3);
  ASSERT_EQ(days.size(), 3u);
  EXPECT_EQ(days[0], (DayWindow{"2025-03-13", utc(2025, 3, 13), utc(2025, 3, 14), 0}));
  EXPECT_EQ(days[2].key, "2025-03-11");
  for (const int64_t lookback : {0, -4}) {
    const auto one = ConsolidationWindows::recentCompleteDays(utc(2025, 3, 14, 12), *calendar, lookback);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].key, "2025-03-13");
  }
}

TEST(ConsolidationWindowsTest, WeeksAreIsoWeeksKeyedByTheWeekNumberingYear) {
  struct Case {
    const char* zone;
    int64_t now;
    const char* firstKey;
    int64_t firstStart;
    const char* secondKey;
  };
  const Case cases[] = {
      {"UTC", utc(2025, 1, 1, 12), "2024-W52", utc(2024, 12, 23), "2024-W51"},  // a Wednesday
      {"UTC", utc(2025, 1, 6, 0, 1), "2025-W01", utc(2024, 12, 30), "2024-W52"},
      {"UTC", utc(2021, 1, 4, 9), "2020-W53", utc(2020, 12, 28), "2020-W52"},  // a 53-week year
      {"UTC", utc(2021, 1, 3, 23), "2020-W52", utc(2020, 12, 21), "2020-W51"},  // Sunday still in W53
      {"Europe/Berlin", utc(2025, 3, 31, 8), "2025-W13", utc(2025, 3, 23, 23), "2025-W12"},
  };
  for (const Case& c : cases) {
    const auto calendar = calendarIn(c.zone);
    const auto weeks = ConsolidationWindows::recentCompleteWeeks(c.now, *calendar, 2);
    ASSERT_EQ(weeks.size(), 2u) << c.firstKey;
    EXPECT_EQ(weeks[0].key, c.firstKey);
    EXPECT_EQ(weeks[0].start, c.firstStart) << c.firstKey;
    EXPECT_EQ(weeks[1].key, c.secondKey);
    EXPECT_EQ(weeks[1].end, weeks[0].start);
  }
  // The week that holds the change to summer time is an hour short.
  const auto berlin = calendarIn("Europe/Berlin");
  const auto week = ConsolidationWindows::recentCompleteWeeks(utc(2025, 4, 1, 8), *berlin, 1);
  EXPECT_EQ(week[0].key, "2025-W13");
  EXPECT_EQ(week[0].end - week[0].start, (7 * 24 - 1) * kHour);
  EXPECT_EQ(week[0].tzOffset, 3600);
  EXPECT_EQ(ConsolidationWindows::recentCompleteWeeks(utc(2025, 4, 1), *berlin, 0).size(), 1u);
}

}  // namespace
}  // namespace orlume
