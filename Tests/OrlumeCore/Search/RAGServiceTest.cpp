#include "OrlumeCore/Search/RAGService.hpp"

#include <gtest/gtest.h>
#include <unicode/calendar.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "OrlumeCore/Search/RAGPrompt.hpp"
#include "OrlumeCore/Search/TemporalParser.hpp"
#include "SearchFixtureStore.hpp"

namespace orlume {
namespace {

using namespace std::chrono_literals;
using testing::SearchFixtureStore;

constexpr int64_t kHour = 3'600'000'000'000;
constexpr int64_t kNow = 1'710'417'600'000'000'000;  // Thursday 14 March 2024, 12:00 UTC

// A language model the test scripts: a reply, an error, or no answer until stopped.
class ScriptedLLMClient final : public LLMClient {
 public:
  std::string modelName() const override { return "test/model"; }
  std::string synthesize(const std::string& systemPrompt, const std::string& userPrompt,
                         std::stop_token stop) const override {
    {
      std::lock_guard lock(mu);
      systemPrompts.push_back(systemPrompt);
      userPrompts.push_back(userPrompt);
    }
    if (hang) {
      std::mutex waitMu;
      std::condition_variable_any wake;
      std::unique_lock lock(waitMu);
      wake.wait_for(lock, stop, 30s, [] { return false; });
      sawStop = stop.stop_requested();
      throw RAGError::timeout();
    }
    if (failure) std::rethrow_exception(failure);
    return reply;
  }

  std::string reply = "It was agreed [1].";
  std::exception_ptr failure;
  bool hang = false;
  mutable std::atomic<bool> sawStop = false;
  mutable std::mutex mu;
  mutable std::vector<std::string> systemPrompts;  // guarded by mu
  mutable std::vector<std::string> userPrompts;    // guarded by mu
};

class RAGServiceTest : public ::testing::Test {
 protected:
  RAGAnswer ask(const std::string& question, std::optional<int64_t> since = std::nullopt,
                std::optional<int64_t> until = std::nullopt, std::shared_ptr<const LLMClient> model = nullptr,
                std::chrono::milliseconds timeout = 10s) {
    const auto reader = store.reader();
    const RAGService service(RAGRetriever(SearchService(reader, nullptr), reader), std::move(model), OutboundRedactor(),
                             timeout, [this](std::string_view line) { log.emplace_back(line); },
                             [] { return kNow; });
    return service.answer(question, since, until, 12);
  }

  std::string onlyUserPrompt() const {
    std::lock_guard lock(client->mu);
    EXPECT_EQ(client->userPrompts.size(), 1u);
    return client->userPrompts.empty() ? std::string() : client->userPrompts.front();
  }

