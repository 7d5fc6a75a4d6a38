#include "orlumed/ConsolidationCommands.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "OrlumeCore/Control/ControlChannel.hpp"
#include "OrlumeCore/Search/RAGError.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "OrlumeCore/Storage/CaptureClock.hpp"
#include "OrlumeCore/Summaries/ConsolidationWindows.hpp"
#include "OrlumeCore/Common/Graphemes.hpp"
#include "orlumed/CloudLanguageModel.hpp"
#include "Support/CommandHarness.hpp"
#include "Support/EnvironmentVariable.hpp"
#include "Support/ScriptedLanguageModel.hpp"

namespace orlume::daemon {
namespace {

namespace fs = std::filesystem;
using testing::CommandHarness;

constexpr const char* kReconsolidateUsage = "usage: orlumed reconsolidate <YYYY-MM-DD>... | --last N\n";

class ReconsolidateCommandTest : public ::testing::Test {
 protected:
  CommandHarness::Result reconsolidate(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "reconsolidate");
    return harness.run(arguments);
  }

  fs::path commands() {
    return ControlChannel::commandsDirectoryURL(XdgDirectories([this](std::string_view name) {
      const auto found = harness.environment.find(std::string(name));
      return found == harness.environment.end() ? std::nullopt : std::optional<std::string>(found->second);
    }));
  }

  // The command files in name (sending) order, as their text.
  std::vector<std::pair<std::string, std::string>> files() {
    std::vector<std::pair<std::string, std::string>> found;
    if (!fs::exists(commands())) return found;
    for (const auto& entry : fs::directory_iterator(commands())) {
      std::ifstream in(entry.path());
      std::stringstream text;
      text << in.rdbuf();
      found.emplace_back(entry.path().filename().string(), text.str());
    }
    std::sort(found.begin(), found.end());
    return found;
  }

  std::string logPath() { return (harness.home() / "state" / "cc.zunt.orlume" / "orlume-daemon.log").string(); }

