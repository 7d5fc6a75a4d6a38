// The language-model client against a small HTTP server on 127.0.0.1 that the test starts and
// stops, reached through the base-URL variable as a local stand-in of the service would be.
#include "OrlumeCore/Search/FireworksLLMClient.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <future>
#include <optional>
#include <nlohmann/json.hpp>

#include "OrlumeCore/Search/RAGError.hpp"
#include "Support/ChangingKeySource.hpp"
#include "Support/EnvironmentVariable.hpp"
#include "Support/LocalHttpServer.hpp"
#include "Support/WaitForCondition.hpp"

namespace orlume {
namespace {

using testing::EnvironmentVariable;
using testing::LocalHttpServer;
using namespace std::chrono_literals;

constexpr const char* kReply =
    R"({"id":"x","choices":[{"index":0,"message":{"role":"assistant","content":"  Paris [1]\n"}}],)"
    R"("usage":{"prompt_tokens":120,"completion_tokens":7,"total_tokens":127}})";

// A port on 127.0.0.1 that nothing listens on.
uint16_t closedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

class FireworksLLMClientIntegrationTest : public ::testing::Test {
 protected:
  // The error `synthesize` throws, as a RAGError; fails the test for anything else.
  RAGError failure(const FireworksLLMClient& client) {
    try {
      (void)client.synthesize("system", "user");
    } catch (const RAGError& error) {
      return error;
    }
    ADD_FAILURE() << "no RAGError";
    return RAGError::apiError("none");
  }

  LocalHttpServer server{kReply};
  EnvironmentVariable base{FireworksLLMClient::baseURLVariable, server.baseURL() + "/prefix"};
};

TEST_F(FireworksLLMClientIntegrationTest, SendsOnePostWithBearerAndBodyAndReturnsTheContentAsReceived) {
  const FireworksLLMClient client("accounts/test/models/small", "key-123");
  EXPECT_EQ(client.synthesize("You answer.\nRules.", "Question: où?"), "  Paris [1]\n");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& request = requests[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, "/prefix/inference/v1/chat/completions");
  EXPECT_EQ(request.headers.at("authorization"), "Bearer key-123");
  EXPECT_EQ(request.headers.at("content-type"), "application/json");
  const auto body = nlohmann::json::parse(request.body);
  EXPECT_EQ(body["model"], "accounts/test/models/small");
  EXPECT_EQ(body["max_tokens"], 8192);
  EXPECT_EQ(body["temperature"], 0.3);
  EXPECT_EQ(body["messages"], nlohmann::json::parse(
                                  R"([{"role":"system","content":"You answer.\nRules."},
                                      {"role":"user","content":"Question: où?"}])"));
  EXPECT_EQ(client.usage()->read(), (FireworksLLMClient::UsageCounts{120, 7, 127}));
}

TEST_F(FireworksLLMClientIntegrationTest, AClientOverAKeySourceSendsTheKeyOfTheMomentAndNothingWithoutOne) {
  auto keys = std::make_shared<testing::ChangingKeySource>();
  keys->key = "first-key";
  const FireworksLLMClient client("m", keys);
  EXPECT_EQ(client.synthesize("s", "u"), "  Paris [1]\n");
  keys->key = "second-key";
  EXPECT_EQ(client.synthesize("s", "u"), "  Paris [1]\n");
  keys->key.reset();
  EXPECT_EQ(failure(client).code(), RAGError::Code::missingKey);
  keys->key = "third-key";
  EXPECT_EQ(client.synthesize("s", "u"), "  Paris [1]\n");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 3u) << "nothing is sent while there is no key";
  EXPECT_EQ(requests[0].headers.at("authorization"), "Bearer first-key");
  EXPECT_EQ(requests[1].headers.at("authorization"), "Bearer second-key");
  EXPECT_EQ(requests[2].headers.at("authorization"), "Bearer third-key");
  EXPECT_EQ(keys->asked, 4) << "once per request";
}

TEST_F(FireworksLLMClientIntegrationTest, UsageCountersAreOverwrittenOrKept) {
  const FireworksLLMClient client("m", "k");
  (void)client.synthesize("s", "u");
  server.setBody(R"({"choices":[{"message":{"content":"a"}}],"usage":{"prompt_tokens":5,"total_tokens":"9"}})");
  (void)client.synthesize("s", "u");
  EXPECT_EQ(client.usage()->read(), (FireworksLLMClient::UsageCounts{5, 0, 0}));
  server.setBody(R"({"choices":[{"message":{"content":"b"}}]})");
  EXPECT_EQ(client.synthesize("s", "u"), "b");
  EXPECT_EQ(client.usage()->read(), (FireworksLLMClient::UsageCounts{5, 0, 0}));
  server.setBody(R"({"choices":[],"usage":{"prompt_tokens":50}})");
  (void)failure(client);
  EXPECT_EQ(client.usage()->read(), (FireworksLLMClient::UsageCounts{5, 0, 0}));
}

TEST_F(FireworksLLMClientIntegrationTest, RepliesWithoutTheContentPathAreAnUnexpectedShape) {
  const FireworksLLMClient client("m", "k");
  for (const char* reply : {"{}", "[1]", R"({"choices":[]})", R"({"choices":{}})", R"({"choices":[1]})",
                            R"({"choices":[{"message":"hi"}]})", R"({"choices":[{"message":{"content":3}}]})",
                            R"({"choices":[{"text":"hi"}]})"}) {
    server.setBody(reply);
    EXPECT_EQ(failure(client), RAGError::apiError("unexpected response shape")) << reply;
  }
  server.setBody("<html>gateway</html>");
  EXPECT_THROW((void)client.synthesize("s", "u"), nlohmann::json::parse_error);
}

TEST_F(FireworksLLMClientIntegrationTest, ErrorStatusQuotesTheFirst300BytesOfTheBody) {
  const FireworksLLMClient client("m", "key-that-must-not-show");
  const std::string longBody = R"({"error":")" + std::string(400, 'x') + "\"}";
  server.failWith(500, longBody);
  EXPECT_EQ(failure(client), RAGError::apiError("HTTP 500: " + longBody.substr(0, 300)));

