#include "OrlumeCore/Search/TemporalParser.hpp"

#include <gtest/gtest.h>

#include <memory>

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

namespace orlume {
namespace {

constexpr int64_t kSecond = 1'000'000'000;

// A Gregorian calendar in London whose weeks start on Monday (or on `firstDay`).
std::unique_ptr<icu::Calendar> calendar(UCalendarDaysOfWeek firstDay = UCAL_MONDAY,
                                        const char* zone = "Europe/London") {
  UErrorCode status = U_ZERO_ERROR;
  auto gregorian = std::make_unique<icu::GregorianCalendar>(
      icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone)), icu::Locale("en_GB"), status);
  EXPECT_TRUE(U_SUCCESS(status));
  gregorian->setFirstDayOfWeek(firstDay);
  return gregorian;
}

// Local wall time in the test calendar's zone, in wall-clock nanoseconds.
int64_t local(int year, int month, int day, int hour = 0, int minute = 0, const char* zone = "Europe/London") {
  auto c = calendar(UCAL_MONDAY, zone);
  c->clear();
  c->set(year, month - 1, day, hour, minute, 0);
  UErrorCode status = U_ZERO_ERROR;
  const UDate millis = c->getTime(status);
  return static_cast<int64_t>(millis) * 1'000'000;
}

// Tuesday 12 March 2024, 15:00 in London.
const int64_t kNow = local(2024, 3, 12, 15);

struct Row {
  const char* text;
  std::optional<std::pair<int64_t, int64_t>> window;  // nothing: no window at all
  const char* label = nullptr;                        // checked when given
  const char* stripped = nullptr;                     // checked when given
  int64_t now = kNow;
  UCalendarDaysOfWeek firstDay = UCAL_MONDAY;
};

std::pair<int64_t, int64_t> span(int64_t since, int64_t until) { return {since, until}; }

