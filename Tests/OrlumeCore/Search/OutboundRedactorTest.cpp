#include "OrlumeCore/Search/OutboundRedactor.hpp"

#include <gtest/gtest.h>

namespace orlume {
namespace {

const std::string kRedacted = "«redacted»";

TEST(OutboundRedactorTest, ReplacesCardsAndCredentialShapedText) {
  const std::string base64Line(64, 'Q');
  struct Case {
    const char* what;
    std::string input;
    std::string expected;
    int64_t count;
  };
  const Case cases[] = {
      {"nothing to replace", "budget meeting at 3pm", "budget meeting at 3pm", 0},
      {"card number; expiry and code stay", "card 4111 1111 1111 1111 exp 12/27 cvv 123",
       "card «pan-redacted» exp 12/27 cvv 123", 1},
      {"model-vendor key", "use sk-abcdefghij0123456789 now", "use " + kRedacted + " now", 1},
      {"key too short to be one", "sk-abc123", "sk-abc123", 0},
      {"cloud access-key id", "id AKIAIOSFODNN7EXAMPLE.", "id " + kRedacted + ".", 1},
      {"source-hosting token", "ghp_abcdefghijABCDEFGHIJ0123", kRedacted, 1},
      {"chat-workspace token", "xoxb-1234567890-abcdef", kRedacted, 1},
      {"signed web token", "Bearer eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3.c2lnbmF0dXJlX2hlcmU",
       "Bearer " + kRedacted, 1},
      {"key inside an assignment is replaced twice", "api_key=sk-abcdefghij0123456789", kRedacted, 2},
      {"keyword inside a longer word", "mytoken = abc123 rest", "my" + kRedacted + " rest", 1},
      {"password at a line end takes the next line's first word", "password:\nhunter2 and more",
       kRedacted + " and more", 1},
      {"upper-case keyword", "PASSWD=x", kRedacted, 1},
      {"39 base64 characters stay", std::string(39, 'a'), std::string(39, 'a'), 0},
      {"40 base64 characters and padding go whole", std::string(40, 'a') + "== end", kRedacted + " end", 1},
      {"private-key marker line, then its body line by line",
       "-----BEGIN RSA PRIVATE KEY-----\n" + base64Line + "\n" + base64Line + "\n-----END RSA PRIVATE KEY-----",
       kRedacted + "\n" + kRedacted + "\n" + kRedacted + "\n-----END RSA PRIVATE KEY-----", 3},
  };
  const OutboundRedactor redactor;
  for (const Case& c : cases) {
    const auto result = redactor.redact(c.input);
    EXPECT_EQ(result.text, c.expected) << c.what;
    EXPECT_EQ(result.redactionCount, c.count) << c.what;
    EXPECT_EQ(result.didRedact(), c.count > 0) << c.what;
  }
}

TEST(OutboundRedactorTest, LeavesBytesThatAreNotUTF8AloneWhenNothingMatches) {
  const std::string text = "caf\xC3 \xFF ok";
  EXPECT_EQ(OutboundRedactor().redact(text), (OutboundRedactor::Result{text, 0}));
}

TEST(OutboundRedactorTest, BlocksKeepIndicesAndCitationsAndSumTheCounts) {
  Citation first{Citation::Source::screen, 10, 3600, "token=abc (on screen)", 7};
  Citation second{Citation::Source::audio, 20, 0, "said 4111 1111 1111 1111", std::nullopt, 9};
  const std::vector<ContextBlock> blocks{{1, "token=abc", first},
                                         {2, "said 4111 1111 1111 1111 and sk-abcdefghij0123456789", second},
                                         {3, "nothing secret", first}};
  const auto result = OutboundRedactor().redact(blocks);
  EXPECT_EQ(result.redactionCount, 3);
  ASSERT_EQ(result.blocks.size(), 3u);
  EXPECT_EQ(result.blocks[0], (ContextBlock{1, kRedacted, first}));
  EXPECT_EQ(result.blocks[1], (ContextBlock{2, "said «pan-redacted» and " + kRedacted, second}));
  EXPECT_EQ(result.blocks[2], blocks[2]);
}

}  // namespace
}  // namespace orlume
