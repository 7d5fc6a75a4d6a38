// Seconds as the command lines take them: the whole text in the C locale's form, nothing else.
#include "OrlumeCore/Common/CommandNumbers.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace orlume {
namespace {

TEST(CommandNumbersTest, SecondsReadOnlyWhenTheWholeTextIsANumber) {
  const struct {
    const char* text;
    std::optional<double> seconds;
  } cases[] = {{"1.5", 1.5}, {"-2", -2.0}, {"+0.25", 0.25}, {"1e3", 1000.0}, {"0x10", 16.0},
               {"", std::nullopt}, {" 1", std::nullopt}, {"1 ", std::nullopt}, {"1s", std::nullopt},
               {"1,5", std::nullopt}, {"soon", std::nullopt}};
  for (const auto& c : cases) EXPECT_EQ(parseDecimalSeconds(c.text), c.seconds) << c.text;
  EXPECT_TRUE(std::isinf(*parseDecimalSeconds("inf")));
  EXPECT_TRUE(std::isnan(*parseDecimalSeconds("nan")));
}

}  // namespace
}  // namespace orlume
