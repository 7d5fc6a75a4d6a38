// What a "consolidation" job carries: the period, the window key and the window itself, as
// compact JSON. Plain value; the functions are pure.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "OrlumeCore/Summaries/Summary.hpp"

namespace orlume {

inline constexpr std::string_view consolidationJobType = "consolidation";

struct ConsolidationPayload {
  SummaryPeriod period = SummaryPeriod::daily;
  std::string key;    // "yyyy-MM-dd" or "%04d-W%02d"
  int64_t start = 0;  // wall-clock nanoseconds, inclusive
  int64_t end = 0;    // exclusive
  int64_t tzOffset = 0;

  // {"period","key","start","end","tzOffset"}, compact; empty text when it cannot be encoded
  // (a key that is not valid UTF-8).
  std::string encoded() const;
  // Nothing for text that is not JSON, a missing or mistyped key or an unknown period; other
  // keys are ignored.
  static std::optional<ConsolidationPayload> decode(std::string_view text);

  // "consolidate:daily:<key>" or "consolidate:weekly:<key>".
  std::string idempotencyKey() const;

  bool operator==(const ConsolidationPayload&) const = default;
};

}  // namespace orlume
