#include "OrlumeCore/Summaries/ConsolidationPayload.hpp"

#include <gtest/gtest.h>

namespace orlume {
namespace {

TEST(ConsolidationPayloadTest, EncodesCompactlyAndReadsBack) {
  const ConsolidationPayload payload{SummaryPeriod::weekly, "2025-W11", -5, 1'741'910'400'000'000'000, -18000};
  EXPECT_EQ(payload.encoded(),
            R"({"period":"weekly","key":"2025-W11","start":-5,"end":1741910400000000000,"tzOffset":-18000})");
  EXPECT_EQ(ConsolidationPayload::decode(payload.encoded()), payload);
  EXPECT_EQ(payload.idempotencyKey(), "consolidate:weekly:2025-W11");
  EXPECT_EQ(ConsolidationPayload::decode(R"({"tzOffset":0,"end":2,"extra":[1],"start":1,"key":"k","period":"daily"})"),
            (ConsolidationPayload{SummaryPeriod::daily, "k", 1, 2, 0}));
}

TEST(ConsolidationPayloadTest, AnythingElseIsNoPayload) {
  for (const char* text : {
           "", "not json", "[]", R"({"period":"monthly","key":"k","start":1,"end":2,"tzOffset":0})",
           R"({"period":"daily","start":1,"end":2,"tzOffset":0})",
           R"({"period":"daily","key":"k","start":"1","end":2,"tzOffset":0})",
           R"({"period":"daily","key":"k","start":1.5,"end":2,"tzOffset":0})",
           R"({"period":"daily","key":"k","start":1,"end":9223372036854775808,"tzOffset":0})",
           R"({"period":"daily","key":7,"start":1,"end":2,"tzOffset":0})",
       }) {
    EXPECT_EQ(ConsolidationPayload::decode(text), std::nullopt) << text;
  }
}

}  // namespace
}  // namespace orlume
