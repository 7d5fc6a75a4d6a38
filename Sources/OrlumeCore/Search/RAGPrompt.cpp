#include "OrlumeCore/Search/RAGPrompt.hpp"

#include <chrono>
#include <cstdio>

namespace orlume {

std::string RAGPrompt::localTime(int64_t wallclockNanos, int64_t tzOffsetSeconds) {
  namespace chrono = std::chrono;
  // Whole seconds, floored, in integers: a time a nanosecond before a minute boundary still
  // belongs to the earlier minute.
  const chrono::sys_seconds instant =
      chrono::floor<chrono::seconds>(chrono::sys_time<chrono::nanoseconds>(chrono::nanoseconds(wallclockNanos))) +
      chrono::seconds(tzOffsetSeconds);
  const chrono::sys_days day = chrono::floor<chrono::days>(instant);
  const chrono::year_month_day date{day};
  const chrono::hh_mm_ss time{instant - day};
  char text[64];
  std::snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d", static_cast<int>(date.year()),
                static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()));
  return text;
}

}  // namespace orlume
