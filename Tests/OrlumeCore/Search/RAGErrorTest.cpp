#include "OrlumeCore/Search/RAGError.hpp"

#include <gtest/gtest.h>

#include "OrlumeCore/Search/EnvAPIKeySource.hpp"
#include "Support/EnvironmentVariable.hpp"

namespace orlume {
namespace {

TEST(RAGErrorTest, DescriptionsAndEquality) {
  EXPECT_STREQ(RAGError::missingKey("$KEY").what(), "no API key (set $KEY)");
  EXPECT_STREQ(RAGError::apiError("HTTP 401: no").what(), "API error: HTTP 401: no");
  EXPECT_STREQ(RAGError::offline().what(), "offline");
  EXPECT_STREQ(RAGError::timeout().what(), "model timed out");

  EXPECT_NE(RAGError::offline(), RAGError::timeout());
  EXPECT_EQ(RAGError::apiError("a"), RAGError::apiError("a"));
  EXPECT_NE(RAGError::apiError("a"), RAGError::apiError("b"));
  EXPECT_NE(RAGError::apiError("a"), RAGError::missingKey("a"));
}

TEST(EnvAPIKeySourceTest, ReadsASetNonEmptyVariableOnly) {
  const EnvAPIKeySource source("ORLUME_TEST_MODEL_KEY");
  {
    testing::EnvironmentVariable set("ORLUME_TEST_MODEL_KEY", " key with spaces ");
    EXPECT_EQ(source.apiKey(), " key with spaces ");
  }
  for (const std::optional<std::string>& value : {std::optional<std::string>(""), std::optional<std::string>()}) {
    testing::EnvironmentVariable unset("ORLUME_TEST_MODEL_KEY", value);
    try {
      (void)source.apiKey();
      ADD_FAILURE() << "a key from an empty or absent variable";
    } catch (const RAGError& error) {
      EXPECT_EQ(error, RAGError::missingKey("ORLUME_TEST_MODEL_KEY"));
    }
  }
}

}  // namespace
}  // namespace orlume
