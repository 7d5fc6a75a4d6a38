#include "OrlumeCore/Storage/RetentionPlan.hpp"

#include <algorithm>

namespace orlume::RetentionPlan {

std::vector<int64_t> selectForEviction(std::vector<EvictableItem> items, int64_t budgetBytes) {
  int64_t remaining = 0;
  for (const EvictableItem& item : items) remaining += item.bytes;
  if (budgetBytes >= remaining) return {};

  std::stable_sort(items.begin(), items.end(),
                   [](const EvictableItem& a, const EvictableItem& b) { return a.id < b.id; });
  std::vector<int64_t> selected;
  for (const EvictableItem& item : items) {
    if (remaining <= budgetBytes) break;
    selected.push_back(item.id);
    remaining -= item.bytes;
  }
  return selected;
}

}  // namespace orlume::RetentionPlan
