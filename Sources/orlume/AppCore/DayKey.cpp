#include "orlume/AppCore/DayKey.hpp"

#include <unicode/locid.h>
#include <unicode/smpdtfmt.h>

#include <cmath>
#include <cstdio>

namespace orlume::app {

namespace {

std::unique_ptr<icu::Calendar> copyOf(const icu::Calendar& calendar) {
  return std::unique_ptr<icu::Calendar>(calendar.clone());
}

std::optional<Instant> instantOfComponents(icu::Calendar& calendar, int year, int month, int day,
                                           std::optional<int> hour) {
  UErrorCode status = U_ZERO_ERROR;
  calendar.clear();
  calendar.set(year, month - 1, day);
  if (hour) calendar.set(UCAL_HOUR_OF_DAY, *hour);
  const Instant instant = calendar.getTime(status);
  if (U_FAILURE(status)) return std::nullopt;
  return instant;
}

std::string format(const icu::Calendar& calendar, const char* pattern, Instant instant) {
  UErrorCode status = U_ZERO_ERROR;
  icu::SimpleDateFormat formatter(icu::UnicodeString::fromUTF8(pattern), icu::Locale::getDefault(), status);
  if (U_FAILURE(status)) return {};
  formatter.setCalendar(calendar);
  icu::UnicodeString text;
  formatter.format(instant, text);
  std::string utf8;
  text.toUTF8String(utf8);
  return utf8;
}

}  // namespace

int64_t wallclockNanos(Instant instant) {
  return static_cast<int64_t>(std::trunc((instant / 1000.0) * 1'000'000'000.0));
}

Instant instantOfNanos(int64_t nanos) { return (static_cast<double>(nanos) / 1'000'000'000.0) * 1000.0; }

std::unique_ptr<icu::Calendar> currentCalendar() {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<icu::Calendar> calendar(icu::Calendar::createInstance(status));
  if (U_FAILURE(status) || !calendar) {
    status = U_ZERO_ERROR;
    calendar.reset(icu::Calendar::createInstance(icu::TimeZone::createDefault(), icu::Locale::getRoot(), status));
  }
  return calendar;
}

DayKey DayKey::from(Instant date, const icu::Calendar& calendar) {
  auto c = copyOf(calendar);
  UErrorCode status = U_ZERO_ERROR;
  c->setTime(date, status);
  return DayKey{c->get(UCAL_YEAR, status), c->get(UCAL_MONTH, status) + 1, c->get(UCAL_DATE, status)};
}

Instant DayKey::startOfDay(const icu::Calendar& calendar) const {
  auto c = copyOf(calendar);
  const std::optional<Instant> dayInstant = instantOfComponents(*c, year, month, day, std::nullopt);
  std::optional<Instant> noon = instantOfComponents(*c, year, month, day, 12);
  if (!noon) noon = icu::Calendar::getNow();
  const Instant anchor = dayInstant ? *dayInstant : *noon;
  // The start of the day that holds the anchor: its own date at midnight (or the first valid
  // instant of that date where midnight is skipped).
  const DayKey holding = from(anchor, calendar);
  const std::optional<Instant> start = instantOfComponents(*c, holding.year, holding.month, holding.day, std::nullopt);
  return start ? *start : anchor;
}

int64_t DayKey::endNs(const icu::Calendar& calendar) const {
  const Instant start = startOfDay(calendar);
  auto c = copyOf(calendar);
  UErrorCode status = U_ZERO_ERROR;
  c->setTime(start, status);
  c->add(UCAL_DATE, 1, status);
  Instant next = c->getTime(status);
  if (U_FAILURE(status)) next = start;
  return wallclockNanos(next);
}

DayKey DayKey::adding(int days, const icu::Calendar& calendar) const {
  const Instant start = startOfDay(calendar);
  auto c = copyOf(calendar);
  UErrorCode status = U_ZERO_ERROR;
  c->setTime(start, status);
  c->add(UCAL_DATE, days, status);
  Instant moved = c->getTime(status);
  if (U_FAILURE(status)) moved = icu::Calendar::getNow();
  return from(moved, calendar);
}

std::array<DayKey, 7> DayKey::weekDays(const icu::Calendar& calendar) const {
  const Instant start = startOfDay(calendar);
  auto c = copyOf(calendar);
  UErrorCode status = U_ZERO_ERROR;
  c->setTime(start, status);
  const int weekday = c->get(UCAL_DAY_OF_WEEK, status);
  const int firstWeekday = c->getFirstDayOfWeek(status);
  const int back = U_FAILURE(status) ? 0 : (weekday - firstWeekday + 7) % 7;
  const DayKey first = from(start, calendar).adding(-back, calendar);
  std::array<DayKey, 7> days;
  for (int i = 0; i < 7; ++i) days[i] = first.adding(i, calendar);
  return days;
}

std::string DayKey::shortLabel(const icu::Calendar& calendar) const {
  return format(calendar, "EEE d MMM", startOfDay(calendar));
}

std::string DayKey::longLabel(const icu::Calendar& calendar) const {
  return format(calendar, "EEEE d MMMM yyyy", startOfDay(calendar));
}

std::string DayKey::relativeLabel(const icu::Calendar& calendar, std::optional<Instant> now) const {
  const DayKey today = from(now ? *now : icu::Calendar::getNow(), calendar);
  if (*this == today) return "Today";
  if (*this == today.adding(-1, calendar)) return "Yesterday";
  return shortLabel(calendar);
}

std::string DayKey::id() const {
  char text[48];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", year, month, day);
  return text;
}

}  // namespace orlume::app
