// "ask" against a language-model service played by a small HTTP server on 127.0.0.1 that the
// test starts and stops: the one request it sends, what it prints from the reply, and how each
// failure of the service ends in a local answer.
#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "OrlumeCore/Search/FireworksLLMClient.hpp"
#include "OrlumeCore/Search/RAGPrompt.hpp"
#include "OrlumeCore/Storage/CaptureClock.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/CommandHarness.hpp"
#include "Support/EnvironmentVariable.hpp"
#include "Support/LocalHttpServer.hpp"
#include "Support/WaitForCondition.hpp"
#include "orlumed/AnsweringService.hpp"
#include "orlumed/SearchCommands.hpp"

namespace orlume::daemon {
namespace {

namespace fs = std::filesystem;
using testing::CommandHarness;
using testing::EnvironmentVariable;
using testing::LocalHttpServer;

constexpr const char* kReply =
    R"({"choices":[{"message":{"role":"assistant","content":"The total was agreed [2]."}}],)"
    R"("usage":{"prompt_tokens":120,"completion_tokens":7,"total_tokens":127}})";
constexpr int64_t kHour = 3'600'000'000'000;

class SearchCommandsIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    harness.environment["FIREWORKS_API_KEY"] = "fw-test-key";
    harness.environment["FIREWORKS_MODEL"] = "accounts/test/models/from-env";
    db = OrlumeStore::openWriter(database, std::nullopt);
  }

  void screen(int64_t at, const std::string& text) {
    db->write([&](DatabaseConnection& c) {
      c.execute("INSERT INTO moment (id, captured_monotonic, captured_wallclock, tz_offset) VALUES (?, 0, ?, 0)", at, at);
      c.execute("INSERT INTO ocr_observation (id, moment_id, captured_monotonic, captured_wallclock, tz_offset, text) "
                "VALUES (?, ?, 0, ?, 0, ?)",
                at, at, at, text);
    });
  }

  CommandHarness::Result ask(const std::string& question, std::vector<std::string> more = {}) {
    std::vector<std::string> arguments{"ask", question, database.string()};
    arguments.insert(arguments.end(), more.begin(), more.end());
    return harness.run(arguments);
  }

  LocalHttpServer server{kReply};
  EnvironmentVariable base{FireworksLLMClient::baseURLVariable, server.baseURL()};
  CommandHarness harness;
  fs::path database = harness.home() / "store.sqlite";
  std::shared_ptr<DatabasePool> db;
};

TEST_F(SearchCommandsIntegrationTest, SendsOneCleanRequestAndPrintsTheModelsAnswer) {
  const int64_t now = CaptureClock::wallclockNanosNow();
  screen(now - 3 * kHour, "invoice total 4111 1111 1111 1111 approved");
  screen(now - 2 * kHour, "invoice mail: password: hunter2 ghp_abcdefghijABCDEFGHIJ0123");

  const CommandHarness::Result result = ask("invoice total", {"--model", "accounts/test/models/flag"});
  ASSERT_EQ(result.status, exitSuccess) << result.err;
  EXPECT_EQ(result.err, "");

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& request = requests[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, "/inference/v1/chat/completions");
  EXPECT_EQ(request.headers.at("authorization"), "Bearer fw-test-key");
  const auto body = nlohmann::json::parse(request.body);
  EXPECT_EQ(body["model"], "accounts/test/models/flag");
  EXPECT_EQ(body["max_tokens"], 8192);
  EXPECT_EQ(body["temperature"], 0.3);
  ASSERT_EQ(body["messages"].size(), 2u);
  EXPECT_EQ(body["messages"][0]["role"], "system");
  EXPECT_EQ(body["messages"][0]["content"].get<std::string>(), std::string(RAGPrompt::system));
  EXPECT_EQ(body["messages"][1]["role"], "user");
  const std::string user = body["messages"][1]["content"];
  const std::string earlier = RAGPrompt::localTime(now - 3 * kHour, 0);
  const std::string later = RAGPrompt::localTime(now - 2 * kHour, 0);
  const std::string lineOfCard = ") invoice total \u00abpan-redacted\u00bb approved";
  // A labelled password's value runs to its line's end, the key after it with it.
  const std::string lineOfSecrets = ") invoice mail: \u00abredacted\u00bb";
  EXPECT_TRUE(user.starts_with("Question: invoice total\n\nContext:\n[1] (")) << user;
  EXPECT_TRUE(user.ends_with("\n\nAnswer the question using only the context above, citing sources as [n].")) << user;
  EXPECT_TRUE(user.find("(" + earlier + lineOfCard) != std::string::npos) << user;
  EXPECT_TRUE(user.find("(" + later + lineOfSecrets) != std::string::npos) << user;
  for (const char* secret : {"4111", "1111", "hunter2", "ghp_", "fw-test-key"}) {
    EXPECT_EQ(request.body.find(secret), std::string::npos) << secret;
  }

  EXPECT_TRUE(result.out.starts_with("ask: rag: redacted 3 secret-shaped span(s) from outbound context\n"
                                     "\nThe total was agreed [2].\n\nSources:\n"))
      << result.out;
  EXPECT_NE(result.out.find("  \u2713 [2] screen @ "), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("    [1] screen @ "), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("\nmodel=accounts/test/models/flag  latency="), std::string::npos) << result.out;
  EXPECT_TRUE(result.out.ends_with("s  tokens: prompt 120 + completion 7 = 127\n")) << result.out;
}

