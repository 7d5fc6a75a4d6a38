// Consolidation against a local HTTP server standing in for the cloud model: the preview
// command as the user runs it, and the job handler writing a week and checking its drafts.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "OrlumeCore/Search/FireworksLLMClient.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "OrlumeCore/Summaries/ConsolidationJobHandler.hpp"
#include "OrlumeCore/Summaries/ConsolidationPrompts.hpp"
#include "Support/ChangingKeySource.hpp"
#include "Support/CommandHarness.hpp"
#include "Support/EnvironmentVariable.hpp"
#include "Support/LocalHttpServer.hpp"

namespace orlume::daemon {
namespace {

namespace fs = std::filesystem;
using testing::CommandHarness;
using testing::EnvironmentVariable;
using testing::LocalHttpServer;

constexpr int64_t kMinute = 60'000'000'000;
constexpr int64_t kHour = 60 * kMinute;
constexpr int64_t kDay = 24 * kHour;
constexpr int64_t kDayStart = 1'741'910'400'000'000'000;  // 2025-03-14 00:00 UTC

std::string reply(const std::string& content) {
  return nlohmann::json{{"choices", {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", content}}}}}}}
      .dump();
}

// The user message of a recorded chat request.
std::string userMessage(const LocalHttpServer::Request& request) {
  return nlohmann::json::parse(request.body).at("messages").at(1).at("content").get<std::string>();
}

class ConsolidationIntegrationTest : public ::testing::Test {
 protected:
  int64_t count(DatabaseReader& db, const std::string& sql) {
    return db.read([&](DatabaseConnection& c) { return c.scalar<int64_t>(sql).value_or(0); });
  }

  LocalHttpServer server{reply("<summary>Budget review day.</summary>")};
  EnvironmentVariable zone{"TZ", "UTC"};
  EnvironmentVariable base{FireworksLLMClient::baseURLVariable, server.baseURL()};
  EnvironmentVariable key{"FIREWORKS_API_KEY", "test-key"};
  // No keyring to ask: the key comes from the environment.
  EnvironmentVariable bus{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/orlume-test-bus"};
};

TEST_F(ConsolidationIntegrationTest, PreviewOfAFixtureDayShowsItsCoverageAndStoresNothing) {
  CommandHarness harness;
  const fs::path url = harness.home() / "day.sqlite";
  {
    auto db = OrlumeStore::openWriter(url, std::nullopt);
    db->write([](DatabaseConnection& c) {
      // Captured 09:00–10:00 and 12:00–17:00; one screen sample at 09:01 holding a secret.
      for (int64_t half = 18; half < 34; ++half) {
        if (half >= 20 && half < 24) continue;
        const int64_t at = kDayStart + half * 30 * kMinute + kMinute;
        c.execute("INSERT INTO moment (id, captured_monotonic, captured_wallclock, tz_offset) VALUES (?,?,?,0)", at,
                  at, at);
      }
      const int64_t at = kDayStart + 9 * kHour + kMinute;
      c.execute("INSERT INTO ocr_observation (id, moment_id, captured_monotonic, captured_wallclock, tz_offset, text, "
                "app_bundle_id) VALUES (?,?,?,?,0,?,?)",
                at, at, at, at, "Budget review notes, deploy key sk-live4f9a8b7c6d5e4f3a2b1c for staging",
                "org.example.sheets");
    });
  }
  const auto result = harness.run({"consolidate-preview", "2025-03-14", "--prompt", url.string()});
  EXPECT_EQ(result.status, exitSuccess) << result.err;
  EXPECT_NE(result.out.find("Capture coverage: 75% (gaps inside the active day: 10:00\u201312:00)\n"),
            std::string::npos)
      << result.out;
  EXPECT_NE(result.out.find(" chars, 1 inputs) "), std::string::npos);
  // The prompt printed is the one sent: redacted.
  EXPECT_EQ(result.out.find("sk-live"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("SUMMARY \u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\nBudget review day.\n\n"
                            "(preview only \u2014 NOT persisted \u00B7 model=accounts/fireworks/models/kimi-k2p6 \u00B7 "),
            std::string::npos)
      << result.out;
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  const std::string sent = userMessage(requests[0]);
  EXPECT_TRUE(sent.starts_with("Day: 2025-03-14\nCapture coverage: 75% (gaps inside the active day: 10:00\u201312:00)"));
  EXPECT_EQ(sent.find("sk-live"), std::string::npos);
  EXPECT_NE(sent.find("\u00ABredacted\u00BB"), std::string::npos);
  auto db = OrlumeStore::openWriter(url, std::nullopt);
  EXPECT_EQ(count(*db, "SELECT COUNT(*) FROM summary") + count(*db, "SELECT COUNT(*) FROM summary_citation") +
                count(*db, "SELECT COUNT(*) FROM job"),
            0);
}

TEST_F(ConsolidationIntegrationTest, PreviewOfADayWithoutInputsAsksNoModel) {
  CommandHarness harness;
  const fs::path url = harness.home() / "empty.sqlite";
  OrlumeStore::openWriter(url, std::nullopt);
  const auto result = harness.run({"consolidate-preview", "2025-03-14", url.string()});
  EXPECT_EQ(result.status, exitSuccess) << result.err;
  EXPECT_TRUE(result.out.starts_with("No notable activity captured for 2025-03-14.\n\n(preview only \u2014 NOT "
                                     "persisted \u00B7 model=accounts/fireworks/models/kimi-k2p6 \u00B7 "))
      << result.out;
  EXPECT_TRUE(server.requests().empty());

  EnvironmentVariable noKey{"FIREWORKS_API_KEY", std::nullopt};
  const auto withoutKey = harness.run({"consolidate-preview", "2025-03-14", url.string()});
  EXPECT_EQ(withoutKey.status, exitFailure);
  EXPECT_EQ(withoutKey.err, "consolidate-preview: no Fireworks key \u2014 can't synthesize\n");
}

class HandlerOverHttpTest : public ConsolidationIntegrationTest {
 protected:
  testing::TemporaryDirectory folder;
  std::shared_ptr<DatabasePool> db = OrlumeStore::openWriter(folder / "orlume.sqlite", std::nullopt);

  ConsolidationJobHandler handler() {
    return ConsolidationJobHandler(db, std::make_shared<FireworksLLMClient>("test-model", "test-key"),
                                   OutboundRedactor(), nullptr, true, [] { return kDayStart + 10 * kDay; }, {});
  }

  Job job(const ConsolidationPayload& payload) {
    Job j;
    j.id = 1;
    j.type = std::string(consolidationJobType);
    j.payload = payload.encoded();
    return j;
  }

  std::optional<std::string> column(const std::string& name, const std::string& key) {
    return db->read([&](DatabaseConnection& c) {
      return c.scalar<std::optional<std::string>>("SELECT CAST(" + name + " AS TEXT) FROM summary WHERE period_key = ?",
                                                  key)
          .value_or(std::nullopt);
    });
  }
};

TEST_F(HandlerOverHttpTest, AWeekIsWrittenFromItsDailySummariesAndChecked) {
  const SummaryStore store(db);
  const int64_t monday = kDayStart - 4 * kDay;
  for (int d = 0; d < 3; ++d) {
    const std::string dayKey = "2025-03-1" + std::to_string(d);
    const int64_t id = store.upsertShell(SummaryPeriod::daily, dayKey, monday + d * kDay, monday + (d + 1) * kDay, 0,
                                         2, 0.9, std::nullopt, {});
    store.markSynthesized(id, "Worked on the budget on " + dayKey + ".", "m");
  }
  server.setBody(reply("<summary>A budget week.</summary>"));
  handler().handle(job({SummaryPeriod::weekly, "2025-W11", monday, monday + 7 * kDay, 0}));
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(nlohmann::json::parse(requests[0].body).at("messages").at(0).at("content"),
            ConsolidationPrompts::weeklyInstructions());
  EXPECT_TRUE(userMessage(requests[0]).starts_with(
      "Week: 2025-W11 \u2014 3 of 7 days have a captured daily summary (only 3 of 7 days captured)\n"));
  EXPECT_TRUE(userMessage(requests[1]).starts_with("SOURCE (the only ground truth"));
  EXPECT_EQ(column("summary", "2025-W11"), "A budget week.");
  EXPECT_EQ(column("synthesis_model", "2025-W11"), "test-model");
  EXPECT_TRUE(column("verified_at", "2025-W11"));
  EXPECT_EQ(column("gaps", "2025-W11"), "only 3 of 7 days captured");
}

TEST_F(HandlerOverHttpTest, AnUntaggedCheckKeepsTheDraftUnverifiedAndAnUnreachableModelPostpones) {
  db->write([](DatabaseConnection& c) {
    const int64_t at = kDayStart + 9 * kHour;
    c.execute("INSERT INTO moment (id, captured_monotonic, captured_wallclock, tz_offset) VALUES (?,?,?,0)", at, at,
              at);
    c.execute("INSERT INTO ocr_observation (id, moment_id, captured_monotonic, captured_wallclock, tz_offset, text) "
              "VALUES (?,?,?,?,0,'Planning notes for the quarterly review with the team')",
              at, at, at, at);
  });
  const ConsolidationPayload day{SummaryPeriod::daily, "2025-03-14", kDayStart, kDayStart + kDay, 0};
  server.setBody(reply("  Planned the quarterly review.\n"));
  handler().handle(job(day));
  EXPECT_EQ(server.requests().size(), 2u);
  EXPECT_EQ(column("summary", "2025-03-14"), "Planned the quarterly review.");
  EXPECT_FALSE(column("verified_at", "2025-03-14"));

  const ConsolidationPayload next{SummaryPeriod::daily, "2025-03-15", kDayStart + kDay, kDayStart + 2 * kDay, 0};
  db->write([](DatabaseConnection& c) {
    const int64_t at = kDayStart + kDay + 9 * kHour;
    c.execute("INSERT INTO moment (id, captured_monotonic, captured_wallclock, tz_offset) VALUES (?,?,?,0)", at, at,
              at);
    c.execute("INSERT INTO ocr_observation (id, moment_id, captured_monotonic, captured_wallclock, tz_offset, text) "
              "VALUES (?,?,?,?,0,'Planning notes for the quarterly review with the team')",
              at, at, at, at);
  });
  server.stall(true);
  auto client = std::make_shared<FireworksLLMClient>("test-model", "test-key");
  client->requestTimeout = std::chrono::milliseconds(300);
  ConsolidationJobHandler impatient(db, client, OutboundRedactor(), nullptr, true, {}, {});
  try {
    impatient.handle(job(next));
    ADD_FAILURE() << "no error";
  } catch (const ConsolidationJobHandler::ConsolidationError& error) {
    EXPECT_EQ(error.code(), ConsolidationJobHandler::ConsolidationError::Code::offline);
    EXPECT_TRUE(error.isPostponement());
  }
  server.stall(false);
  EXPECT_FALSE(column("summary", "2025-03-15"));
}

// The key removed in Settings between the wrap-up request and its check: the check is not sent,
// nothing is written and the job waits for a key instead of spending an attempt.
TEST_F(HandlerOverHttpTest, AKeyRemovedWhileADayIsWrittenStopsTheCheckAndPostponesTheJob) {
  db->write([](DatabaseConnection& c) {
    const int64_t at = kDayStart + 9 * kHour;
    c.execute("INSERT INTO moment (id, captured_monotonic, captured_wallclock, tz_offset) VALUES (?,?,?,0)", at, at,
              at);
    c.execute("INSERT INTO ocr_observation (id, moment_id, captured_monotonic, captured_wallclock, tz_offset, text) "
              "VALUES (?,?,?,?,0,'Planning notes for the quarterly review with the team')",
              at, at, at, at);
  });
  auto keys = std::make_shared<testing::ChangingKeySource>();
  keys->key = "user-key";
  keys->afterAsking = [](testing::ChangingKeySource& source) {
    if (source.asked == 2) source.key.reset();
  };
  ConsolidationJobHandler handler(db, std::make_shared<FireworksLLMClient>("test-model", keys), OutboundRedactor(),
                                  nullptr, true, [] { return kDayStart + 10 * kDay; }, {});
  server.setBody(reply("<summary>Planned the quarterly review.</summary>"));
  try {
    handler.handle(job({SummaryPeriod::daily, "2025-03-14", kDayStart, kDayStart + kDay, 0}));
    ADD_FAILURE() << "no error";
  } catch (const ConsolidationJobHandler::ConsolidationError& error) {
    EXPECT_EQ(error.code(), ConsolidationJobHandler::ConsolidationError::Code::noKey);
    EXPECT_TRUE(error.isPostponement());
  }
  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].headers.at("authorization"), "Bearer user-key");
  EXPECT_FALSE(column("summary", "2025-03-14"));
}

}  // namespace
}  // namespace orlume::daemon
