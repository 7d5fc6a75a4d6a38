#include "orlumed/ConsolidationLoop.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "OrlumeCore/Control/ControlChannel.hpp"
#include "OrlumeCore/Jobs/JobQueue.hpp"
#include "OrlumeCore/Search/RAGError.hpp"
#include "OrlumeCore/Summaries/ConsolidationWindows.hpp"
#include "orlumed/LanguageModelLoopFixture.hpp"

#include <unicode/gregocal.h>

namespace orlume::daemon {
namespace {

namespace fs = std::filesystem;
using std::chrono::nanoseconds;
using testing::ScriptedLanguageModel;

constexpr int64_t kHour = 3'600'000'000'000;
constexpr int64_t kDay = 24 * kHour;
constexpr int64_t kDayStart = 1'741'910'400'000'000'000;  // 2025-03-14 00:00 UTC
constexpr int64_t kNow = kDayStart + kDay + 10 * kHour;

std::unique_ptr<icu::Calendar> utcCalendar() {
  UErrorCode status = U_ZERO_ERROR;
  return std::make_unique<icu::GregorianCalendar>(icu::TimeZone::createTimeZone("UTC"), status);
}

struct ConsolidationLoopTest : LanguageModelLoopFixture {
  fs::path commands = folder / "commands";

  LoopSpec make() {
    return makeConsolidationLoop(wired(
        ConsolidationLoopServices{.commandsFolder = commands, .calendar = &utcCalendar, .now = [] { return kNow; }}));
  }

  void screenAt(int64_t at) {
    db->write([&](DatabaseConnection& c) {
      c.execute("INSERT INTO moment (id, captured_monotonic, captured_wallclock, tz_offset) VALUES (?,?,?,0)", at, at,
                at);
      c.execute("INSERT INTO ocr_observation (id, moment_id, captured_monotonic, captured_wallclock, tz_offset, text, "
                "enriched_at) VALUES (?,?,?,?,0,?,1)",
                at, at, at, at, "Quarterly planning notes for the design review meeting today");
    });
  }

  void writeFile(const std::string& name, const std::string& text) {
    fs::create_directories(commands);
    std::ofstream(commands / name) << text;
  }

