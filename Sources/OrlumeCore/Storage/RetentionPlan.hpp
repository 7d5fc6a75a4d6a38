// Which media items to age out so that the rest fits a byte budget: the oldest first. Pure,
// callable from any thread.
#pragma once

#include <cstdint>
#include <vector>

namespace orlume {

struct EvictableItem {
  int64_t id = 0;     // the row id: capture wall-clock nanoseconds, so ascending is oldest first
  int64_t bytes = 0;  // the measured file size

  bool operator==(const EvictableItem&) const = default;
};

namespace RetentionPlan {

// The ids to evict, in eviction order: nothing when the total fits the budget; otherwise the
// oldest items (equal ids in input order) until the remaining total is at or below the budget.
// The last one taken may bring the total well below it.
std::vector<int64_t> selectForEviction(std::vector<EvictableItem> items, int64_t budgetBytes);

}  // namespace RetentionPlan

}  // namespace orlume
