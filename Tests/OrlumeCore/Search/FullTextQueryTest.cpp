#include "OrlumeCore/Search/FullTextQuery.hpp"

#include <gtest/gtest.h>

namespace orlume {
namespace {

TEST(FullTextQueryTest, EveryTypedTermBecomesOneQuotedString) {
  struct Case {
    const char* typed;
    const char* query;
  };
  for (const Case& c : {
           Case{"budget review", "\"budget\" \"review\""},
           Case{"  budget\t\nreview  ", "\"budget\" \"review\""},
           Case{"NEAR AND OR NOT", "\"NEAR\" \"AND\" \"OR\" \"NOT\""},
           Case{"say \"hi\"", "\"say\" \"\"\"hi\"\"\""},
           Case{"-draft title:plan inv*", "\"-draft\" \"title:plan\" \"inv*\""},
           Case{"café Straße 東京", "\"café\" \"Straße\" \"東京\""},
           Case{"\" * - : ( ) ^ +", ""},
           Case{"", ""},
           Case{"   ", ""},
       }) {
    EXPECT_EQ(FullTextQuery::quotedTerms(c.typed), c.query) << c.typed;
  }
}

}  // namespace
}  // namespace orlume
