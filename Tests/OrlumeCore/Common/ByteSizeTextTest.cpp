#include "OrlumeCore/Common/ByteSizeText.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace orlume {
namespace {

// The unit changes where the rounded figure would otherwise read "1000 kB" or "10.0 MB", and no
// size above zero reads as zero.
TEST(ByteSizeText, ChoosesTheUnitAtEachBoundaryAndNeverShowsNothingForSomething) {
  struct Case {
    int64_t bytes;
    const char* text;
  };
  for (const Case& c : {Case{0, "0 bytes"}, Case{1, "1 byte"}, Case{999, "999 bytes"}, Case{1'000, "1 kB"},
                        Case{1'499, "1 kB"}, Case{1'500, "2 kB"}, Case{420'000, "420 kB"}, Case{999'499, "999 kB"},
                        Case{999'500, "1.0 MB"}, Case{1'049'999, "1.0 MB"}, Case{1'050'000, "1.1 MB"},
                        Case{4'230'000, "4.2 MB"}, Case{9'949'999, "9.9 MB"}, Case{9'950'000, "10 MB"},
                        Case{127'400'000, "127 MB"}, Case{127'500'000, "128 MB"},
                        Case{std::numeric_limits<int64_t>::max(), "9223372036855 MB"}}) {
    EXPECT_EQ(byteSizeText(c.bytes), c.text) << c.bytes;
  }
}

}  // namespace
}  // namespace orlume
