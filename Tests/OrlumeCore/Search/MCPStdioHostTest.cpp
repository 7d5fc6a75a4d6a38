#include "OrlumeCore/Search/MCPStdioHost.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <thread>

#include "SearchFixtureStore.hpp"

namespace orlume {
namespace {

using testing::SearchFixtureStore;

constexpr int64_t kSecond = 1'000'000'000;

class MCPStdioHostTest : public ::testing::Test {
 protected:
  MCPStdioHost host(MCPStdioHost::Options options = {}) {
    if (!options.parentGone) options.parentGone = [this] { return parentGone; };
    if (!options.monotonicNow) options.monotonicNow = [this] { return monotonic; };
    if (!options.exitProcess) options.exitProcess = [] { FAIL() << "the process would have ended"; };
    return MCPStdioHost(dispatcher, [this](std::string_view line) { logged.emplace_back(line); }, options);
  }

  std::vector<std::string> serve(const std::string& input) {
    std::istringstream in(input);
    std::vector<std::string> written;
    host().run(in, [&](std::string_view reply) { written.emplace_back(reply); });
    return written;
  }

  SearchFixtureStore store;
  MCPDispatcher dispatcher{store.reader(), nullptr, nullptr};
  std::vector<std::string> logged;
  bool parentGone = false;
  int64_t monotonic = 1'000 * kSecond;
};

TEST_F(MCPStdioHostTest, AnswersRequestLinesInOrderAndSkipsBlankOnes) {
  const std::vector<std::string> written = serve(
      "\n"
      "   \r\n"
      "{\"jsonrpc\":\"2.0\",\"id\":1,\"method\":\"ping\"}\r\n"
      "{\"jsonrpc\":\"2.0\",\"method\":\"notifications/initialized\"}\n"
      "[]\n"
      "{\"jsonrpc\":\"2.0\",\"id\":2,\"method\":\"ping\"}");
  EXPECT_EQ(written, (std::vector<std::string>{
                         R"({"id":1,"jsonrpc":"2.0","result":{}})",
                         R"({"error":{"code":-32700,"message":"parse error"},"id":null,"jsonrpc":"2.0"})",
                         R"({"id":2,"jsonrpc":"2.0","result":{}})",
                     }));
  EXPECT_EQ(logged, std::vector<std::string>{"stdin closed — exiting"});
}

TEST_F(MCPStdioHostTest, IdleLimitReadsSignedDecimalsAndOtherwiseDefaults) {
  const struct {
    std::optional<std::string> text;
    int64_t limit;
  } cases[] = {
      {std::nullopt, 600}, {"", 600},   {"abc", 600}, {"60", 60},       {"+5", 5},
      {"-3", -3},          {"0", 0},    {" 60", 600}, {"6 0", 600},     {"1.5", 600},
      {"-", 600},          {"0x10", 600}, {"99999999999999999999", INT64_MAX},
  };
  for (const auto& c : cases) EXPECT_EQ(MCPStdioHost::idleLimitFrom(c.text), c.limit) << c.text.value_or("<absent>");
}

TEST_F(MCPStdioHostTest, WatchdogEndsAnOrphanOrAHostIdleBeyondItsLimit) {
  const ActivityClock activity(monotonic);
  const struct {
    int64_t limit;
    int64_t idleSeconds;
    bool orphan;
    std::optional<std::string> reason;
  } cases[] = {
      {60, 30, false, std::nullopt},
      {60, 60, false, std::nullopt},
      {60, 61, false, "idle 60s with no request — shutting down"},
      {0, 0, false, std::nullopt},
      {0, 30, false, "idle 0s with no request — shutting down"},
      {-5, 0, false, "idle -5s with no request — shutting down"},
      {INT64_MAX, 1'000'000'000, false, std::nullopt},
      {600, 1, true, "parent exited (orphaned) — shutting down"},
  };
  for (const auto& c : cases) {
    parentGone = c.orphan;
    const int64_t start = monotonic;
    monotonic = start + c.idleSeconds * kSecond;
    EXPECT_EQ(host({.idleLimitSeconds = c.limit}).shutdownReason(activity), c.reason) << c.limit << " " << c.idleSeconds;
    monotonic = start;
  }
}

TEST_F(MCPStdioHostTest, EachRequestResetsTheIdleClock) {
  ActivityClock activity(monotonic);
  const MCPStdioHost watched = host({.idleLimitSeconds = 60});
  monotonic += 50 * kSecond;
  activity.touch(monotonic);
  monotonic += 50 * kSecond;
  EXPECT_EQ(watched.shutdownReason(activity), std::nullopt);
  monotonic += 11 * kSecond;
  EXPECT_TRUE(watched.shutdownReason(activity));
}

TEST_F(MCPStdioHostTest, TheRunningWatchdogLogsItsReasonAndEndsTheProcess) {
  // A stream that never ends until the process would have: the watchdog must act on its own.
  std::atomic<bool> ended = false;
  parentGone = true;
  MCPStdioHost watched = host({.checkPeriod = std::chrono::milliseconds(1), .exitProcess = [&] { ended = true; }});
  struct BlockingBuffer : std::streambuf {
    std::atomic<bool>* ended;
    int underflow() override {
      while (!*ended) std::this_thread::sleep_for(std::chrono::milliseconds(1));
      return traits_type::eof();
    }
  } blocking;
  blocking.ended = &ended;
  std::istream in(&blocking);
  watched.run(in, [](std::string_view) {});
  EXPECT_TRUE(ended);
  EXPECT_EQ(logged, (std::vector<std::string>{"parent exited (orphaned) — shutting down", "stdin closed — exiting"}));
}

}  // namespace
}  // namespace orlume