TEST(TemporalParserTest, EveryPatternAsTheUserMeansIt) {
  const int64_t dayLength = 86'400 * kSecond;
  const std::vector<Row> rows = {
      // 1: the day before yesterday, with a part of the day
      {"what did I do the day before yesterday morning", span(local(2024, 3, 10, 5), local(2024, 3, 10, 12)),
       "the day before yesterday morning · Sun 10 Mar", "what did I do"},
      {"yesterday or the day before yesterday", span(local(2024, 3, 10), local(2024, 3, 11)),
       "the day before yesterday · Sun 10 Mar", "yesterday or"},
      // 2: yesterday
      {"since yesterday", span(local(2024, 3, 11), kNow), "since yesterday · Mon 11 Mar – Tue 12 Mar", ""},
      {"Since Yesterday", span(local(2024, 3, 11), kNow), "since yesterday · Mon 11 Mar – Tue 12 Mar"},
      {"what was I reading yesterday afternoon?", span(local(2024, 3, 11, 12), local(2024, 3, 11, 18)),
       "yesterday afternoon · Mon 11 Mar", "what was I reading ?"},
      {"on yesterday evening", span(local(2024, 3, 11, 18), local(2024, 3, 12)), "on yesterday evening · Mon 11 Mar"},
      // 3: today, this morning, tonight
      {"tonight", span(local(2024, 3, 12, 18), local(2024, 3, 13)), "tonight · Tue 12 Mar"},
      {"emails today please", span(local(2024, 3, 12), local(2024, 3, 13)), "today · Tue 12 Mar", "emails please"},
      {"this morning", span(local(2024, 3, 12, 5), local(2024, 3, 12, 12))},
      {"since this evening", std::nullopt},
      // 4: n units ago
      {"3 days ago", span(local(2024, 3, 9), local(2024, 3, 10)), "3 days ago · Sat 9 Mar"},
      {"2 weeks ago", span(local(2024, 2, 26), local(2024, 3, 4)), "2 weeks ago · Mon 26 Feb – Sun 3 Mar"},
      {"2 hours ago", span(local(2024, 3, 12, 12, 30), local(2024, 3, 12, 13, 30))},
      {"a month ago", span(local(2024, 2, 1), local(2024, 3, 1))},
      {"from 2 days ago", span(local(2024, 3, 10), local(2024, 3, 11)), "from 2 days ago · Sun 10 Mar"},
      // The count word starts the phrase: "a" cannot count "few".
      {"a few days ago", span(local(2024, 3, 9), local(2024, 3, 10)), "few days ago · Sat 9 Mar", "a"},
      {"couple  of days ago", span(local(2024, 3, 10), local(2024, 3, 11))},
      {"400 days ago", std::nullopt},
      {"0 days ago", std::nullopt},
      // 5: a rolling span
      {"past 2 weeks", span(kNow - 14 * dayLength, kNow)},
      {"last couple of months", span(kNow - 60 * dayLength, kNow)},
      {"in the last 3 hours", span(kNow - 3 * 3600 * kSecond, kNow), nullptr, "in the"},
      // 6: weekends
      {"this weekend", span(local(2024, 3, 16), local(2024, 3, 18)), "this weekend · Sat 16 Mar – Sun 17 Mar"},
      {"last weekend", span(local(2024, 3, 9), local(2024, 3, 11))},
      {"previous weekend", span(local(2024, 3, 9), local(2024, 3, 11))},
      // 7: this or last week, month, year
      {"last week", span(local(2024, 3, 4), local(2024, 3, 11)), "last week · Mon 4 Mar – Sun 10 Mar"},
      {"this week", span(local(2024, 3, 11), kNow)},
      {"this month", span(local(2024, 3, 1), kNow)},
      {"previous month", span(local(2024, 2, 1), local(2024, 3, 1))},
      {"last year", span(local(2023, 1, 1), local(2024, 1, 1)), "last year · Sun 1 Jan 2023 – Sun 31 Dec 2023"},
      // 8: weekdays
      {"tuesday", span(local(2024, 3, 12), local(2024, 3, 13)), "tuesday · Tue 12 Mar"},
      {"last tuesday", span(local(2024, 3, 5), local(2024, 3, 6))},
      {"the call on friday", span(local(2024, 3, 8), local(2024, 3, 9)), nullptr, "the call on"},
      // 9 and 10: a day of a month
      {"on 5 march", span(local(2024, 3, 5), local(2024, 3, 6)), "on 5 march · Tue 5 Mar", ""},
      {"the call on 5th of March", span(local(2024, 3, 5), local(2024, 3, 6)), nullptr, "the call"},
      {"march 5th", span(local(2024, 3, 5), local(2024, 3, 6))},
      {"5 december", span(local(2023, 12, 5), local(2023, 12, 6)), "5 december · Tue 5 Dec 2023"},
      {"5 dec, 2022", span(local(2022, 12, 5), local(2022, 12, 6))},
      {"on december 5 2024", span(local(2024, 12, 5), local(2024, 12, 6))},
      {"31 february", span(local(2024, 3, 2), local(2024, 3, 3))},  // rolls over, as calendars do
      {"32 march", std::nullopt},
      // 11: in a month
      {"in december", span(local(2023, 12, 1), local(2024, 1, 1)), "in december · Fri 1 Dec 2023 – Sun 31 Dec 2023"},
      {"in march", span(local(2024, 3, 1), kNow)},
      {"during feb 2022", span(local(2022, 2, 1), local(2022, 3, 1))},
      // 12: this or last month name
      {"this march", span(local(2024, 3, 1), kNow)},
      {"last march", span(local(2023, 3, 1), local(2023, 4, 1))},
      {"this december", span(local(2023, 12, 1), local(2024, 1, 1))},
      {"last february", span(local(2024, 2, 1), local(2024, 3, 1))},
      // 13: a month and a year
      {"march 2023", span(local(2023, 3, 1), local(2023, 4, 1)), "march 2023 · Wed 1 Mar 2023 – Fri 31 Mar 2023"},
      // 14: numeric dates, day first
      {"5/3", span(local(2024, 3, 5), local(2024, 3, 6))},
      {"12/25", std::nullopt},
      {"1/2/24", span(local(2024, 2, 1), local(2024, 2, 2))},
      {"since 1/3", span(local(2024, 3, 1), kNow)},
      {"25/12", span(local(2023, 12, 25), local(2023, 12, 26))},
      // none
      {"what did we decide about the budget", std::nullopt},
      {"", std::nullopt},
      // A week that starts on Sunday.
      {"last week", span(local(2024, 3, 3), local(2024, 3, 10)), nullptr, nullptr, kNow, UCAL_SUNDAY},
      {"this weekend", span(local(2024, 3, 16), local(2024, 3, 18)), nullptr, nullptr, kNow, UCAL_SUNDAY},
      // Summer time starts in London on Sunday 31 March 2024: that day has 23 hours.
      {"2 days ago", span(local(2024, 3, 31), local(2024, 3, 31) + 23 * 3600 * kSecond), nullptr, nullptr,
       local(2024, 4, 2, 15)},
      // The evening still starts at 18:00 on the clock.
      {"yesterday evening", span(local(2024, 3, 31, 18), local(2024, 4, 1)), nullptr, nullptr, local(2024, 4, 1, 9)},
      // Month ends: one month before 31 March is in February.
      {"last month", span(local(2024, 2, 1), local(2024, 3, 1)), "last month · Thu 1 Feb – Thu 29 Feb", nullptr,
       local(2024, 3, 31, 12)},
      {"a month ago", span(local(2024, 2, 1), local(2024, 3, 1)), nullptr, nullptr, local(2024, 3, 31, 12)},
      {"in february", span(local(2024, 2, 1), local(2024, 3, 1)), nullptr, nullptr, local(2024, 3, 31, 12)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    const std::optional<TemporalWindow> window =
        TemporalParser::window(row.text, row.now, *calendar(row.firstDay), icu::Locale("en_GB"));
    ASSERT_EQ(window.has_value(), row.window.has_value());
    if (!window) continue;
    EXPECT_EQ(window->since, row.window->first);
    EXPECT_EQ(window->until, row.window->second);
    if (row.label) {
      EXPECT_EQ(window->label, row.label);
    }
    if (row.stripped) {
      EXPECT_EQ(window->stripped, row.stripped);
    }
  }
}

TEST(TemporalParserTest, DaysFollowTheCalendarsTimeZone) {
  // 15:00 in London is already 04:00 on Wednesday in Auckland.
  auto auckland = calendar(UCAL_MONDAY, "Pacific/Auckland");
  const auto window = TemporalParser::window("today", kNow, *auckland, icu::Locale("en_GB"));
  ASSERT_TRUE(window);
  EXPECT_EQ(window->since, local(2024, 3, 13, 0, 0, "Pacific/Auckland"));
  EXPECT_EQ(window->label, "today · Wed 13 Mar");
}

TEST(TemporalParserTest, StrippedTextTidiesSpacesButKeepsLineBreaksInside) {
  const auto window = TemporalParser::window("  notes from  last week \n about\nthe launch  ", kNow, *calendar(),
                                             icu::Locale("en_GB"));
  ASSERT_TRUE(window);
  EXPECT_EQ(window->stripped, "notes from about\nthe launch");
  EXPECT_EQ(window->label, "last week · Mon 4 Mar – Sun 10 Mar");
}

TEST(TemporalParserTest, SubSecondNowIsKeptAsTheEnd) {
  const int64_t now = kNow + 123'456'789;
  const auto window = TemporalParser::window("this week", now, *calendar(), icu::Locale("en_GB"));
  ASSERT_TRUE(window);
  EXPECT_EQ(window->until, now);
}

}  // namespace
}  // namespace orlume
