#include "OrlumeCore/Search/RAGPrompt.hpp"

#include <gtest/gtest.h>

namespace orlume {
namespace {

TEST(RAGPromptTest, LocalTimeIsTheRowsOwnWallTime) {
  struct Case {
    int64_t nanos;
    int64_t offset;
    const char* text;
  };
  for (const Case& c : {Case{0, 3600, "1970-01-01 01:00"}, Case{0, -60, "1969-12-31 23:59"},
                        Case{1'710'255'600'000'000'000, 0, "2024-03-12 15:00"},
                        Case{1'710'255'659'999'999'999, 0, "2024-03-12 15:00"},
                        Case{1'710'255'600'000'000'000, -5 * 3600, "2024-03-12 10:00"},
                        Case{1'710'255'600'000'000'000, 13 * 3600, "2024-03-13 04:00"}}) {
    EXPECT_EQ(RAGPrompt::localTime(c.nanos, c.offset), c.text) << c.nanos << " " << c.offset;
  }
}

}  // namespace
}  // namespace orlume