TEST_F(SearchCommandsIntegrationTest, ATimePhraseSendsTheDateAndTheScope) {
  screen(CaptureClock::wallclockNanosNow() - 1'000'000, "standup notes");
  const CommandHarness::Result result = ask("standup notes today");
  ASSERT_EQ(result.status, exitSuccess) << result.err;
  const std::string user = nlohmann::json::parse(server.requests().at(0).body)["messages"][1]["content"];
  EXPECT_TRUE(user.starts_with("Question: standup notes today\nToday is ")) << user;
  EXPECT_NE(user.find(". The question is scoped to today"), std::string::npos) << user;
  EXPECT_NE(result.out.find("\n(scoped to today"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("model=accounts/test/models/from-env  latency="), std::string::npos) << result.out;
}

TEST_F(SearchCommandsIntegrationTest, ServiceFailuresEndInALocalAnswer) {
  screen(CaptureClock::wallclockNanosNow() - kHour, "quarterly report draft");
  const std::string longBody = R"({"error":")" + std::string(500, 'e') + "\"}";
  struct Case {
    std::function<void()> arrange;
    std::string note;
  };
  const Case cases[] = {
      {[&] { server.failWith(500, longBody); }, "API error: HTTP 500: " + longBody.substr(0, 300)},
      {[&] {
         server.failWith(0);
         server.setBody(R"({"choices":[]})");
       },
       "API error: unexpected response shape"},
  };
  for (const Case& c : cases) {
    c.arrange();
    const CommandHarness::Result result = ask("quarterly report");
    EXPECT_EQ(result.status, exitSuccess) << result.err;
    EXPECT_NE(result.out.find("ask: rag: cloud synthesis failed (" + c.note + ") \u2192 local extractive fallback\n"),
              std::string::npos)
        << result.out;
    EXPECT_NE(result.out.find("\u2022 [1] quarterly report draft\n"), std::string::npos) << result.out;
    EXPECT_TRUE(result.out.ends_with("answered locally (" + c.note + ") \u2014 cloud synthesis not used\n"))
        << result.out;
  }

  EnvironmentVariable nobody(FireworksLLMClient::baseURLVariable, "http://127.0.0.1:1");
  EXPECT_TRUE(ask("quarterly report").out.ends_with("answered locally (offline) \u2014 cloud synthesis not used\n"));
}

TEST_F(SearchCommandsIntegrationTest, AModelThatNeverAnswersIsCutOffAfterFortyFiveSeconds) {
  screen(CaptureClock::wallclockNanosNow() - kHour, "quarterly report draft");
  server.stall(true);
  const auto start = std::chrono::steady_clock::now();
  const CommandHarness::Result result = ask("quarterly report");
  const auto elapsed = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(result.status, exitSuccess);
  EXPECT_TRUE(result.out.ends_with("answered locally (model timed out) \u2014 cloud synthesis not used\n")) << result.out;
  // The limit is waited out in full; past it only the local answer is left to write, which a busy
  // machine may slow but never by half a minute.
  EXPECT_GE(elapsed, storeAnswerTimeout);
  EXPECT_LT(elapsed, storeAnswerTimeout + std::chrono::seconds(30));
  // The abandoned call is told to stop and lets go of its connection; waiting for that keeps its
  // worker from outliving the test program.
  EXPECT_TRUE(testing::waitForCondition(
      [&] { return !server.requests().empty() && server.requests().back().abandoned; }, std::chrono::seconds(10)));
}

}  // namespace
}  // namespace orlume::daemon
