// One local calendar day (year, month, day): the unit in which the browse window lists, sums up
// and draws history, and the bridge between the store's nanoseconds and the user's days. Every
// operation takes the calendar to use; callers pass the user's current calendar (zone, locale,
// first weekday), made afresh for each use. A plain value; any thread.
#pragma once

#include <unicode/calendar.h>

#include <array>
#include <compare>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace orlume::app {

// Instants are ICU dates: milliseconds since 1970 as a double.
using Instant = UDate;

// Seconds since 1970 times 1,000,000,000, truncated toward zero: the store's wall-clock form.
int64_t wallclockNanos(Instant instant);
// The instant of wall-clock nanoseconds (seconds as a double, as the store's times are read).
Instant instantOfNanos(int64_t nanos);

// The user's current calendar: the default zone, locale and first weekday, made on each call.
using CalendarSource = std::function<std::unique_ptr<icu::Calendar>()>;
std::unique_ptr<icu::Calendar> currentCalendar();

struct DayKey {
  // The numbers are not checked: 2026-13-40 is kept as given and resolved by the calendar's
  // lenient date construction whenever an instant is needed.
  int year = 0;
  int month = 0;  // 1 to 12
  int day = 0;    // 1 to 31

  static DayKey from(Instant date, const icu::Calendar& calendar);

  Instant startOfDay(const icu::Calendar& calendar) const;
  // The next day's start in wall-clock nanoseconds: 23 or 25 hours after the start on the days
  // the clocks change.
  int64_t endNs(const icu::Calendar& calendar) const;
  // The start in wall-clock nanoseconds, converted exactly as endNs converts its instant.
  int64_t startNs(const icu::Calendar& calendar) const { return wallclockNanos(startOfDay(calendar)); }
  DayKey adding(int days, const icu::Calendar& calendar) const;
  // The calendar week holding this day, from the calendar's first weekday.
  std::array<DayKey, 7> weekDays(const icu::Calendar& calendar) const;

  // "EEE d MMM" and "EEEE d MMMM yyyy" in the default locale.
  std::string shortLabel(const icu::Calendar& calendar) const;
  std::string longLabel(const icu::Calendar& calendar) const;
  // "Today", "Yesterday" or the short label, against the day of `now` (default: this instant).
  std::string relativeLabel(const icu::Calendar& calendar, std::optional<Instant> now = std::nullopt) const;

  // "%04d-%02d-%02d"; wider numbers print in full, negative ones keep their sign.
  std::string id() const;

  bool operator==(const DayKey&) const = default;
  auto operator<=>(const DayKey&) const = default;
};

}  // namespace orlume::app

template <>
struct std::hash<orlume::app::DayKey> {
  size_t operator()(const orlume::app::DayKey& key) const noexcept {
    size_t h = std::hash<int>()(key.year);
    h = h * 31 + std::hash<int>()(key.month);
    return h * 31 + std::hash<int>()(key.day);
  }
};
