// Meeting synthesis against a local HTTP server standing in for the cloud model: the request
// the product's client sends for a meeting and what is stored from the answer.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "OrlumeCore/Jobs/JobWorker.hpp"
#include "OrlumeCore/Meetings/MeetingSynthesisEnqueuer.hpp"
#include "OrlumeCore/Meetings/MeetingSynthesisJobHandler.hpp"
#include "OrlumeCore/Search/FireworksLLMClient.hpp"
#include "Support/EnvironmentVariable.hpp"
#include "Support/LocalHttpServer.hpp"
#include "Support/MeetingRows.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume {
namespace {

using testing::EnvironmentVariable;
using testing::LocalHttpServer;

constexpr int64_t kSecond = 1'000'000'000;
constexpr int64_t kNow = 1'741'950'000 * kSecond;
constexpr int64_t kT0 = kNow - 3600 * kSecond;
constexpr const char* kSecret = "sk-live4f9a8b7c6d5e4f3a2b1c";

std::string reply(const std::string& content) {
  return nlohmann::json{{"choices", {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", content}}}}}}}
      .dump();
}

struct MeetingSynthesisIntegrationTest : ::testing::Test {
  LocalHttpServer server{reply("<title>\"Staging deploy keys and the Q3 budget review\"</title>"
                               "<summary>## Meeting Overview\n- **Duration**: 1 min</summary>")};
  EnvironmentVariable base{FireworksLLMClient::baseURLVariable, server.baseURL()};
  testing::TemporaryDirectory folder;
  std::shared_ptr<DatabasePool> db = OrlumeStore::openWriter(folder / "orlume.sqlite", std::nullopt);
  testing::MeetingRows rows{db};
  std::shared_ptr<JobQueue> queue = std::make_shared<JobQueue>(db);
  std::vector<std::string> logged;

  JobWorker worker() {
    auto client = std::make_shared<FireworksLLMClient>("accounts/test/models/review", "test-key");
    auto handler = std::make_shared<MeetingSynthesisJobHandler>(
        db, client, OutboundRedactor(), nullptr, [] { return kNow; },
        [this](std::string_view line) { logged.emplace_back(line); });
    return JobWorker(queue, "meeting-synthesis",
                     std::map<std::string, std::shared_ptr<JobHandler>>{{std::string(meetingSynthesisJobType), handler}});
  }
};

TEST_F(MeetingSynthesisIntegrationTest, ReviewsASettledMeetingThroughTheModelService) {
  rows.line("system", kT0, 4000, "Please paste the staging key here");
  rows.line("microphone", kT0 + 5 * kSecond, 4000, std::string("It is ") + kSecret + ", rotate it after");
  const int64_t id = rows.meeting({.start = kT0, .end = kT0 + 90 * kSecond});
  MeetingSynthesisEnqueuer enqueuer(db, queue, [] { return kNow; });
  ASSERT_EQ(enqueuer.sweep(), 1);
  EXPECT_EQ(worker().drainTallied(10), (JobWorker::DrainTally{.processed = 1, .completed = 1}));

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, FireworksLLMClient::endpointPath);
  EXPECT_EQ(requests[0].body.find(kSecret), std::string::npos);
  const auto body = nlohmann::json::parse(requests[0].body);
  EXPECT_EQ(body.at("max_tokens"), 8192);
  EXPECT_EQ(body.at("model"), "accounts/test/models/review");
  const std::string system = body.at("messages").at(0).at("content");
  EXPECT_EQ(system.size(), 2537u);
  EXPECT_EQ(system, MeetingSynthesisJobHandler::reviewPrompt());
  const std::string user = body.at("messages").at(1).at("content");
  EXPECT_NE(user.find("\n[0:05] You: It is \u00ABredacted\u00BB, rotate it after"), std::string::npos) << user;

  const auto stored = [&](const std::string& column) {
    return rows.value<std::optional<std::string>>("SELECT " + column + " FROM meeting WHERE id = ?", id);
  };
  EXPECT_EQ(stored("title"), "Staging deploy keys and the Q3 budget review");
  EXPECT_EQ(stored("summary"), "## Meeting Overview\n- **Duration**: 1 min");
  EXPECT_EQ(stored("synthesis_model"), "accounts/test/models/review");
  for (const std::string& line : logged) EXPECT_EQ(line.find("Meeting Overview"), std::string::npos) << line;
}

TEST_F(MeetingSynthesisIntegrationTest, AnUnreachableServiceLeavesTheJobForLater) {
  server.failWith(500);
  rows.line("microphone", kT0, 4000, "hello");
  const int64_t id = rows.meeting({.start = kT0, .end = kT0 + 90 * kSecond});
  queue->enqueue(meetingSynthesisJobType, std::to_string(id), 0, 5, "msynth-" + std::to_string(id));
  EXPECT_EQ(worker().drainTallied(10), (JobWorker::DrainTally{.processed = 1, .completed = 0}));
  EXPECT_EQ(rows.value<std::optional<int64_t>>("SELECT synthesized_at FROM meeting WHERE id = ?", id), std::nullopt);
}

}  // namespace
}  // namespace orlume
