// Local days on real calendars: boundaries in two zones, the days the clocks change, month and
// year arithmetic, weeks by the locale's first weekday, labels and the text form.
#include "orlume/AppCore/DayKey.hpp"

#include <gtest/gtest.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <memory>

#include "orlume/AppCore/BrowseTestSupport.hpp"

namespace orlume::app {
namespace {

constexpr int64_t kHourNs = 3'600'000'000'000;

std::unique_ptr<icu::Calendar> calendarIn(const char* zone, const char* locale) {
  UErrorCode status = U_ZERO_ERROR;
  return std::unique_ptr<icu::Calendar>(
      icu::Calendar::createInstance(icu::TimeZone::createTimeZone(zone), icu::Locale(locale), status));
}

Instant at(const icu::Calendar& calendar, int year, int month, int day, int hour, int minute, int second, int ms = 0) {
  std::unique_ptr<icu::Calendar> c(calendar.clone());
  c->clear();
  c->set(year, month - 1, day, hour, minute, second);
  c->set(UCAL_MILLISECOND, ms);
  UErrorCode status = U_ZERO_ERROR;
  return c->getTime(status);
}

TEST(DayKeyTest, TheLastAndFirstInstantOfADayFallOnConsecutiveDaysInTheCalendarsZone) {
  const auto berlin = calendarIn("Europe/Berlin", "en_GB");
  const auto tokyo = calendarIn("Asia/Tokyo", "en_GB");
  const Instant lastMoment = at(*berlin, 2026, 3, 7, 23, 59, 59, 999);
  const Instant midnight = at(*berlin, 2026, 3, 8, 0, 0, 0);
  EXPECT_EQ(DayKey::from(lastMoment, *berlin), (DayKey{2026, 3, 7}));
  EXPECT_EQ(DayKey::from(midnight, *berlin), (DayKey{2026, 3, 8}));
  // The same instant is already the next morning in Tokyo.
  EXPECT_EQ(DayKey::from(lastMoment, *tokyo), (DayKey{2026, 3, 8}));
}

TEST(DayKeyTest, DaysOnWhichTheClocksChangeLast23Or25HoursAndStillStepToTheNextDay) {
  const auto berlin = calendarIn("Europe/Berlin", "en_GB");
  struct Case {
    DayKey day;
    int64_t hours;
  };
  for (const Case& c : {Case{{2026, 3, 29}, 23}, Case{{2026, 10, 25}, 25}, Case{{2026, 6, 1}, 24}}) {
    SCOPED_TRACE(c.day.id());
    EXPECT_EQ(c.day.endNs(*berlin) - c.day.startNs(*berlin), c.hours * kHourNs);
    const DayKey next = c.day.adding(1, *berlin);
    EXPECT_EQ(next.startNs(*berlin), c.day.endNs(*berlin));
    EXPECT_EQ(next, (DayKey{c.day.year, c.day.month, c.day.day + 1}));
  }
}

TEST(DayKeyTest, AddingDaysFollowsTheCalendarAcrossMonthsLeapYearsAndYears) {
  const auto utc = calendarIn("UTC", "en_GB");
  struct Case {
    DayKey from;
    int days;
    DayKey expected;
  };
  const Case cases[] = {
      {{2024, 3, 1}, -1, {2024, 2, 29}}, {{2025, 3, 1}, -1, {2025, 2, 28}}, {{2024, 1, 1}, 366, {2025, 1, 1}},
      {{2026, 1, 1}, -1, {2025, 12, 31}}, {{2026, 1, 31}, 1, {2026, 2, 1}},  {{2026, 3, 7}, 0, {2026, 3, 7}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.from.adding(c.days, *utc), c.expected) << c.from.id() << " + " << c.days;
  }
}

TEST(DayKeyTest, AWeekStartsOnTheLocalesFirstWeekdayAndIsTheSameForEachOfItsDays) {
  const auto mondayFirst = calendarIn("Europe/Berlin", "en_GB");
  const auto sundayFirst = calendarIn("America/New_York", "en_US");
  // Thursday 1 January 2026: the week reaches back into December.
  const std::array<DayKey, 7> monday = DayKey{2026, 1, 1}.weekDays(*mondayFirst);
  EXPECT_EQ(monday.front(), (DayKey{2025, 12, 29}));
  EXPECT_EQ(monday.back(), (DayKey{2026, 1, 4}));
  for (const DayKey& day : monday) EXPECT_EQ(day.weekDays(*mondayFirst), monday) << day.id();
  const std::array<DayKey, 7> sunday = DayKey{2026, 1, 1}.weekDays(*sundayFirst);
  EXPECT_EQ(sunday.front(), (DayKey{2025, 12, 28}));
  EXPECT_EQ(sunday.back(), (DayKey{2026, 1, 3}));
}

TEST(DayKeyTest, LabelsUseTheDefaultLocaleAndTheRelativeLabelFollowsTheClock) {
  testing::PinnedZone zone("Europe/Berlin", "en_GB");
  const auto berlin = calendarIn("Europe/Berlin", "en_GB");
  const DayKey saturday{2026, 3, 7};
  EXPECT_EQ(saturday.shortLabel(*berlin), "Sat 7 Mar");
  EXPECT_EQ(saturday.longLabel(*berlin), "Saturday 7 March 2026");

  const Instant lateSaturday = at(*berlin, 2026, 3, 7, 23, 59, 0);
  const Instant earlySunday = at(*berlin, 2026, 3, 8, 0, 1, 0);
  EXPECT_EQ(saturday.relativeLabel(*berlin, lateSaturday), "Today");
  EXPECT_EQ(saturday.relativeLabel(*berlin, earlySunday), "Yesterday");
  EXPECT_EQ((DayKey{2026, 3, 6}).relativeLabel(*berlin, earlySunday), "Fri 6 Mar");
  EXPECT_EQ((DayKey{2026, 3, 9}).relativeLabel(*berlin, earlySunday), "Mon 9 Mar");  // no word for tomorrow
}

TEST(DayKeyTest, TheTextFormPadsAndTheOrderIsYearMonthDay) {
  EXPECT_EQ((DayKey{2026, 3, 7}).id(), "2026-03-07");
  EXPECT_EQ((DayKey{987, 1, 2}).id(), "0987-01-02");
  EXPECT_EQ((DayKey{12345, 13, 40}).id(), "12345-13-40");
  EXPECT_LT((DayKey{2025, 12, 31}), (DayKey{2026, 1, 1}));
  EXPECT_LT((DayKey{2026, 2, 28}), (DayKey{2026, 3, 1}));
  const DayKey same{2026, 3, 7};
  EXPECT_TRUE(same <= same && same >= same);
  EXPECT_FALSE(same < same || same > same);
}

TEST(DayKeyTest, AKeyOutsideTheCalendarsRangesKeepsItsNumbersAndResolvesLeniently) {
  const auto utc = calendarIn("UTC", "en_GB");
  const DayKey odd{2026, 13, 40};
  EXPECT_EQ(odd.month, 13);
  EXPECT_EQ(odd.day, 40);
  // Month 13 of 2026 is January 2027, and its day 40 is 9 February.
  EXPECT_EQ(DayKey::from(odd.startOfDay(*utc), *utc), (DayKey{2027, 2, 9}));
}

TEST(DayKeyTest, NanosecondsTruncateTowardZero) {
  EXPECT_EQ(wallclockNanos(1500.0), 1'500'000'000);
  EXPECT_EQ(wallclockNanos(-1.5), -1'500'000);
  EXPECT_EQ(instantOfNanos(2'000'000'000), 2000.0);
}

}  // namespace
}  // namespace orlume::app
