#include "OrlumeCore/Search/TemporalParser.hpp"

#include <charconv>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include <unicode/regex.h>
#include <unicode/smpdtfmt.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

namespace orlume {

namespace {

using icu::UnicodeString;

constexpr int64_t kNanosPerMilli = 1'000'000;
constexpr int64_t kNanosPerSecond = 1'000'000'000;
constexpr int64_t kNanosPerHour = 3600 * kNanosPerSecond;
constexpr int64_t kNanosPerDay = 86'400 * kNanosPerSecond;

std::string utf8(const UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

UnicodeString lowered(UnicodeString text) { return text.toLower(icu::Locale::getRoot()); }

// Spaces and tabs (and the other horizontal spaces) at both ends; line breaks stay.
UnicodeString trimmedHorizontally(const UnicodeString& text) {
  int32_t start = 0;
  int32_t end = text.length();
  while (start < end && u_isblank(text.char32At(start))) start = text.moveIndex32(start, 1);
  while (end > start) {
    const int32_t previous = text.moveIndex32(end, -1);
    if (!u_isblank(text.char32At(previous))) break;
    end = previous;
  }
  return UnicodeString(text, start, end - start);
}

// A decimal integer of ASCII digits only, as the whole text.
std::optional<int64_t> parseInteger(const std::string& text) {
  if (text.empty()) return std::nullopt;
  int64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// The text of each capture group, lower-cased; nothing for a group beyond the match or one that
// did not take part.
class Match {
 public:
  explicit Match(icu::RegexMatcher& matcher) {
    UErrorCode status = U_ZERO_ERROR;
    const int32_t count = matcher.groupCount();
    for (int32_t i = 0; i <= count; ++i) {
      status = U_ZERO_ERROR;
      if (matcher.start(i, status) < 0 || U_FAILURE(status)) {
        groups_.push_back(std::nullopt);
        continue;
      }
      groups_.push_back(utf8(lowered(matcher.group(i, status))));
    }
  }

  std::optional<std::string> group(size_t index) const {
    if (index >= groups_.size()) return std::nullopt;
    return groups_[index];
  }
  std::string text() const { return groups_.front().value_or(""); }

 private:
  std::vector<std::optional<std::string>> groups_;
};

std::optional<int> number(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  if (const auto value = parseInteger(*text)) {
    if (*value >= 1 && *value <= 365) return static_cast<int>(*value);
    return std::nullopt;
  }
  static const std::map<std::string, int> kWords{
      {"a", 1},    {"an", 1},  {"one", 1},   {"couple", 2}, {"couple of", 2}, {"few", 3},   {"two", 2},  {"three", 3},
      {"four", 4}, {"five", 5}, {"six", 6},  {"seven", 7},  {"eight", 8},     {"nine", 9},  {"ten", 10},
  };
  UErrorCode status = U_ZERO_ERROR;
  icu::RegexMatcher spaces(UNICODE_STRING_SIMPLE("\\s+"), UnicodeString::fromUTF8(*text), 0, status);
  const std::string collapsed = U_SUCCESS(status) ? utf8(spaces.replaceAll(UNICODE_STRING_SIMPLE(" "), status)) : *text;
  const auto found = kWords.find(collapsed);
  if (found == kWords.end()) return std::nullopt;
  return found->second;
}

std::optional<int> weekdayNumber(const std::optional<std::string>& text) {
  static const std::map<std::string, int> kDays{{"sunday", 1},   {"monday", 2}, {"tuesday", 3}, {"wednesday", 4},
                                                {"thursday", 5}, {"friday", 6}, {"saturday", 7}};
  if (!text) return std::nullopt;
  const auto found = kDays.find(*text);
  if (found == kDays.end()) return std::nullopt;
  return found->second;
}

std::optional<int> monthNumber(const std::optional<std::string>& text) {
  static const std::map<std::string, int> kMonths{
      {"january", 1},   {"jan", 1},  {"february", 2}, {"feb", 2},  {"march", 3},      {"mar", 3},
      {"april", 4},     {"apr", 4},  {"may", 5},      {"june", 6}, {"jun", 6},        {"july", 7},
      {"jul", 7},       {"august", 8}, {"aug", 8},    {"september", 9}, {"sept", 9},  {"sep", 9},
      {"october", 10},  {"oct", 10}, {"november", 11}, {"nov", 11}, {"december", 12}, {"dec", 12},
  };
  if (!text) return std::nullopt;
  const auto found = kMonths.find(*text);
  if (found == kMonths.end()) return std::nullopt;
  return found->second;
}

// Calendar arithmetic on nanosecond instants, through one lenient copy of the caller's calendar.
class Days {
 public:
  Days(const icu::Calendar& calendar, int64_t nowNanos) : calendar_(calendar.clone()), now_(nowNanos) {
    calendar_->setLenient(true);
  }

  int64_t now() const { return now_; }
  int64_t today() { return dayStart(now_); }

  int field(int64_t instant, UCalendarDateFields which) {
    set(instant);
    UErrorCode status = U_ZERO_ERROR;
    return calendar_->get(which, status);
  }
  int weekday(int64_t instant) { return field(instant, UCAL_DAY_OF_WEEK); }
  int year(int64_t instant) { return field(instant, UCAL_EXTENDED_YEAR); }
  int month(int64_t instant) { return field(instant, UCAL_MONTH) + 1; }

  int64_t dayStart(int64_t instant) { return atHour(instant, 0); }
  int64_t add(int64_t instant, UCalendarDateFields unit, int amount) {
    set(instant);
    UErrorCode status = U_ZERO_ERROR;
    calendar_->add(unit, amount, status);
    return get();
  }
  int64_t addDays(int64_t instant, int days) { return add(instant, UCAL_DATE, days); }
  // The given hour on the clock of `instant`'s day, so that on a day with a clock change an
  // evening still begins at 18:00.
  int64_t atHour(int64_t instant, int hour) {
    set(instant);
    calendar_->set(UCAL_HOUR_OF_DAY, hour);
    calendar_->set(UCAL_MINUTE, 0);
    calendar_->set(UCAL_SECOND, 0);
    calendar_->set(UCAL_MILLISECOND, 0);
    return get();
  }

  // 00:00 of the given day, a day beyond the month's end rolling into the next month.
  int64_t date(int year, int month, int day) {
    calendar_->clear();
    calendar_->set(UCAL_EXTENDED_YEAR, year);
    calendar_->set(UCAL_MONTH, month - 1);
    calendar_->set(UCAL_DATE, day);
    return get();
  }

  // The seven days from 00:00 of the calendar's first weekday that hold `instant`.
  std::pair<int64_t, int64_t> week(int64_t instant) {
    int64_t start = dayStart(instant);
    const int first = calendar_->getFirstDayOfWeek();
    for (int step = 0; step < 7 && weekday(start) != first; ++step) start = addDays(start, -1);
    return {start, addDays(start, 7)};
  }
  std::pair<int64_t, int64_t> monthOf(int64_t instant) {
    const int64_t start = date(year(instant), month(instant), 1);
    return {start, add(start, UCAL_MONTH, 1)};
  }
  std::pair<int64_t, int64_t> yearOf(int64_t instant) {
    const int64_t start = date(year(instant), 1, 1);
    return {start, add(start, UCAL_YEAR, 1)};
  }

  bool failed() const { return failed_; }

 private:
  void set(int64_t instant) {
    UErrorCode status = U_ZERO_ERROR;
    // Floor to whole milliseconds, the calendar's unit.
    const int64_t millis = instant >= 0 ? instant / kNanosPerMilli : -((-instant + kNanosPerMilli - 1) / kNanosPerMilli);
    calendar_->setTime(static_cast<UDate>(millis), status);
    if (U_FAILURE(status)) failed_ = true;
  }
  int64_t get() {
    UErrorCode status = U_ZERO_ERROR;
    const UDate millis = calendar_->getTime(status);
    if (U_FAILURE(status)) failed_ = true;
    return static_cast<int64_t>(millis) * kNanosPerMilli;
  }

  std::unique_ptr<icu::Calendar> calendar_;
  int64_t now_;
  bool failed_ = false;
};

using Span = std::optional<std::pair<int64_t, int64_t>>;
using Handler = std::function<Span(const Match&, Days&)>;

struct Pattern {
  const char* expression;
  Handler handler;
};

Span day(int offset, const std::optional<std::string>& part, Days& days) {
  const int64_t start = days.addDays(days.today(), offset);
  const int64_t end = days.addDays(start, 1);
  if (part == "morning") return std::pair{days.atHour(start, 5), days.atHour(start, 12)};
  if (part == "afternoon") return std::pair{days.atHour(start, 12), days.atHour(start, 18)};
  if (part == "evening") return std::pair{days.atHour(start, 18), end};
  return std::pair{start, end};
}

Span weekend(bool previous, Days& days) {
  int64_t saturday = days.week(days.now()).first;
  for (int step = 0; step < 7 && days.weekday(saturday) != UCAL_SATURDAY; ++step) saturday = days.addDays(saturday, 1);
  if (previous) saturday = days.addDays(saturday, -7);
  return std::pair{saturday, days.addDays(saturday, 2)};
}

// A named day of a month; without a year, the latest such day that is not after now.
Span explicitDay(const std::optional<std::string>& dayText, const std::optional<std::string>& monthText,
                 const std::optional<std::string>& yearText, Days& days) {
  const std::optional<int64_t> dayOfMonth = dayText ? parseInteger(*dayText) : std::nullopt;
  if (!dayOfMonth || *dayOfMonth < 1 || *dayOfMonth > 31) return std::nullopt;
  const std::optional<int> month = monthNumber(monthText);
  if (!month) return std::nullopt;
  const std::optional<int64_t> year = yearText ? parseInteger(*yearText) : std::nullopt;
  int64_t date = days.date(static_cast<int>(year.value_or(days.year(days.now()))), *month, static_cast<int>(*dayOfMonth));
  if (!year && date > days.now()) date = days.add(date, UCAL_YEAR, -1);
  const int64_t start = days.dayStart(date);
  return std::pair{start, days.addDays(start, 1)};
}

// The first day of `start`'s month to one month later, cut at now when now lies inside.
Span monthFrom(int64_t start, Days& days) {
  int64_t end = days.add(start, UCAL_MONTH, 1);
  if (start <= days.now() && days.now() < end) end = days.now();
  return std::pair{start, end};
}

Span monthWindow(const std::optional<std::string>& monthText, const std::optional<std::string>& yearText, Days& days) {
  const std::optional<int> month = monthNumber(monthText);
  if (!month) return std::nullopt;
  const int currentYear = days.year(days.now());
  int year = days.month(days.now()) >= *month ? currentYear : currentYear - 1;
  if (const std::optional<int64_t> given = yearText ? parseInteger(*yearText) : std::nullopt) year = static_cast<int>(*given);
  return monthFrom(days.date(year, *month, 1), days);
}

#define ORLUME_PREPOSITION "(?:\\b(?:in|on|during|over|since|from)\\s+)?"
#define ORLUME_COUNT "(\\d{1,3}|a|an|one|couple(?:\\s+of)?|few|two|three|four|five|six|seven|eight|nine|ten)"
#define ORLUME_MONTHS \
  "(january|jan|february|feb|march|mar|april|apr|may|june|jun|july|jul|august|aug|september|sept|sep|october|oct|" \
  "november|nov|december|dec)"

const std::vector<Pattern>& patterns() {
  static const std::vector<Pattern> table = {
      {ORLUME_PREPOSITION "(?:the\\s+)?day\\s+before\\s+yesterday(?:\\s+(morning|afternoon|evening))?",
       [](const Match& m, Days& d) { return day(-2, m.group(1), d); }},
      {ORLUME_PREPOSITION "\\byesterday(?:\\s+(morning|afternoon|evening))?",
       [](const Match& m, Days& d) { return day(-1, m.group(1), d); }},
      {ORLUME_PREPOSITION "\\b(?:today|this\\s+(morning|afternoon|evening)|tonight)\\b",
       [](const Match& m, Days& d) {
         std::optional<std::string> part = m.group(1);
         if (!part && m.text().find("tonight") != std::string::npos) part = "evening";
         return day(0, part, d);
       }},
      {ORLUME_PREPOSITION ORLUME_COUNT "\\s+(day|week|month|hour)s?\\s+ago\\b",
       [](const Match& m, Days& d) -> Span {
         const std::optional<int> n = number(m.group(1));
         if (!n) return std::nullopt;
         const std::string unit = m.group(2).value_or("");
         if (unit == "day") {
           const int64_t start = d.addDays(d.today(), -*n);
           return std::pair{start, d.addDays(start, 1)};
         }
         if (unit == "week") return d.week(d.add(d.now(), UCAL_WEEK_OF_YEAR, -*n));
         if (unit == "month") return d.monthOf(d.add(d.now(), UCAL_MONTH, -*n));
         const int64_t centre = d.now() - *n * kNanosPerHour;
         return std::pair{centre - kNanosPerHour / 2, centre + kNanosPerHour / 2};
       }},
      {"\\b(?:last|past)\\s+" ORLUME_COUNT "\\s+(day|week|month|hour)s?",
       [](const Match& m, Days& d) -> Span {
         const std::optional<int> n = number(m.group(1));
         if (!n) return std::nullopt;
         const std::string unit = m.group(2).value_or("");
         const int64_t length = unit == "hour"   ? kNanosPerHour
                                : unit == "day"  ? kNanosPerDay
                                : unit == "week" ? 7 * kNanosPerDay
                                                 : 30 * kNanosPerDay;
         return std::pair{d.now() - *n * length, d.now()};
       }},
      {"\\b(last|previous|this)\\s+weekend\\b",
       [](const Match& m, Days& d) { return weekend(m.group(1) != "this", d); }},
      {"\\b(last|previous|this)\\s+(week|month|year)\\b",
       [](const Match& m, Days& d) -> Span {
         const std::string unit = m.group(2).value_or("");
         const UCalendarDateFields field = unit == "week" ? UCAL_WEEK_OF_YEAR : unit == "month" ? UCAL_MONTH : UCAL_YEAR;
         const auto containing = [&](int64_t instant) {
           return unit == "week" ? d.week(instant) : unit == "month" ? d.monthOf(instant) : d.yearOf(instant);
         };
         if (m.group(1) == "this") return std::pair{containing(d.now()).first, d.now()};
         return containing(d.add(d.now(), field, -1));
       }},
      {"\\b(last\\s+)?(monday|tuesday|wednesday|thursday|friday|saturday|sunday)\\b",
       [](const Match& m, Days& d) -> Span {
         const std::optional<int> weekday = weekdayNumber(m.group(2));
         if (!weekday) return std::nullopt;
         int64_t start = m.group(1) ? d.addDays(d.today(), -1) : d.today();
         for (int step = 0; step < 7; ++step) {
           if (d.weekday(start) == *weekday) return std::pair{start, d.addDays(start, 1)};
           start = d.addDays(start, -1);
         }
         return std::nullopt;
       }},
      {ORLUME_PREPOSITION "\\b(\\d{1,2})(?:st|nd|rd|th)?\\s+(?:of\\s+)?" ORLUME_MONTHS "(?:,?\\s+(\\d{4}))?\\b",
       [](const Match& m, Days& d) { return explicitDay(m.group(1), m.group(2), m.group(3), d); }},
      {ORLUME_PREPOSITION "\\b" ORLUME_MONTHS "\\s+(\\d{1,2})(?:st|nd|rd|th)?(?:,?\\s+(\\d{4}))?\\b(?!\\s*\\d)",
       [](const Match& m, Days& d) { return explicitDay(m.group(2), m.group(1), m.group(3), d); }},
      {"\\b(?:in|during|of)\\s+" ORLUME_MONTHS "(?:\\s+(\\d{4}))?\\b",
       [](const Match& m, Days& d) { return monthWindow(m.group(1), m.group(2), d); }},
      {"\\b(last|this)\\s+" ORLUME_MONTHS "\\b",
       [](const Match& m, Days& d) -> Span {
         const std::optional<int> month = monthNumber(m.group(2));
         if (!month) return std::nullopt;
         const int current = d.month(d.now());
         int year = d.year(d.now());
         if (m.group(1) == "this" ? current < *month : *month >= current) --year;
         return monthFrom(d.date(year, *month, 1), d);
       }},
      {"\\b" ORLUME_MONTHS "\\s+(\\d{4})\\b",
       [](const Match& m, Days& d) { return monthWindow(m.group(1), m.group(2), d); }},
      {ORLUME_PREPOSITION "\\b(\\d{1,2})/(\\d{1,2})(?:/(\\d{2,4}))?\\b",
       [](const Match& m, Days& d) -> Span {
         const std::optional<int64_t> dayOfMonth = parseInteger(m.group(1).value_or(""));
         const std::optional<int64_t> month = parseInteger(m.group(2).value_or(""));
         if (!dayOfMonth || !month || *dayOfMonth < 1 || *dayOfMonth > 31 || *month < 1 || *month > 12) {
           return std::nullopt;
         }
         std::optional<int64_t> year = parseInteger(m.group(3).value_or(""));
         if (year && *year < 100) *year += 2000;
         int64_t date = d.date(static_cast<int>(year.value_or(d.year(d.now()))), static_cast<int>(*month),
                               static_cast<int>(*dayOfMonth));
         if (!year && date > d.now()) date = d.add(date, UCAL_YEAR, -1);
         const int64_t start = d.dayStart(date);
         return std::pair{start, d.addDays(start, 1)};
       }},
  };
  return table;
}

#undef ORLUME_PREPOSITION
#undef ORLUME_COUNT
#undef ORLUME_MONTHS

std::string formattedDay(int64_t instant, int nowYear, Days& days, const icu::Calendar& calendar,
                         const icu::Locale& locale) {
  const bool sameYear = days.year(instant) == nowYear;
  UErrorCode status = U_ZERO_ERROR;
  icu::SimpleDateFormat format(sameYear ? UNICODE_STRING_SIMPLE("EEE d MMM") : UNICODE_STRING_SIMPLE("EEE d MMM yyyy"),
                               locale, status);
  if (U_FAILURE(status)) return {};
  format.setCalendar(calendar);
  UnicodeString text;
  format.format(static_cast<UDate>(instant / kNanosPerMilli), text);
  return utf8(text);
}

std::string label(const UnicodeString& phrase, int64_t start, int64_t end, Days& days, const icu::Calendar& calendar,
                  const icu::Locale& locale) {
  const int64_t last = end - kNanosPerSecond;
  const int nowYear = days.year(days.now());
  std::string dates = formattedDay(start, nowYear, days, calendar, locale);
  const bool sameDay = days.year(start) == days.year(last) && days.field(start, UCAL_DAY_OF_YEAR) ==
                                                                  days.field(last, UCAL_DAY_OF_YEAR);
  if (!sameDay) dates += " \u2013 " + formattedDay(last, nowYear, days, calendar, locale);
  return utf8(lowered(trimmedHorizontally(phrase))) + " \u00b7 " + dates;
}

std::string strippedText(const UnicodeString& text, int32_t start, int32_t end) {
  UnicodeString cut(text);
  cut.replace(start, end - start, UNICODE_STRING_SIMPLE(" "));
  UErrorCode status = U_ZERO_ERROR;
  icu::RegexMatcher runs(UNICODE_STRING_SIMPLE("\\s{2,}"), cut, 0, status);
  if (U_SUCCESS(status)) cut = runs.replaceAll(UNICODE_STRING_SIMPLE(" "), status);
  return utf8(trimmedHorizontally(cut));
}

}  // namespace

std::optional<TemporalWindow> TemporalParser::window(std::string_view text, int64_t nowNanos,
                                                     const icu::Calendar& calendar, const icu::Locale& locale) {
  const UnicodeString input = UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  for (const Pattern& pattern : patterns()) {
    UErrorCode status = U_ZERO_ERROR;
    icu::RegexMatcher matcher(UnicodeString::fromUTF8(pattern.expression), input, UREGEX_CASE_INSENSITIVE, status);
    if (U_FAILURE(status) || !matcher.find(status) || U_FAILURE(status)) continue;
    const Match match(matcher);
    Days days(calendar, nowNanos);
    Span span = pattern.handler(match, days);
    if (!span || days.failed()) continue;
    const int32_t start = matcher.start(status);
    const int32_t end = matcher.end(status);
    if (U_FAILURE(status)) continue;
    const UnicodeString phrase = trimmedHorizontally(UnicodeString(input, start, end - start));
    if (lowered(phrase).startsWith(UNICODE_STRING_SIMPLE("since "))) span->second = nowNanos;
    if (span->first >= span->second) continue;
    return TemporalWindow{.since = span->first,
                          .until = span->second,
                          .label = label(phrase, span->first, span->second, days, calendar, locale),
                          .stripped = strippedText(input, start, end)};
  }
  return std::nullopt;
}

}  // namespace orlume
