#include "OrlumeCore/Storage/RetentionPlan.hpp"

#include <gtest/gtest.h>

#include <string>

namespace orlume {
namespace {

TEST(RetentionPlan, SelectsTheOldestUntilTheRestFitsTheBudget) {
  struct Case {
    std::string name;
    std::vector<EvictableItem> items;
    int64_t budget;
    std::vector<int64_t> expected;
  };
  const std::vector<Case> cases = {
      {"nothing stored", {}, 0, {}},
      {"total exactly at the budget", {{1, 60}, {2, 40}}, 100, {}},
      {"under the budget", {{1, 60}, {2, 39}}, 100, {}},
      {"one byte over takes the oldest", {{2, 40}, {1, 61}}, 100, {1}},
      {"oldest first whatever the input order", {{30, 10}, {10, 10}, {20, 10}, {40, 10}}, 15, {10, 20, 30}},
      {"stops once at or below the budget", {{1, 10}, {2, 10}, {3, 10}, {4, 10}}, 20, {1, 2}},
      {"the last one taken may go far below", {{1, 5}, {2, 1000}, {3, 10}}, 1000, {1, 2}},
      {"empty files before the stop point are taken", {{1, 0}, {2, 0}, {3, 50}, {4, 50}}, 50, {1, 2, 3}},
      {"empty files after the stop point stay", {{1, 50}, {2, 0}, {3, 50}}, 50, {1}},
      {"equal ids keep their input order", {{9, 1}, {5, 20}, {5, 1}}, 15, {5}},
      {"a negative budget takes everything", {{2, 1}, {1, 0}}, -1, {1, 2}},
      {"zero budget with empty files only", {{1, 0}, {2, 0}}, 0, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RetentionPlan::selectForEviction(c.items, c.budget), c.expected) << c.name;
  }
}

}  // namespace
}  // namespace orlume
