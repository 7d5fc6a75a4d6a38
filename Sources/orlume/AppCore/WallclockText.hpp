// Stored wall-clock times as the developer commands print them: a date pattern ("yyyy-MM-dd
// HH:mm:ss", "EEE d MMM HH:mm:ss", ...) in the user's locale and time zone, or in a fixed pair
// given by a test. Immutable; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orlume::app {

class WallclockText {
 public:
  // Absent parts are the process's defaults (the user's locale and zone). `timeZone` is an
  // Olson id ("UTC", "Europe/Berlin"), `locale` an ICU locale id ("en_US").
  explicit WallclockText(std::optional<std::string> locale = std::nullopt,
                         std::optional<std::string> timeZone = std::nullopt);

  // The instant (nanoseconds since 1970, as seconds in double precision) in `pattern`.
  // An unusable pattern gives the empty text.
  std::string format(int64_t wallclockNanos, std::string_view pattern) const;

 private:
  std::optional<std::string> locale_;
  std::optional<std::string> timeZone_;
};

}  // namespace orlume::app
