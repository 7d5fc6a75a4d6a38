// Starts a program of ours at a fixed local date and time. What the app draws of "today" (day
// headings, "Today" and "Yesterday", week rows) changes the picture a test reads back off the
// screen; at a fixed date it is the same picture whatever day, hour and zone the suite runs in.
// The wall clock starts at the given time and runs on from there; monotonic clocks and timers
// are left as they are, so waits and time-outs behave as without it.
#pragma once

#include <string>

#include "Support/ChildProcess.hpp"

namespace orlume::testing {

inline constexpr const char* kFixedTestDate = "2026-12-15 10:15:00";

// Adds to `environment` what makes a program started with it see `localTime`
// ("YYYY-MM-DD HH:MM:SS") in `timeZone` as its start. Throws std::runtime_error when the
// time-faking library the build found is missing.
void startAtFixedDate(ChildProcess::Environment& environment, const std::string& localTime = kFixedTestDate,
                      const std::string& timeZone = "UTC");

}  // namespace orlume::testing
