// The screen held back on a Wayland session because a window of the app is the active one:
// since when (the daemon's first sight of it) and which, as the app names it in its flag. Carried in the
// readiness file while it lasts and said by the readiness command and the status popover. A plain
// value; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "OrlumeCore/Storage/CaptureClock.hpp"

namespace orlume {

struct OwnWindowsPause {
  int64_t sinceNs = 0;               // wall clock
  std::vector<std::string> windows{};  // the app's names ("browse", "popover"); empty: not told

  // "Orlume's browse window is the active window", "one of Orlume's browse window and status
  // popover is the active window"; "a window of Orlume is the active one" when the app did not
  // say which.
  std::string whileActive() const;
  // "not recorded since 16:28 while Orlume's browse window is the active window", the clock time in `zone`,
  // with the day ("Dec 14 16:28") when that was not on the day of `nowNs`.
  std::string describe(int64_t nowNs, const TimeZone& zone = TimeZone::current()) const;
  // "Orlume's browse window and settings window"; "Orlume's windows" when none is named.
  static std::string windowsWords(const std::vector<std::string>& windows);
  // "4m 10s", "1h 02m", "12s": how long a pause lasted, for the log.
  static std::string length(int64_t nanoseconds);

  bool operator==(const OwnWindowsPause&) const = default;
};

// {"sinceNs":…,"windows":[…]}; "windows" left out when empty.
void to_json(nlohmann::json& json, const OwnWindowsPause& pause);
// "sinceNs" is required; throws ValueCodingError for a missing or mistyped key.
void from_json(const nlohmann::json& json, OwnWindowsPause& pause);

}  // namespace orlume
