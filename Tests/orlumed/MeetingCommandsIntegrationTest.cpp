// The meeting commands with a model key, against a local HTTP server standing in for the cloud
// model: a full pass that reviews a detected call, and a review written again by title.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "OrlumeCore/Search/FireworksLLMClient.hpp"
#include "OrlumeCore/Storage/CaptureClock.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/CommandHarness.hpp"
#include "Support/EnvironmentVariable.hpp"
#include "Support/LocalHttpServer.hpp"
#include "Support/MeetingRows.hpp"

namespace orlume::daemon {
namespace {

namespace fs = std::filesystem;
using testing::CommandHarness;
using testing::EnvironmentVariable;
using testing::LocalHttpServer;

constexpr int64_t kSecond = 1'000'000'000;

std::string reply(const std::string& content) {
  return nlohmann::json{{"choices", {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", content}}}}}}}
      .dump();
}

class MeetingCommandsIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    harness.environment["FIREWORKS_API_KEY"] = "test-key";
    harness.environment["FIREWORKS_MODEL"] = "accounts/test/models/review";
    fs::create_directories(harness.defaultDatabase().parent_path());
    db = OrlumeStore::openWriter(harness.defaultDatabase(), std::nullopt);
    rows.emplace(db);
  }

  LocalHttpServer server{reply("<title>Hiring plan for Q3</title><summary>## Meeting Overview\nHiring.</summary>")};
  EnvironmentVariable base{FireworksLLMClient::baseURLVariable, server.baseURL()};
  CommandHarness harness;
  std::shared_ptr<DatabasePool> db;
  std::optional<testing::MeetingRows> rows;
};

TEST_F(MeetingCommandsIntegrationTest, RefreshDetectsAndReviewsASettledCall) {
  // A call that ended an hour ago.
  const int64_t start = CaptureClock::wallclockNanosNow() - 3600 * kSecond;
  rows->conversation(start, 5);
  const auto result = harness.run({"meetings-refresh"});
  EXPECT_EQ(result.status, exitSuccess) << result.err;
  EXPECT_EQ(result.out,
            "meetings-refresh: 1 detected -> 1 new, 0 updated, 0 tombstoned\n"
            "meetings-refresh: flagged 0 echo line(s) (of 11 scanned)\n"
            "  DIAG125 raw answer (79 chars)\n"
            "  DIAG125 parsed: title=Hiring plan for Q3 summaryChars=27\n"
            "  meeting synthesis: #1 titled \"Hiring plan for Q3\" (accounts/test/models/review)\n"
            "meetings-refresh: 1 queued, 1 synthesized via accounts/test/models/review\n");
  EXPECT_EQ(rows->value<std::string>("SELECT title FROM meeting WHERE id = ?", 1), "Hiring plan for Q3");
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].headers.at("authorization"), "Bearer test-key");
}

TEST_F(MeetingCommandsIntegrationTest, ResynthWritesTheReviewAgainAndCountsOnlyWhatItWrote) {
  const int64_t start = CaptureClock::wallclockNanosNow() - 3600 * kSecond;
  rows->line("microphone", start + kSecond, 2000, "shall we hire two people");
  const int64_t id = rows->meeting({.start = start, .end = start + 600 * kSecond, .title = "Old hiring title",
                                    .summary = "old", .synthesizedAt = 1});
  const auto result = harness.run({"meeting-resynth", "hiring"});
  EXPECT_EQ(result.status, exitSuccess) << result.err;
  EXPECT_TRUE(result.out.starts_with("  reprocess #" + std::to_string(id) + " \u2014 \"Old hiring title\" ("))
      << result.out;
  EXPECT_TRUE(result.out.ends_with("meeting-resynth: 1 cleared, 1 re-synthesized via accounts/test/models/review\n"))
      << result.out;
  EXPECT_EQ(rows->value<std::string>("SELECT title FROM meeting WHERE id = ?", id), "Hiring plan for Q3");

  server.failWith(400, R"({"error":"bad request"})");
  const auto failed = harness.run({"meeting-resynth", "hiring"});
  EXPECT_TRUE(failed.out.ends_with("meeting-resynth: 1 cleared, 0 re-synthesized via accounts/test/models/review\n"))
      << failed.out;
  EXPECT_EQ(rows->value<std::optional<std::string>>("SELECT title FROM meeting WHERE id = ?", id), std::nullopt);
}

}  // namespace
}  // namespace orlume::daemon