  int64_t count(const std::string& sql) {
    return db->read([&](DatabaseConnection& c) { return c.scalar<int64_t>(sql).value_or(0); });
  }
};

// The key is asked for at every pass: without one nothing is sent and command files stay, from
// the start or from the pass after the user removed it; one stored meanwhile is used at once.
TEST_F(ConsolidationLoopTest, AKeyIsAskedForAtEveryPassAndNothingIsSentWithoutOne) {
  const std::string disabled =
      "consolidation loop DISABLED \u2014 no Fireworks key (keyring cc.zunt.orlume/fireworks-api-key or "
      "$FIREWORKS_API_KEY)";
  const std::string ready = "consolidation loop ready (daily wrap-up via scripted-model; 90s cadence, idle-gated)";
  const nanoseconds cadence = std::chrono::seconds(90);
  screenAt(kDayStart + 9 * kHour);  // a complete day without a summary, and the user away
  withKey = false;
  writeFile("consolidation-1-AAAAAAAA.json", R"({"action":"reconsolidate","dayKey":"2025-03-14"})");
  const LoopSpec spec = make();
  ASSERT_TRUE(spec.setUp({})) << "the loop runs without a key: one may be stored later";
  EXPECT_EQ(spec.step({}), cadence);
  EXPECT_EQ(spec.step({}), cadence);
  EXPECT_EQ(lines, std::vector<std::string>{disabled}) << "said once";
  EXPECT_TRUE(fs::exists(commands / "consolidation-1-AAAAAAAA.json"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM job"), 0);

  withKey = true;  // stored while the daemon runs
  model->script({"<summary>Day.</summary>", "<summary>Day.</summary>"});
  EXPECT_EQ(spec.step({}), nanoseconds(0));
  EXPECT_EQ(model->calls.size(), 2u);
  EXPECT_FALSE(fs::exists(commands / "consolidation-1-AAAAAAAA.json"));

  withKey = false;  // removed
  writeFile("consolidation-2-BBBBBBBB.json", R"({"action":"reconsolidate","dayKey":"2025-03-14"})");
  screenAt(kDayStart - kDay + 9 * kHour);  // another day the sweep would queue
  EXPECT_EQ(spec.step({}), cadence);
  EXPECT_EQ(spec.step({}), cadence);
  EXPECT_EQ(model->calls.size(), 2u) << "nothing sent after the key went";
  EXPECT_TRUE(fs::exists(commands / "consolidation-2-BBBBBBBB.json"));
  EXPECT_EQ(lines, (std::vector<std::string>{
                       disabled, ready, "consolidation: reconsolidate 2025-03-14 \u2014 cleared + re-queued",
                       "consolidation: daily 2025-03-14 \u2192 summary #1 (0 meetings, 0 scene blocks, coverage "
                       "100%, verified)",
                       "consolidation: reconsolidated 1 day(s)", disabled}));
}

// A job already running when the key goes sends nothing more and waits for a key, its attempt
// kept.
TEST_F(ConsolidationLoopTest, AKeyRemovedDuringAPassLeavesItsJobWaiting) {
  screenAt(kDayStart + 9 * kHour);
  const LoopSpec spec = make();
  ASSERT_TRUE(spec.setUp({}));
  model->script({std::make_exception_ptr(RAGError::missingKey("the keyring"))});
  EXPECT_EQ(spec.step({}), nanoseconds(std::chrono::seconds(90)));
  EXPECT_EQ(model->calls.size(), 1u);
  EXPECT_EQ(count("SELECT COUNT(*) FROM job WHERE type = 'consolidation' AND state = 'pending' AND attempts = 0 "
                  "AND last_error = 'noKey'"),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM summary WHERE synthesized_at IS NOT NULL"), 0);
}

TEST(ConsolidationCadenceTest, AWholeNumberOfSecondsWithinADayShortensTheCadenceAndAnythingElseKeepsIt) {
  const struct {
    std::optional<std::string> text;
    nanoseconds cadence;
  } cases[] = {
      {std::nullopt, std::chrono::seconds(90)}, {"2", std::chrono::seconds(2)},
      {"86400", std::chrono::seconds(86400)},   {"86401", std::chrono::seconds(90)},
      {"0", std::chrono::seconds(90)},          {"-5", std::chrono::seconds(90)},
      {"1.5", std::chrono::seconds(90)},        {"", std::chrono::seconds(90)},
      {" 3", std::chrono::seconds(90)},
  };
  for (const auto& c : cases) EXPECT_EQ(consolidationCadenceFrom(c.text), c.cadence) << c.text.value_or("(unset)");
}

TEST_F(ConsolidationLoopTest, ASetCadenceIsSleptAndSaid) {
  const LoopSpec spec = makeConsolidationLoop(wired(ConsolidationLoopServices{
      .commandsFolder = commands, .calendar = &utcCalendar, .now = [] { return kNow; }, .cadence = std::chrono::seconds(2)}));
  EXPECT_EQ(spec.cadence, nanoseconds(std::chrono::seconds(2)));
  ASSERT_TRUE(spec.setUp({}));
  EXPECT_EQ(lines.back(), "consolidation loop ready (daily wrap-up via scripted-model; 2s cadence, idle-gated)");
  idle = 10;
  EXPECT_EQ(spec.step({}), nanoseconds(std::chrono::seconds(2)));
  withKey = false;
  EXPECT_EQ(spec.step({}), nanoseconds(std::chrono::seconds(2)));
}

TEST_F(ConsolidationLoopTest, CommandFilesClearTheirDaysQueueThemAndRunAtOnce) {
  screenAt(kDayStart + 9 * kHour);
  const LoopSpec spec = make();
  ASSERT_TRUE(spec.setUp({}));
  EXPECT_EQ(lines.back(), "consolidation loop ready (daily wrap-up via scripted-model; 90s cadence, idle-gated)");
  // The day was written before; both requests clear it, and the two jobs run.
  db->write([](DatabaseConnection& c) {
    c.execute("INSERT INTO summary (period, period_key, start_wallclock, end_wallclock, tz_offset, summary, "
              "synthesized_at, verified_at) VALUES ('daily', '2025-03-14', ?, ?, 0, 'Old.', 5, 6)",
              kDayStart, kDayStart + kDay);
  });
  writeFile("consolidation-1-AAAAAAAA.json", R"({"action":"reconsolidate","dayKey":"2025-03-14"})");
  writeFile("consolidation-2-BBBBBBBB.json", R"({"action":"reconsolidate","dayKey":"14.03.2025"})");
  writeFile("consolidation-3-CCCCCCCC.json", R"({"action":"reconsolidate","dayKey":"2025-03-14"})");
  writeFile("consolidation-4-DDDDDDDD.json", R"({"action":"forget","dayKey":"2025-03-14"})");
  model->script({"<summary>New.</summary>", "<summary>New.</summary>"});
  lines.clear();
  EXPECT_EQ(spec.step({}), nanoseconds(0));
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "consolidation: malformed reconsolidate command consolidation-4-DDDDDDDD.json \u2014 removed",
                       "consolidation: reconsolidate 2025-03-14 \u2014 cleared + re-queued",
                       "consolidation: reconsolidate bad day key '14.03.2025' \u2014 skipped",
                       "consolidation: reconsolidate 2025-03-14 \u2014 cleared + re-queued",
                       "consolidation: daily 2025-03-14 \u2192 summary #1 (0 meetings, 0 scene blocks, coverage "
                       "100%, verified)",
                       "consolidation: daily 2025-03-14 already synthesized \u2014 skipped",
                       "consolidation: reconsolidated 2 day(s)"}));
  EXPECT_TRUE(fs::is_empty(commands));
  EXPECT_EQ(count("SELECT COUNT(*) FROM job WHERE priority = 10 AND idempotency_key IS NULL AND state = 'done'"), 2);
  EXPECT_EQ(db->read([](DatabaseConnection& c) { return *c.scalar<std::string>("SELECT summary FROM summary"); }),
            "New.");
}

TEST_F(ConsolidationLoopTest, AReconsolidationTheQueueRefusesLeavesTheDayWrittenAndSaysSo) {
  const LoopSpec spec = make();
  ASSERT_TRUE(spec.setUp({}));
  db->write([](DatabaseConnection& c) {
    c.execute("INSERT INTO summary (period, period_key, start_wallclock, end_wallclock, tz_offset, summary, "
              "synthesized_at, verified_at) VALUES ('daily', '2025-03-14', ?, ?, 0, 'Old.', 5, 6)",
              kDayStart, kDayStart + kDay);
    // A full queue: as many pending jobs of another kind as it takes.
    c.execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?)\n"
              "INSERT INTO job (type, payload, state, priority, attempts, max_attempts, available_at, enqueued_at,"
              " updated_at) SELECT 'elsewhere', i, 'pending', 0, 0, 5, 9223372036854775807, 0, 0 FROM n",
              JobQueue::Config::defaults().maxPending);
  });
  writeFile("consolidation-1-AAAAAAAA.json", R"({"action":"reconsolidate","dayKey":"2025-03-14"})");
  lines.clear();
  EXPECT_EQ(spec.step({}), nanoseconds(0));
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "consolidation: reconsolidate 2025-03-14 NOT queued \u2014 job queue full; the day keeps its "
                       "summary",
                       "consolidation: reconsolidated 0 day(s)"}));
  EXPECT_EQ(count("SELECT synthesized_at + verified_at FROM summary"), 11);
  EXPECT_EQ(count("SELECT COUNT(*) FROM job WHERE type = 'consolidation'"), 0);
}

