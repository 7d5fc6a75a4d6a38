// How answers and search results write a captured time: the row's own local wall time to the
// minute, "YYYY-MM-DD hh:mm", whatever the machine's time zone. Pure functions.
#pragma once

#include <cstdint>
#include <string>

namespace orlume {

struct RAGPrompt {
  // `wallclockNanos` since 1970 shifted by `tzOffsetSeconds` east of GMT.
  static std::string localTime(int64_t wallclockNanos, int64_t tzOffsetSeconds);
};

}  // namespace orlume
