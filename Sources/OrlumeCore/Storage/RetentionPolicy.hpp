// Optional byte budgets for the media kept on disk; an absent budget means no limit, so that
// kind is never swept. Retention budgets count 1,000,000 bytes per MB. A plain value.
#pragma once

#include <cstdint>
#include <optional>

namespace orlume {

struct RetentionPolicy {
  std::optional<int64_t> videoBudgetBytes;
  std::optional<int64_t> audioBudgetBytes;

  static constexpr RetentionPolicy disabled() { return {}; }
  constexpr bool isActive() const noexcept {
    return videoBudgetBytes.has_value() || audioBudgetBytes.has_value();
  }

  bool operator==(const RetentionPolicy&) const = default;
};

}  // namespace orlume
