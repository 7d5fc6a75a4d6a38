// The calendar windows that consolidation summarises: one local day ("yyyy-MM-dd", midnight to
// the next midnight, 23 or 25 hours across a clock change) and one ISO week ("2025-W03",
// Monday 00:00 to the next Monday 00:00), read in the calendar passed in, which carries the
// user's time zone. Stateless; the calendar is copied, never changed.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <unicode/calendar.h>

namespace orlume {

// A day or a week, despite the name.
struct DayWindow {
  std::string key;
  int64_t start = 0;     // wall-clock nanoseconds, inclusive
  int64_t end = 0;       // exclusive
  int64_t tzOffset = 0;  // seconds east of GMT at `start`

  bool operator==(const DayWindow&) const = default;
};

class ConsolidationWindows {
 public:
  ConsolidationWindows() = delete;

  // A Gregorian calendar in the process's time zone as the environment names it now (TZ, else
  // the system's zone). Throws std::runtime_error when ICU cannot make one.
  static std::unique_ptr<icu::Calendar> currentCalendar();

  // The day named by a "yyyy-MM-dd" key (four, two and two ASCII digits naming a real date);
  // the key comes back unchanged. Nothing for any other text and for a day outside what
  // signed 64-bit nanoseconds since 1970 can hold.
  static std::optional<DayWindow> day(std::string_view key, const icu::Calendar& calendar);

  // The `lookback` (at least 1) complete days before the day of `nowNanos`, yesterday first.
  static std::vector<DayWindow> recentCompleteDays(int64_t nowNanos, const icu::Calendar& calendar,
                                                   int64_t lookback);

  // The `lookback` (at least 1) complete ISO weeks before the week of `nowNanos`, last week
  // first, keyed by the week-numbering year ("2025-W01" starts on Monday 2024-12-30).
  static std::vector<DayWindow> recentCompleteWeeks(int64_t nowNanos, const icu::Calendar& calendar,
                                                    int64_t lookback);
};

}  // namespace orlume