TEST_F(ConsolidationLoopTest, PassesSweepWhenIdleAndNoteRepeatedStatesOnce) {
  const LoopSpec spec = make();
  ASSERT_TRUE(spec.setUp({}));
  lines.clear();
  idle = 10;
  EXPECT_EQ(spec.step({}), nanoseconds(std::chrono::seconds(90)));
  EXPECT_EQ(spec.step({}), nanoseconds(std::chrono::seconds(90)));
  draining = true;  // the gate opens without reading the idle time
  reading.thermalState = ThermalState::critical;
  const LoopSpec busy = make();
  ASSERT_TRUE(busy.setUp({}));
  EXPECT_EQ(busy.step({}), nanoseconds(std::chrono::seconds(90)));
  draining = false;
  idle = 120;
  EXPECT_EQ(spec.step({}), nanoseconds(std::chrono::seconds(90)));
  EXPECT_EQ(spec.step({}), nanoseconds(std::chrono::seconds(90)));
  screenAt(kDayStart + 9 * kHour);
  model->script({"<summary>Day.</summary>", "<summary>Day.</summary>"});
  EXPECT_EQ(spec.step({}), nanoseconds(std::chrono::seconds(90)));
  spec.step({});
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "consolidation: idle-gate closed \u2014 waiting for >=60s idle",
                       "consolidation loop ready (daily wrap-up via scripted-model; 90s cadence, idle-gated)",
                       "consolidation: governor postponed \u2014 machine busy",
                       "consolidation: up to date \u2014 no complete day needs a summary",
                       "consolidation: daily 2025-03-14 \u2192 summary #1 (0 meetings, 0 scene blocks, coverage "
                       "100%, verified)",
                       "consolidation: 1 day(s) queued, 1 summary/summaries written",
                       "consolidation: up to date \u2014 no complete day needs a summary"}));
}

}  // namespace
}  // namespace orlume::daemon
