#include "OrlumeCore/Summaries/ConsolidationWindows.hpp"

#include <cmath>
#include <cstdio>
#include <stdexcept>

#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

namespace orlume {

namespace {

constexpr double kNanosPerMilli = 1e6;
// Dates whose nanoseconds since 1970 still fit a signed 64-bit integer.
constexpr double kMaxMillis = 9'223'372'036'854.0;

std::optional<int64_t> nanosOf(UDate millis) {
  if (!std::isfinite(millis) || std::fabs(millis) > kMaxMillis) return std::nullopt;
  return static_cast<int64_t>(millis * kNanosPerMilli);
}

UDate millisOf(int64_t nanos) { return static_cast<UDate>(nanos) / kNanosPerMilli; }

std::unique_ptr<icu::Calendar> copyOf(const icu::Calendar& calendar) {
  std::unique_ptr<icu::Calendar> copy(calendar.clone());
  if (!copy) throw std::runtime_error("the calendar could not be copied");
  return copy;
}

// Midnight of the day holding the calendar's current time (the first instant of the day when
// a clock change skips midnight itself).
bool toStartOfDay(icu::Calendar& calendar) {
  UErrorCode status = U_ZERO_ERROR;
  const int32_t year = calendar.get(UCAL_EXTENDED_YEAR, status);
  const int32_t month = calendar.get(UCAL_MONTH, status);
  const int32_t dayOfMonth = calendar.get(UCAL_DATE, status);
  if (U_FAILURE(status)) return false;
  calendar.clear();
  calendar.set(UCAL_EXTENDED_YEAR, year);
  calendar.set(UCAL_MONTH, month);
  calendar.set(UCAL_DATE, dayOfMonth);
  calendar.getTime(status);
  return U_SUCCESS(status);
}

int64_t offsetAt(icu::Calendar& calendar) {
  UErrorCode status = U_ZERO_ERROR;
  const int32_t zone = calendar.get(UCAL_ZONE_OFFSET, status);
  const int32_t dst = calendar.get(UCAL_DST_OFFSET, status);
  return U_SUCCESS(status) ? (zone + dst) / 1000 : 0;
}

std::optional<DayWindow> windowFrom(icu::Calendar& calendar, UCalendarDateFields unit, std::string key) {
  UErrorCode status = U_ZERO_ERROR;
  const UDate startMillis = calendar.getTime(status);
  const int64_t offset = offsetAt(calendar);
  calendar.add(unit, 1, status);
  const UDate endMillis = calendar.getTime(status);
  if (U_FAILURE(status)) return std::nullopt;
  const auto start = nanosOf(startMillis);
  const auto end = nanosOf(endMillis);
  if (!start || !end) return std::nullopt;
  return DayWindow{std::move(key), *start, *end, offset};
}

std::string dayKeyOf(const icu::Calendar& calendar) {
  UErrorCode status = U_ZERO_ERROR;
  const int32_t year = calendar.get(UCAL_YEAR, status);
  const int32_t month = calendar.get(UCAL_MONTH, status) + 1;
  const int32_t day = calendar.get(UCAL_DATE, status);
  char text[32];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
  return text;
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::unique_ptr<icu::Calendar> ConsolidationWindows::currentCalendar() {
  UErrorCode status = U_ZERO_ERROR;
  auto calendar = std::make_unique<icu::GregorianCalendar>(icu::TimeZone::detectHostTimeZone(), status);
  if (U_FAILURE(status)) throw std::runtime_error(std::string("no calendar for the time zone: ") + u_errorName(status));
  return calendar;
}

std::optional<DayWindow> ConsolidationWindows::day(std::string_view key, const icu::Calendar& calendar) {
  // The strict shape keeps one spelling per day, so that "2025-3-4" cannot become a second
  // summary row beside "2025-03-04".
  if (key.size() != 10 || key[4] != '-' || key[7] != '-') return std::nullopt;
  for (const size_t i : {0u, 1u, 2u, 3u, 5u, 6u, 8u, 9u}) {
    if (!isDigit(key[i])) return std::nullopt;
  }
  UErrorCode status = U_ZERO_ERROR;
  icu::SimpleDateFormat format(icu::UnicodeString("yyyy-MM-dd", -1, US_INV), icu::Locale("en_US_POSIX"), status);
  if (U_FAILURE(status)) return std::nullopt;
  format.adoptCalendar(copyOf(calendar).release());
  format.setLenient(false);
  const icu::UnicodeString text(key.data(), static_cast<int32_t>(key.size()), US_INV);
  icu::ParsePosition position(0);
  const UDate parsed = format.parse(text, position);
  if (position.getErrorIndex() >= 0 || position.getIndex() != text.length()) return std::nullopt;
  auto working = copyOf(calendar);
  working->setTime(parsed, status);
  if (U_FAILURE(status) || !toStartOfDay(*working)) return std::nullopt;
  return windowFrom(*working, UCAL_DATE, std::string(key));
}

std::vector<DayWindow> ConsolidationWindows::recentCompleteDays(int64_t nowNanos, const icu::Calendar& calendar,
                                                                int64_t lookback) {
  std::vector<DayWindow> windows;
  const int64_t n = lookback < 1 ? 1 : lookback;
  auto today = copyOf(calendar);
  UErrorCode status = U_ZERO_ERROR;
  today->setTime(millisOf(nowNanos), status);
  if (U_FAILURE(status) || !toStartOfDay(*today)) return windows;
  const UDate todayStart = today->getTime(status);
  for (int64_t i = 1; i <= n; ++i) {
    auto day = copyOf(calendar);
    status = U_ZERO_ERROR;
    day->setTime(todayStart, status);
    day->add(UCAL_DATE, static_cast<int32_t>(-i), status);
    // Going back from one midnight can land on the hour a clock change skipped.
    if (U_FAILURE(status) || !toStartOfDay(*day)) continue;
    std::string key = dayKeyOf(*day);
    if (auto window = windowFrom(*day, UCAL_DATE, std::move(key))) windows.push_back(std::move(*window));
  }
  return windows;
}

std::vector<DayWindow> ConsolidationWindows::recentCompleteWeeks(int64_t nowNanos, const icu::Calendar& calendar,
                                                                 int64_t lookback) {
  std::vector<DayWindow> windows;
  const int64_t n = lookback < 1 ? 1 : lookback;
  auto iso = copyOf(calendar);
  iso->setFirstDayOfWeek(UCAL_MONDAY);
  iso->setMinimalDaysInFirstWeek(4);
  UErrorCode status = U_ZERO_ERROR;
  iso->setTime(millisOf(nowNanos), status);
  const int32_t weekYear = iso->get(UCAL_YEAR_WOY, status);
  const int32_t week = iso->get(UCAL_WEEK_OF_YEAR, status);
  if (U_FAILURE(status)) return windows;
  iso->clear();
  iso->set(UCAL_YEAR_WOY, weekYear);
  iso->set(UCAL_WEEK_OF_YEAR, week);
  iso->set(UCAL_DAY_OF_WEEK, UCAL_MONDAY);
  const UDate currentWeekStart = iso->getTime(status);
  if (U_FAILURE(status)) return windows;
  for (int64_t i = 1; i <= n; ++i) {
    auto start = copyOf(*iso);
    status = U_ZERO_ERROR;
    start->setTime(currentWeekStart, status);
    start->add(UCAL_WEEK_OF_YEAR, static_cast<int32_t>(-i), status);
    if (U_FAILURE(status) || !toStartOfDay(*start)) continue;
    const int32_t keyYear = start->get(UCAL_YEAR_WOY, status);
    const int32_t keyWeek = start->get(UCAL_WEEK_OF_YEAR, status);
    char key[32];
    std::snprintf(key, sizeof key, "%04d-W%02d", U_SUCCESS(status) ? keyYear : 0, U_SUCCESS(status) ? keyWeek : 0);
    if (auto window = windowFrom(*start, UCAL_WEEK_OF_YEAR, key)) windows.push_back(std::move(*window));
  }
  return windows;
}

}  // namespace orlume
