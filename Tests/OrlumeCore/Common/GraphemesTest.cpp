#include "OrlumeCore/Common/Graphemes.hpp"

#include <gtest/gtest.h>

#include <string>

namespace orlume {
namespace {

TEST(Graphemes, CountsWhatAReaderSeesAndNeverSplitsACharacter) {
  struct Case {
    std::string text;
    size_t limit;
    size_t characters;
    std::string prefix;
  };
  const std::string decomposedE = "e\xCC\x81";                            // e + combining acute
  const std::string flag = "\xF0\x9F\x87\xA9\xF0\x9F\x87\xAA";             // regional indicators D E
  const Case cases[] = {
      {"", 3, 0, ""},
      {"abc", 0, 3, ""},
      {"abc", 2, 3, "ab"},
      {"abc", 10, 3, "abc"},
      {"caf" + decomposedE + "!", 4, 5, "caf" + decomposedE},
      {flag + "x", 1, 2, flag},
      {"\xC3\xBC" "ber", 1, 4, "\xC3\xBC"},
  };
  for (const Case& c : cases) {
    const GraphemeMeasure measure = measureGraphemes(c.text, c.limit);
    EXPECT_EQ(measure.characters, c.characters) << c.text;
    EXPECT_EQ(c.text.substr(0, measure.prefixBytes), c.prefix) << c.text;
    EXPECT_EQ(graphemeCount(c.text), static_cast<int64_t>(c.characters));
  }
}

}  // namespace
}  // namespace orlume
