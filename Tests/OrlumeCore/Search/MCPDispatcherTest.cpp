#include "OrlumeCore/Search/MCPDispatcher.hpp"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "SearchFixtureStore.hpp"

namespace orlume {
namespace {

using json = nlohmann::json;
using namespace std::chrono_literals;
using testing::SearchFixtureStore;

constexpr int64_t kDay = 86'400'000'000'000;
constexpr int64_t kNow = 1'710'417'600'000'000'000;  // Thursday 14 March 2024, 12:00 UTC
// Rows keyed by their capture time, as the fixture store writes them.
constexpr int64_t kMorning = kNow - 3 * 3'600'000'000'000;  // 09:00 UTC

class FixedReplyClient final : public LLMClient {
 public:
  std::string modelName() const override { return "test/model"; }
  std::string synthesize(const std::string&, const std::string&, std::stop_token) const override {
    return "You reviewed the budget [1].";
  }
};

class MCPDispatcherTest : public ::testing::Test {
 protected:
  MCPDispatcher dispatcher(std::shared_ptr<const RAGService> rag = nullptr) {
    return MCPDispatcher(store.reader(), std::move(rag), nullptr, [] { return kNow; });
  }

  // The reply of `line` parsed; a test that expects a reply fails without one.
  json reply(const std::string& line, std::shared_ptr<const RAGService> rag = nullptr) {
    const std::optional<std::string> text = dispatcher(std::move(rag)).handle(line);
    if (!text) {
      ADD_FAILURE() << "no reply to " << line;
      return nullptr;
    }
    EXPECT_EQ(text->find('\n'), std::string::npos);
    return json::parse(*text);
  }

  // The result of calling `tool` with `arguments`.
  json call(const std::string& tool, const json& arguments, std::shared_ptr<const RAGService> rag = nullptr) {
    const json message = {{"jsonrpc", "2.0"},
                          {"id", 9},
                          {"method", "tools/call"},
                          {"params", {{"name", tool}, {"arguments", arguments}}}};
    const json answer = reply(message.dump(), std::move(rag));
    EXPECT_EQ(answer["id"], 9);
    return answer["result"];
  }

  static std::string textOf(const json& result) {
    EXPECT_EQ(result["content"].size(), 1u);
    EXPECT_EQ(result["content"][0]["type"], "text");
    return result["content"][0]["text"].get<std::string>();
  }

  void screen(int64_t at, const std::string& text, const std::optional<std::string>& app = "org.example.editor") {
    store.addScreen(at, text, app);
  }