  // Day keys and windows are read in the zone TZ names; the tests pin it to UTC.
  testing::EnvironmentVariable zone{"TZ", "UTC"};
  CommandHarness harness;
};

TEST_F(ReconsolidateCommandTest, WritesOneCommandFilePerDayInTheOrderGiven) {
  const auto result = reconsolidate({"2025-03-14", "2025-03-12", "2025-03-14"});
  EXPECT_EQ(result.status, exitSuccess);
  EXPECT_EQ(result.out,
            "requested re-derive of 3 day(s): 2025-03-14, 2025-03-12, 2025-03-14\n"
            "the daemon picks these up next consolidation tick (~90s); watch " +
                logPath() + "\n");
  const auto written = files();
  ASSERT_EQ(written.size(), 3u);
  const std::regex name("consolidation-[0-9]+-[0-9A-F]{8}\\.json");
  for (const auto& [file, text] : written) EXPECT_TRUE(std::regex_match(file, name)) << file;
  EXPECT_EQ(written[0].second, R"({"action":"reconsolidate","dayKey":"2025-03-14"})");
  EXPECT_EQ(written[1].second, R"({"action":"reconsolidate","dayKey":"2025-03-12"})");
  const auto pending = ControlChannel::pendingConsolidationCommands(commands());
  EXPECT_EQ(pending.commands.size(), 3u);
  EXPECT_TRUE(pending.malformed.empty());
}

TEST_F(ReconsolidateCommandTest, LastNCountsBackFromYesterday) {
  const auto calendar = ConsolidationWindows::currentCalendar();
  const auto days = ConsolidationWindows::recentCompleteDays(CaptureClock::wallclockNanosNow(), *calendar, 3);
  const auto result = reconsolidate({"--last", "3"});
  EXPECT_EQ(result.status, exitSuccess);
  EXPECT_TRUE(result.out.starts_with("requested re-derive of 3 day(s): " + days[0].key + ", " + days[1].key + ", " +
                                     days[2].key + "\n"))
      << result.out;
  ASSERT_EQ(files().size(), 3u);
  EXPECT_EQ(files()[0].second, R"({"action":"reconsolidate","dayKey":")" + days[0].key + R"("})");
}

TEST_F(ReconsolidateCommandTest, LastReachesBackAYearAtMost) {
  const auto result = reconsolidate({"--last", "366"});
  EXPECT_EQ(result.status, exitSuccess);
  EXPECT_EQ(files().size(), 366u);
}

TEST_F(ReconsolidateCommandTest, DaysThatAreNotDatesAreRefusedAndNeverSent) {
  const auto result = reconsolidate({"2025-02-30", "2025-03-14", "yesterday"});
  EXPECT_EQ(result.status, exitSuccess);
  EXPECT_TRUE(result.out.starts_with("refused 2 day(s) that are not dates (YYYY-MM-DD): 2025-02-30, yesterday\n"
                                     "requested re-derive of 1 day(s): 2025-03-14\n"))
      << result.out;
  EXPECT_EQ(files().size(), 1u);
}

TEST_F(ReconsolidateCommandTest, NothingToAskForIsAUsageError) {
  struct Case {
    std::vector<std::string> arguments;
    std::string out;
  };
  const Case cases[] = {
      {{}, kReconsolidateUsage},
      {{"--last", "0"}, kReconsolidateUsage},
      {{"--last", "-2"}, kReconsolidateUsage},
      {{"--last"}, std::string("refused 1 day(s) that are not dates (YYYY-MM-DD): --last\n") + kReconsolidateUsage},
      {{"--last", "x"}, std::string("refused 2 day(s) that are not dates (YYYY-MM-DD): --last, x\n") +
                            kReconsolidateUsage},
      // Beyond a year back: refused before a single command file is written.
      {{"--last", "367"}, std::string("reconsolidate: --last reaches back at most 366 days\n") + kReconsolidateUsage},
      {{"--last", "100000"}, std::string("reconsolidate: --last reaches back at most 366 days\n") + kReconsolidateUsage},
      {{"--last", "9223372036854775807"},
       std::string("reconsolidate: --last reaches back at most 366 days\n") + kReconsolidateUsage},
  };
  for (const Case& c : cases) {
    const auto result = reconsolidate(c.arguments);
    EXPECT_EQ(result.status, exitUsage);
    EXPECT_EQ(result.out, c.out);
  }
  EXPECT_TRUE(files().empty());
}

constexpr const char* kPreviewUsage =
    "usage: orlumed consolidate-preview <YYYY-MM-DD> [--prompt] [--model slug] [dbpath]\n";
constexpr int64_t kHour = 3'600'000'000'000;
constexpr int64_t kDayStart = 1'741'910'400'000'000'000;  // 2025-03-14 00:00 UTC

class ConsolidatePreviewTest : public ::testing::Test {
 protected:
  // Runs the command with the scripted model standing in for the cloud one (none: no key).
  CommandHarness::Result preview(const std::vector<std::string>& arguments, bool withKey = true) {
    std::ostringstream out;
    std::ostringstream err;
    CommandContext context = harness.makeContext(out, err);
    const LanguageModelSource models = [&](const std::optional<std::string>& name,
                                           CommandContext&) -> std::shared_ptr<LLMClient> {
      if (!withKey) throw RAGError::missingKey("the test's keyring");
      requestedModel = name;
      return model;
    };
    const int status = runConsolidatePreview(arguments, context, models);
    return {status, out.str(), err.str()};
  }

  // 09:00–10:00 and 12:00–17:00 captured, one screen sample at 09:01.
  void fixtureDay(const fs::path& url) {
    auto db = OrlumeStore::openWriter(url, std::nullopt);
    db->write([](DatabaseConnection& c) {
      for (int64_t h2 = 18; h2 < 34; ++h2) {
        if (h2 >= 20 && h2 < 24) continue;
        const int64_t at = kDayStart + h2 * kHour / 2 + 60'000'000'000;
        c.execute("INSERT INTO moment (id, captured_monotonic, captured_wallclock, tz_offset) VALUES (?,?,?,0)", at,
                  at, at);
      }
      const int64_t at = kDayStart + 9 * kHour + 60'000'000'000;
      c.execute("INSERT INTO ocr_observation (id, moment_id, captured_monotonic, captured_wallclock, tz_offset, text, "
                "app_bundle_id) VALUES (?,?,?,?,0,?,?)",
                at, at, at, at, "Quarterly budget review with the finance team, totals by region", "org.example.sheets");
    });
  }

  int64_t rows(const fs::path& url, const std::string& sql) {
    auto db = OrlumeStore::openWriter(url, std::nullopt);
    return db->read([&](DatabaseConnection& c) { return c.scalar<int64_t>(sql).value_or(0); });
  }