  // Byte 300 falls inside a two-byte character: the cut text is not UTF-8, so none is quoted.
  server.failWith(401, std::string(299, 'a') + "é and more");
  const RAGError split = failure(client);
  EXPECT_EQ(split, RAGError::apiError("HTTP 401: "));
  EXPECT_EQ(std::string(split.what()).find("key-that-must-not-show"), std::string::npos);
}

TEST_F(FireworksLLMClientIntegrationTest, ConnectionRefusedIsOffline) {
  EnvironmentVariable nobody(FireworksLLMClient::baseURLVariable, "http://127.0.0.1:" + std::to_string(closedPort()));
  EXPECT_EQ(failure(FireworksLLMClient("m", "k")), RAGError::offline());
}

TEST_F(FireworksLLMClientIntegrationTest, ASilentServerTimesOutAndTheConnectionIsClosed) {
  server.stall(true);
  FireworksLLMClient client("m", "k");
  client.requestTimeout = 300ms;
  EXPECT_EQ(failure(client), RAGError::timeout());
  EXPECT_TRUE(testing::waitForCondition(
      [&] { return !server.requests().empty() && server.requests().back().abandoned; }, 5s));
}

TEST_F(FireworksLLMClientIntegrationTest, AStopRequestEndsTheTransferItself) {
  server.stall(true);
  const FireworksLLMClient client("m", "k");
  std::stop_source stop;
  auto call = std::async(std::launch::async, [&] { return client.synthesize("s", "u", stop.get_token()); });
  ASSERT_TRUE(testing::waitForCondition([&] { return !server.requests().empty(); }, 5s));
  stop.request_stop();
  ASSERT_EQ(call.wait_for(10s), std::future_status::ready);
  try {
    (void)call.get();
    ADD_FAILURE() << "a stopped call returned";
  } catch (const RAGError& error) {
    EXPECT_EQ(error, RAGError::timeout());
  }
  EXPECT_TRUE(testing::waitForCondition([&] { return server.requests().back().abandoned; }, 5s));
}

// A key the keyring holds with a line break in it (pasted with its newline into a store that
// did not trim it) would start a header line of its own: the key read for this request is what
// is refused, before anything is sent, and the message does not show it.
TEST_F(FireworksLLMClientIntegrationTest, AKeyReadWithALineBreakIsRefusedBeforeAnythingIsSent) {
  auto keys = std::make_shared<testing::ChangingKeySource>();
  const FireworksLLMClient client("m", keys);
  for (const char* key : {"secret-key\r\nX-Injected: 1", "secret-key\n", "secret-key\rX: y"}) {
    keys->key = key;
    const RAGError error = failure(client);
    EXPECT_EQ(error.code(), RAGError::Code::apiError);
    EXPECT_NE(std::string(error.what()).find("line break"), std::string::npos) << error.what();
    EXPECT_EQ(std::string(error.what()).find("secret-key"), std::string::npos) << error.what();
  }
  EXPECT_TRUE(server.requests().empty()) << "a key with a line break was sent";
  keys->key = "clean-key";
  EXPECT_EQ(client.synthesize("s", "u"), "  Paris [1]\n");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].headers.at("authorization"), "Bearer clean-key");
}

}  // namespace
}  // namespace orlume