  SearchFixtureStore store;
};

TEST_F(MCPDispatcherTest, FramingAndErrorsFollowJsonRpc) {
  const json parseError = {{"jsonrpc", "2.0"}, {"id", nullptr}, {"error", {{"code", -32700}, {"message", "parse error"}}}};
  const struct {
    std::string line;
    std::optional<json> expected;
  } cases[] = {
      {R"([{"jsonrpc":"2.0","id":1,"method":"ping"}])", parseError},
      {R"({"id":1,"method":)", parseError},
      {R"("ping")", parseError},
      {"{\"id\":1,\"method\":\"p\xffng\"}", parseError},
      {R"({})", std::nullopt},
      {R"({"id":1})", std::nullopt},
      {R"({"id":1,"method":5})", std::nullopt},
      {R"({"jsonrpc":"2.0","id":7,"method":"ping"})", json{{"jsonrpc", "2.0"}, {"id", 7}, {"result", json::object()}}},
      {R"({"id":"abc","method":"ping"})", json{{"jsonrpc", "2.0"}, {"id", "abc"}, {"result", json::object()}}},
      {R"({"id":1,"method":"notifications/initialized"})", std::nullopt},
      {R"({"method":"notifications/cancelled","params":{"requestId":3,"reason":"user"}})", std::nullopt},
      {R"({"method":"resources/list"})", std::nullopt},
      {R"({"id":3,"method":"resources/list"})",
       json{{"jsonrpc", "2.0"}, {"id", 3}, {"error", {{"code", -32601}, {"message", "method not found: resources/list"}}}}},
      {R"({"id":4,"method":"tools/call"})",
       json{{"jsonrpc", "2.0"}, {"id", 4}, {"error", {{"code", -32602}, {"message", "missing tool name"}}}}},
      {R"({"id":4,"method":"tools/call","params":{"name":12}})",
       json{{"jsonrpc", "2.0"}, {"id", 4}, {"error", {{"code", -32602}, {"message", "missing tool name"}}}}},
      {R"({"id":4,"method":"tools/call","params":{"name":"delete_memory"}})",
       json{{"jsonrpc", "2.0"}, {"id", 4}, {"error", {{"code", -32602}, {"message", "unknown tool: delete_memory"}}}}},
  };
  for (const auto& c : cases) {
    const std::optional<std::string> text = dispatcher().handle(c.line);
    ASSERT_EQ(text.has_value(), c.expected.has_value()) << c.line;
    if (text) {
      EXPECT_EQ(json::parse(*text), *c.expected) << c.line;
    }
  }
}

TEST_F(MCPDispatcherTest, InitializeAndToolsListDescribeTheServerWhateverCameBefore) {
  const json expected = {{"protocolVersion", "2024-11-05"},
                         {"capabilities", {{"tools", json::object()}}},
                         {"serverInfo", {{"name", "orlume"}, {"version", "0.1.0"}}}};
  // No id: the reply's id is null; a repeated initialize gets the same answer.
  EXPECT_EQ(reply(R"({"method":"initialize"})"), (json{{"jsonrpc", "2.0"}, {"id", nullptr}, {"result", expected}}));
  EXPECT_EQ(reply(R"({"id":1,"method":"initialize","params":{"protocolVersion":"2099-01-01"}})")["result"], expected);

  const json tools = reply(R"({"id":2,"method":"tools/list"})")["result"]["tools"];
  ASSERT_EQ(tools.size(), 3u);
  EXPECT_EQ(tools[0]["name"], "search_memory");
  EXPECT_EQ(tools[0]["inputSchema"]["required"], json::array({"query"}));
  EXPECT_EQ(tools[0]["inputSchema"]["properties"]["limit"]["type"], "integer");
  EXPECT_EQ(tools[1]["name"], "list_summaries");
  EXPECT_FALSE(tools[1]["inputSchema"].contains("required"));
  EXPECT_EQ(tools[1]["inputSchema"]["properties"]["period"]["enum"], json::array({"daily", "weekly"}));
  EXPECT_EQ(tools[2]["name"], "ask");
  EXPECT_EQ(tools[2]["inputSchema"]["required"], json::array({"question"}));
}

TEST_F(MCPDispatcherTest, SearchMemoryListsEachHitWithItsOwnLocalTimeAndSource) {
  screen(kMorning, "quarterly budget review");          // tz +01:00 in the fixture
  screen(kMorning + 60'000'000'000, "budget draft", std::nullopt);
  store.addTranscript({.id = kMorning + 120'000'000'000, .text = "the budget is tight", .source = "system"});
  store.addSummary("weekly", kMorning - kDay, "Budget planning all week.");

  const std::string text = textOf(call("search_memory", {{"query", "  Budget \n"}}));
  std::vector<std::string> lines;
  for (size_t start = 0, end; start <= text.size(); start = end + 1) {
    end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    lines.push_back(text.substr(start, end - start));
  }
  ASSERT_EQ(lines.size(), 4u) << text;
  const std::vector<std::string> expected = {
      "[2024-03-14 10:00] (org.example.editor) quarterly budget review",
      "[2024-03-14 10:01] (screen) budget draft",
      "[2024-03-14 04:02] (audio/system) the budget is tight",
      "[2024-03-13 11:00] (weekly wrap-up) Budget planning all week.",
  };
  for (const std::string& line : expected) {
    EXPECT_NE(std::find(lines.begin(), lines.end(), line), lines.end()) << line << "\nin:\n" << text;
  }
  EXPECT_EQ(text.find("«"), std::string::npos);
}

TEST_F(MCPDispatcherTest, SearchMemoryAnswersWithoutHitsAndRefusesABlankQuery) {
  screen(kMorning, "budget review");
  const struct {
    json arguments;
    std::string text;
    bool isError;
  } cases[] = {
      {{{"query", " invoices "}}, "No matches in your captured history for \"invoices\".", false},
      {{{"query", "the and of"}}, "No searchable terms in the query.", false},
      {{{"query", " \t\n "}}, "Error: query is required", true},
      {json::object(), "Error: query is required", true},
      {{{"query", 42}}, "Error: query is required", true},
  };
  for (const auto& c : cases) {
    const json result = call("search_memory", c.arguments);
    EXPECT_EQ(textOf(result), c.text) << c.arguments;
    EXPECT_EQ(result.value("isError", false), c.isError) << c.arguments;
  }
}

TEST_F(MCPDispatcherTest, StoredTextThatIsNotUtf8StillGetsItsOwnReply) {
  screen(kMorning, "budget \xff\xfe review");
  const std::string text = textOf(call("search_memory", {{"query", "budget"}}));
  EXPECT_NE(text.find("budget \xEF\xBF\xBD\xEF\xBF\xBD review"), std::string::npos) << text;
}

TEST_F(MCPDispatcherTest, SearchMemoryLimitIsClampedToOneToFifty) {
  for (int i = 0; i < 60; ++i) screen(kMorning + i, "budget line " + std::to_string(i));
  const struct {
    json limit;
    size_t lines;
  } cases[] = {
      {nullptr, 12}, {500, 50}, {"500", 12}, {-1, 1}, {0, 1}, {7, 7}, {2.5, 12}, {json::array({3}), 12},
  };
  for (const auto& c : cases) {
    json arguments = {{"query", "budget"}};
    if (!c.limit.is_null()) arguments["limit"] = c.limit;
    const std::string text = textOf(call("search_memory", arguments));
    EXPECT_EQ(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1, c.lines) << c.limit;
  }
}

TEST_F(MCPDispatcherTest, SinceDaysBoundsSearchesAndOnlyANumberCounts) {
  screen(kNow - 10 * kDay, "budget old");
  screen(kNow - kDay / 2, "budget recent");
  const struct {
    json sinceDays;
    bool old;
    bool recent;
  } cases[] = {
      {nullptr, true, true}, {2, false, true}, {0.75, false, true}, {0.25, false, false},
      {"2", true, true},     {-1, false, false}, {1e300, true, true},
  };
  for (const auto& c : cases) {
    json arguments = {{"query", "budget"}};
    if (!c.sinceDays.is_null()) arguments["since_days"] = c.sinceDays;
    const std::string text = textOf(call("search_memory", arguments));
    EXPECT_EQ(text.find("budget old") != std::string::npos, c.old) << c.sinceDays << ": " << text;
    EXPECT_EQ(text.find("budget recent") != std::string::npos, c.recent) << c.sinceDays << ": " << text;
  }
}

TEST_F(MCPDispatcherTest, CredentialsAndCardNumbersSeenOnScreenDoNotLeave) {
  screen(kMorning, "checkout card 4111 1111 1111 1111 budget");
  screen(kMorning + 1, "budget login password: hunter2secret");
  const std::string text = textOf(call("search_memory", {{"query", "budget"}}));
  EXPECT_EQ(text.find("4111"), std::string::npos) << text;
  EXPECT_EQ(text.find("hunter2secret"), std::string::npos) << text;
  EXPECT_NE(text.find("«pan-redacted»"), std::string::npos) << text;
  EXPECT_NE(text.find("«redacted»"), std::string::npos) << text;
}

TEST_F(MCPDispatcherTest, BareModernKeysSeenOnScreenDoNotLeave) {
  const std::string keys[] = {
      "sk-proj-Q7vTz2LmXc9RbN4sKd8Wf1Hy_Jp6GtAe3UoVi0Mq-Zr5YxBn",
      "sk-ant-api03-Hb8Kq2Wn5Xr7Tz1Lm4Pc9Vd-Fg3Js6Yh0Ua_QeRtZxAA",
      "github_pat_11ABCDEFG0hIjKlMnOpQrS_tUvWxYz0123456789abcdefGHIJ",
      "AIzaSyD-9tSrke72PouQMnMX-a7eZSW0jkFMBWY",
  };
  int64_t at = kMorning;
  for (const std::string& key : keys) screen(at++, "budget " + key);
  const std::string text = textOf(call("search_memory", {{"query", "budget"}, {"limit", 10}}));
  for (const std::string& key : keys) {
    EXPECT_EQ(text.find(key.substr(key.size() - 12)), std::string::npos) << key << " in " << text;
  }
  size_t replaced = 0;
  for (size_t at = text.find("budget «redacted»"); at != std::string::npos; at = text.find("budget «redacted»", at + 1)) {
    ++replaced;
  }
  EXPECT_EQ(replaced, std::size(keys)) << text;
}

TEST_F(MCPDispatcherTest, ListSummariesShowsTheWindowNewestFirstWithCoverageAndGaps) {
  using Row = SearchFixtureStore::SummaryRow;
  store.addSummary(Row{.period = "daily", .periodKey = "2024-03-13", .start = kNow - kDay - kDay / 2,
                       .end = kNow - kDay / 2, .text = "Wrote the budget.", .coverageRatio = 0.879,
                       .gaps = "09:00–10:00"});
  store.addSummary(Row{.period = "weekly", .periodKey = "2024-W10", .start = kNow - 10 * kDay,
                       .end = kNow - 3 * kDay, .coverageRatio = 1.0});
  store.addSummary(Row{.period = "daily", .periodKey = "2024-02-01", .start = kNow - 40 * kDay,
                       .end = kNow - 39 * kDay, .text = "Long ago."});

  const std::string daily = "## daily 2024-03-13 · coverage 87% · gaps: 09:00–10:00\nWrote the budget.";
  const std::string weekly = "## weekly 2024-W10 · coverage 100%\n(not yet synthesized)";
  const std::string old = "## daily 2024-02-01\nLong ago.";
  const struct {
    json arguments;
    std::string text;
  } cases[] = {
      {json::object(), daily + "\n\n" + weekly},
      {{{"period", "monthly"}}, daily + "\n\n" + weekly},
      {{{"period", "weekly"}}, weekly},
      {{{"period", "daily"}, {"since_days", 60}}, daily + "\n\n" + old},
      {{{"since_days", 1}}, daily},
      {{{"since_days", -5}}, "No daily/weekly summaries in that window."},
  };
  for (const auto& c : cases) EXPECT_EQ(textOf(call("list_summaries", c.arguments)), c.text) << c.arguments;
}

TEST_F(MCPDispatcherTest, AskWithoutAServiceSaysItIsUnavailableAndStillNeedsAQuestion) {
  const json result = call("ask", {{"question", "what did I do?"}});
  EXPECT_EQ(textOf(result),
            "The ask tool is unavailable (no model configured) — use search_memory or list_summaries.");
  EXPECT_FALSE(result.contains("isError"));

  const json blank = call("ask", {{"question", "  "}});
  EXPECT_EQ(textOf(blank), "Error: question is required");
  EXPECT_EQ(blank["isError"], true);
}

TEST_F(MCPDispatcherTest, AskShowsTheAnswerWithItsNumberedSources) {
  screen(kMorning, "quarterly budget review");
  const auto reader = store.reader();
  auto service = [&](std::shared_ptr<const LLMClient> client) {
    return std::make_shared<RAGService>(RAGRetriever(SearchService(reader, nullptr), reader), std::move(client),
                                        OutboundRedactor(), 10s, [](std::string_view) {}, [] { return kNow; });
  };

  const std::string cloud = textOf(call("ask", {{"question", "budget review"}}, service(std::make_shared<FixedReplyClient>())));
  EXPECT_EQ(cloud, "You reviewed the budget [1].\n\nSources:\n[1] screen @ 2024-03-14 10:00");

  const std::string local = textOf(call("ask", {{"question", "budget review"}}, service(nullptr)));
  EXPECT_NE(local.find("\n\nSources:\n[1] screen @ 2024-03-14 10:00"), std::string::npos) << local;
  EXPECT_TRUE(local.ends_with("\n\n(answered locally — cloud synthesis unavailable)")) << local;
}

}  // namespace
}  // namespace orlume
