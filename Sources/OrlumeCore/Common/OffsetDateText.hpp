// Instants written out with a date pattern in the user's locale, at the offset they were
// recorded in (a row's seconds east of GMT) or in the machine's current time zone. ICU
// patterns ("EEE d MMM yyyy, h:mm a"). Pure; any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace orlume {

// Offsets a time zone can have: within 18 hours either side of GMT.
bool isValidZoneOffset(int64_t offsetSeconds);

// `wallclockNanos` (since 1970) with `pattern` in the process's default locale, at
// `offsetSeconds` east of GMT, or in the current time zone when the offset is absent or not a
// valid zone offset. Empty for a pattern ICU refuses.
std::string formatOffsetDate(int64_t wallclockNanos, std::string_view pattern,
                             std::optional<int64_t> offsetSeconds = std::nullopt);

}  // namespace orlume