  SearchFixtureStore store;
  std::shared_ptr<ScriptedLLMClient> client = std::make_shared<ScriptedLLMClient>();
  std::vector<std::string> log;
};

TEST_F(RAGServiceTest, WithoutAModelTheFirstFiveBlocksAreListedLocally) {
  for (int i = 1; i <= 8; ++i) store.addScreen(kNow - i * kHour, "budget line " + std::to_string(i));
  const RAGAnswer answer = ask("budget");
  EXPECT_TRUE(answer.synthesizedLocally);
  EXPECT_EQ(answer.note, "no model configured");
  EXPECT_EQ(answer.model, std::nullopt);
  EXPECT_EQ(answer.citations.size(), 8u);
  EXPECT_EQ(answer.citedIndices, (std::vector<int>{1, 2, 3, 4, 5}));
  const std::string heading =
      "(Answered locally \u2014 couldn't use the model: no model configured. Most relevant captured context:)";
  ASSERT_TRUE(answer.text.starts_with(heading + "\n\u2022 [1] budget line ")) << answer.text;
  EXPECT_EQ(std::count(answer.text.begin(), answer.text.end(), '\n'), 5);
  EXPECT_NE(answer.text.find("\n\u2022 [5] budget line "), std::string::npos);
  EXPECT_TRUE(log.empty());
}

TEST_F(RAGServiceTest, NothingFoundSaysWhereItLooked) {
  const RAGAnswer plain = ask("budget", std::nullopt, std::nullopt, client);
  EXPECT_EQ(plain, (RAGAnswer{.text = "I couldn't find anything in your captured history about that.",
                              .synthesizedLocally = true,
                              .note = "no matching captured context"}));

  const RAGAnswer scoped = ask("budget yesterday", std::nullopt, std::nullopt, client);
  ASSERT_TRUE(scoped.windowLabel.has_value());
  EXPECT_EQ(scoped.text, "I couldn't find anything in your captured history in that period (" + *scoped.windowLabel +
                             ").");
  EXPECT_EQ(log, std::vector<std::string>{"rag: temporal window " + *scoped.windowLabel});
  EXPECT_TRUE(client->userPrompts.empty());
}

TEST_F(RAGServiceTest, ATimePhraseScopesRetrievalAndAddsTheNoteToTheFullQuestion) {
  std::unique_ptr<icu::Calendar> calendar;
  {
    UErrorCode status = U_ZERO_ERROR;
    calendar.reset(icu::Calendar::createInstance(status));
  }
  const auto window = TemporalParser::window("what about the budget yesterday", kNow, *calendar);
  ASSERT_TRUE(window.has_value());
  store.addScreen(window->since + kHour, "budget in the window");
  store.addScreen(window->since - kHour, "budget before the window");

  const RAGAnswer answer = ask("what about the budget yesterday", std::nullopt, std::nullopt, client);
  EXPECT_EQ(answer.windowLabel, window->label);
  EXPECT_FALSE(answer.synthesizedLocally);
  const std::string prompt = onlyUserPrompt();
  const std::string firstLines = "Question: what about the budget yesterday\nToday is ";
  EXPECT_TRUE(prompt.starts_with(firstLines)) << prompt;
  EXPECT_NE(prompt.find(". The question is scoped to " + window->label +
                        " \u2014 the dated context below is from exactly that period; treat it as the answer.\n\n"
                        "Context:\n[1] ("),
            std::string::npos)
      << prompt;
  EXPECT_NE(prompt.find(") budget in the window\n\nAnswer the question"), std::string::npos) << prompt;
  EXPECT_EQ(prompt.find("before the window"), std::string::npos);

  // With a bound from the caller nothing is parsed.
  client->userPrompts.clear();
  const RAGAnswer bounded = ask("what about the budget yesterday", window->since - 2 * kHour, std::nullopt, client);
  EXPECT_EQ(bounded.windowLabel, std::nullopt);
  EXPECT_TRUE(onlyUserPrompt().starts_with("Question: what about the budget yesterday\n\nContext:\n"));
}

TEST_F(RAGServiceTest, TheModelsReplyIsTheAnswerWithTheNumbersItCites) {
  for (int i = 1; i <= 7; ++i) store.addScreen(kNow - i * kHour, "budget line " + std::to_string(i));
  client->reply = "The budget rose [3], see also [9].";
  const RAGAnswer answer = ask("budget", std::nullopt, std::nullopt, client);
  EXPECT_EQ(answer.text, "The budget rose [3], see also [9].");
  EXPECT_EQ(answer.citedIndices, std::vector<int>{3});
  EXPECT_EQ(answer.citations.size(), 7u);
  EXPECT_FALSE(answer.synthesizedLocally);
  EXPECT_EQ(answer.model, "test/model");
  EXPECT_EQ(answer.note, std::nullopt);
  std::lock_guard lock(client->mu);
  EXPECT_EQ(client->systemPrompts, std::vector<std::string>{std::string(RAGPrompt::system)});
}

TEST_F(RAGServiceTest, AFailingModelGivesALocalAnswerWithTheReason) {
  store.addScreen(kNow - kHour, "budget line");
  struct Case {
    std::exception_ptr failure;
    std::string reason;
  };
  const Case cases[] = {
      {std::make_exception_ptr(RAGError::offline()), "offline"},
      {std::make_exception_ptr(RAGError::apiError("HTTP 500: down")), "API error: HTTP 500: down"},
      {std::make_exception_ptr(std::runtime_error("[json.exception.parse_error.101] bad")),
       "[json.exception.parse_error.101] bad"},
  };
  for (const Case& c : cases) {
    client->failure = c.failure;
    log.clear();
    const RAGAnswer answer = ask("budget", std::nullopt, std::nullopt, client);
    EXPECT_TRUE(answer.synthesizedLocally);
    EXPECT_EQ(answer.note, c.reason);
    EXPECT_TRUE(answer.text.starts_with("(Answered locally \u2014 couldn't use the model: " + c.reason + "."));
    EXPECT_EQ(log, std::vector<std::string>{"rag: cloud synthesis failed (" + c.reason +
                                            ") \u2192 local extractive fallback"});
  }
}

TEST_F(RAGServiceTest, ASlowModelIsCutOffAndItsWorkStopped) {
  store.addScreen(kNow - kHour, "budget line");
  client->hang = true;
  const RAGAnswer answer = ask("budget", std::nullopt, std::nullopt, client, 50ms);
  EXPECT_TRUE(answer.synthesizedLocally);
  EXPECT_EQ(answer.note, "model timed out");
  EXPECT_EQ(log, std::vector<std::string>{"rag: cloud synthesis failed (model timed out) \u2192 local extractive fallback"});
  const auto deadline = std::chrono::steady_clock::now() + 10s;
  while (!client->sawStop && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  EXPECT_TRUE(client->sawStop);
}

TEST_F(RAGServiceTest, NothingSecretLeavesInTheQuestionOrTheContext) {
  store.addScreen(kNow - kHour, "budget api_key=sk-abcdefghij0123456789 card 4111 1111 1111 1111");
  const RAGAnswer answer =
      ask("budget for card 4111 1111 1111 1111 and token=hunter2", std::nullopt, std::nullopt, client);
  const std::string prompt = onlyUserPrompt();
  for (const char* secret : {"sk-abcdefghij", "4111", "hunter2"}) {
    EXPECT_EQ(prompt.find(secret), std::string::npos) << secret << " in " << prompt;
  }
  EXPECT_TRUE(prompt.starts_with("Question: budget for card \u00abpan-redacted\u00bb and \u00abredacted\u00bb\n"));
  EXPECT_NE(prompt.find("budget \u00abredacted\u00bb card \u00abpan-redacted\u00bb"), std::string::npos) << prompt;
  EXPECT_EQ(log, std::vector<std::string>{"rag: redacted 5 secret-shaped span(s) from outbound context"});
  // The snippet shown on this machine keeps what was captured.
  ASSERT_EQ(answer.citations.size(), 1u);
  EXPECT_NE(answer.citations[0].snippet.find("4111"), std::string::npos);
}

TEST_F(RAGServiceTest, BareModernKeysOnScreenNeverReachTheModel) {
  const std::string keys[] = {
      "sk-proj-Q7vTz2LmXc9RbN4sKd8Wf1Hy_Jp6GtAe3UoVi0Mq-Zr5YxBn",
      "sk_live_51HqLyjWDarjtT1zdp7dcXkq0LsZ9",
      "glpat-xY3_kP9-qLm2Rt7vWz8n",
  };
  int64_t at = kNow - kHour;
  for (const std::string& key : keys) store.addScreen(at++, "deploy notes " + key + " pasted");
  ask("what were the deploy notes", std::nullopt, std::nullopt, client);
  const std::string prompt = onlyUserPrompt();
  for (const std::string& key : keys) {
    EXPECT_EQ(prompt.find(key.substr(key.size() - 10)), std::string::npos) << key << " in " << prompt;
  }
  EXPECT_NE(prompt.find("deploy notes \u00abredacted\u00bb pasted"), std::string::npos) << prompt;
}

TEST(RAGServiceTimeoutTest, ReturnsTheValueOrRethrowsTheOperationsError) {
  EXPECT_EQ(RAGService::withTimeout<int>(5s, [](std::stop_token) { return 7; }), 7);
  EXPECT_THROW(RAGService::withTimeout<int>(5s, [](std::stop_token) -> int { throw std::logic_error("no"); }),
               std::logic_error);
}

}  // namespace
}  // namespace orlume
