#include "OrlumeCore/Search/FireworksLLMClient.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "OrlumeCore/Search/RAGError.hpp"
#include "Support/EnvironmentVariable.hpp"

namespace orlume {
namespace {

using testing::EnvironmentVariable;

TEST(FireworksLLMClientTest, EndpointIsTheBaseURLWithTheChatCompletionsPath) {
  struct Case {
    const char* base;
    std::optional<std::string> endpoint;
  };
  const Case cases[] = {
      {"https://api.fireworks.ai", "https://api.fireworks.ai/inference/v1/chat/completions"},
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080/inference/v1/chat/completions"},
      {"http://127.0.0.1:8080/proxy/", "http://127.0.0.1:8080/proxy/inference/v1/chat/completions"},
      {"ftp://127.0.0.1", std::nullopt},
      {"127.0.0.1:8080", std::nullopt},
      {"http://", std::nullopt},
      {"http://host/path?x=1", std::nullopt},
      {"http://user:pw@host", std::nullopt},
      {"http://host name", std::nullopt},
      {"http://host\r\nX: y", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(FireworksLLMClient::endpointFor(c.base), c.endpoint) << c.base;
}

TEST(FireworksLLMClientTest, TheEnvironmentChoosesTheBaseURL) {
  {
    EnvironmentVariable unset(FireworksLLMClient::baseURLVariable, std::nullopt);
    EXPECT_EQ(FireworksLLMClient("m", "k").endpoint(), "https://api.fireworks.ai/inference/v1/chat/completions");
  }
  EnvironmentVariable bad(FireworksLLMClient::baseURLVariable, "file:///etc/passwd");
  const FireworksLLMClient client("m", "k");
  EXPECT_EQ(client.endpoint(), "");
  try {
    (void)client.synthesize("s", "u");
    ADD_FAILURE() << "sent to an unusable base URL";
  } catch (const RAGError& error) {
    EXPECT_EQ(error.code(), RAGError::Code::apiError);
    EXPECT_NE(std::string(error.what()).find("ORLUME_LLM_BASE_URL"), std::string::npos);
  }
}

TEST(FireworksLLMClientTest, ARefusedBaseURLIsShownWithoutItsCredentials) {
  struct Case {
    const char* base;
    const char* shown;
  };
  const Case cases[] = {
      {"https://alice:hunter2@proxy.example:8443/v1", "\"https://proxy.example:8443/v1\""},
      {"https://proxy.example/v1?api_key=hunter2", "\"https://proxy.example/v1\""},
      {"https://proxy.example/v1#hunter2", "\"https://proxy.example/v1\""},
      {"alice:hunter2@proxy.example", "\"proxy.example\""},
      {"https://alice:hun/ter2@proxy.example", "\"https://proxy.example\""},
  };
  for (const Case& c : cases) {
    EnvironmentVariable base(FireworksLLMClient::baseURLVariable, c.base);
    try {
      (void)FireworksLLMClient("m", "k").synthesize("s", "u");
      ADD_FAILURE() << "sent to " << c.base;
    } catch (const RAGError& error) {
      const std::string text = error.what();
      EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
      EXPECT_EQ(text.find("alice"), std::string::npos) << text;
      EXPECT_NE(text.find(c.shown), std::string::npos) << text;
    }
  }
}

TEST(FireworksLLMClientTest, RequestBodyCarriesModelMessagesAndLimits) {
  const auto body = nlohmann::json::parse(FireworksLLMClient("acct/model", "k").requestBody("sys \"q\"", "user\nline"));
  EXPECT_EQ(body, nlohmann::json::parse(R"({"model":"acct/model","max_tokens":8192,"temperature":0.3,
      "messages":[{"role":"system","content":"sys \"q\""},{"role":"user","content":"user\nline"}]})"));
}

TEST(FireworksLLMClientTest, AKeyWithALineBreakIsRefusedWithoutShowingIt) {
  EnvironmentVariable base(FireworksLLMClient::baseURLVariable, "http://127.0.0.1:9");
  for (const char* key : {"secret-key\r\nX-Injected: 1", "secret-key\n"}) {
    try {
      (void)FireworksLLMClient("m", key).synthesize("s", "u");
      ADD_FAILURE() << "a key with a line break was sent";
    } catch (const RAGError& error) {
      EXPECT_EQ(error.code(), RAGError::Code::apiError);
      EXPECT_EQ(std::string(error.what()).find("secret-key"), std::string::npos);
    }
  }
}

TEST(FireworksLLMClientTest, CopiesShareOneUsageObject) {
  const FireworksLLMClient client("m", "k");
  const FireworksLLMClient copy = client;
  EXPECT_EQ(client.usage()->read(), FireworksLLMClient::UsageCounts{});
  copy.usage()->write({1, 2, 3});
  EXPECT_EQ(client.usage()->read(), (FireworksLLMClient::UsageCounts{1, 2, 3}));
  EXPECT_NE(FireworksLLMClient("m", "k").usage(), client.usage());
}

}  // namespace
}  // namespace orlume