  // Day keys and windows are read in the zone TZ names; the tests pin it to UTC.
  testing::EnvironmentVariable zone{"TZ", "UTC"};
  CommandHarness harness;
  std::shared_ptr<testing::ScriptedLanguageModel> model = std::make_shared<testing::ScriptedLanguageModel>();
  std::optional<std::string> requestedModel;
};

TEST_F(ConsolidatePreviewTest, ShowsTheDaysMessageAndDraftAndStoresNothing) {
  const fs::path url = harness.home() / "day.sqlite";
  fixtureDay(url);
  model->script({"<summary>Budget review day.</summary>"});
  const auto result = preview({"2025-03-14", "--prompt", "--model", "accounts/x/models/y", url.string()});
  EXPECT_EQ(result.status, exitSuccess) << result.err;
  EXPECT_EQ(requestedModel, "accounts/x/models/y");
  const std::string prompt =
      "Day: 2025-03-14\n"
      "Capture coverage: 75% (gaps inside the active day: 10:00\u201312:00)\n"
      "\nMeetings: none recorded.\n"
      "\nOn-screen content (richest text per active hour \u2014 app \u00B7 window \u00B7 what was on screen):\n"
      "- [09:01] org.example.sheets: Quarterly budget review with the finance team, totals by region\n";
  const std::string rule = "\u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500";
  const std::regex expected(rule + " PROMPT \\(" + std::to_string(graphemeCount(prompt)) + " chars, 1 inputs\\) " +
                            rule + "\n" + std::regex_replace(prompt, std::regex(R"([()\[\]])"), R"(\$&)") + "\n" +
                            rule + " SUMMARY " + rule +
                            "\nBudget review day.\n\n\\(preview only \u2014 NOT persisted \u00B7 "
                            "model=scripted-model \u00B7 [0-9]+\\.[0-9]s\\)\n");
  EXPECT_TRUE(std::regex_match(result.out, expected)) << result.out;
  ASSERT_EQ(model->calls.size(), 1u);
  EXPECT_EQ(model->calls[0].userPrompt, prompt);
  EXPECT_EQ(rows(url, "SELECT COUNT(*) FROM summary") + rows(url, "SELECT COUNT(*) FROM job"), 0);
}

TEST_F(ConsolidatePreviewTest, ADayWithoutMaterialCallsNoModel) {
  const fs::path url = harness.home() / "empty.sqlite";
  OrlumeStore::openWriter(url, std::nullopt);
  // The first non-flag word is the day, every later one the database: the last one wins.
  const auto result = preview({"2025-03-14", (harness.home() / "elsewhere.sqlite").string(), "--prompt", url.string()});
  EXPECT_EQ(result.status, exitSuccess) << result.err;
  EXPECT_TRUE(result.out.find(" PROMPT (") != std::string::npos);
  EXPECT_TRUE(result.out.find(" chars, 0 inputs) ") != std::string::npos);
  EXPECT_TRUE(result.out.find("SUMMARY \u2500\u2500\u2500\u2500\u2500\u2500\u2500\u2500\n"
                              "No notable activity captured for 2025-03-14.\n\n(preview only") != std::string::npos)
      << result.out;
  EXPECT_TRUE(model->calls.empty());
  EXPECT_FALSE(fs::exists(harness.home() / "elsewhere.sqlite"));
}

TEST_F(ConsolidatePreviewTest, UsageErrorsAndAMissingKey) {
  for (const std::vector<std::string>& arguments : std::vector<std::vector<std::string>>{
           {}, {"--model"}, {"--prompt", "--model", "m"}, {"2025-02-30"}, {"14.03.2025", "db.sqlite"}}) {
    const auto result = preview(arguments);
    EXPECT_EQ(result.status, exitUsage);
    EXPECT_EQ(result.out, kPreviewUsage);
  }
  const fs::path url = harness.home() / "day.sqlite";
  fixtureDay(url);
  const auto result = preview({"2025-03-14", url.string()}, false);
  EXPECT_EQ(result.status, exitFailure);
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err, "consolidate-preview: no Fireworks key \u2014 can't synthesize\n");
}

TEST(CloudModelNameTest, TheRequestWinsThenTheVariableEvenEmptyThenTheDefault) {
  const auto environment = [](std::optional<std::string> value) {
    return [value](std::string_view name) { return name == "FIREWORKS_MODEL" ? value : std::nullopt; };
  };
  EXPECT_EQ(cloudModelName("a/b", environment("c/d")), "a/b");
  EXPECT_EQ(cloudModelName(std::nullopt, environment("c/d")), "c/d");
  EXPECT_EQ(cloudModelName(std::nullopt, environment("")), "");
  EXPECT_EQ(cloudModelName(std::nullopt, environment(std::nullopt)), "accounts/fireworks/models/kimi-k2p6");
}

}  // namespace
}  // namespace orlume::daemon
