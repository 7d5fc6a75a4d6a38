// Finds the first time phrase of a question ("yesterday afternoon", "last week", "on 5 march",
// "3 days ago", "5/3") and turns it into a window of wall-clock time, a short label and the
// question without the phrase. All calendar arithmetic uses the calendar the caller passes: its
// time zone for day boundaries and its first weekday for weeks. Pure and stateless: callable
// from any thread; the patterns are compiled on every call.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <unicode/calendar.h>
#include <unicode/locid.h>

namespace orlume {

struct TemporalWindow {
  int64_t since = 0;  // wall-clock nanoseconds since 1970, the start instant (truncated)
  int64_t until = 0;  // the first instant after the named period, or now
  // The phrase lower-cased, " · ", then the day or "first – last" day, e.g.
  // "yesterday afternoon · Mon 11 Mar" or "last week · Mon 4 Mar – Sun 10 Mar".
  std::string label{};
  std::string stripped{};  // the text with the phrase cut out and its spaces tidied

  bool operator==(const TemporalWindow&) const = default;
};

class TemporalParser {
 public:
  TemporalParser() = delete;

  // The window of the first pattern (in precedence order, not text order) that yields one, or
  // nothing when the text names no usable time. `nowNanos` is wall-clock nanoseconds since 1970.
  // The label's dates are written in `locale` (the user's, by default). Never throws.
  static std::optional<TemporalWindow> window(std::string_view text, int64_t nowNanos, const icu::Calendar& calendar,
                                              const icu::Locale& locale = icu::Locale::getDefault());
};

}  // namespace orlume
