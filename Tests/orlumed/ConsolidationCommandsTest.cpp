#include "orlumed/ConsolidationCommands.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>

#include "OrlumeCore/Control/ControlChannel.hpp"
#include "OrlumeCore/Storage/CaptureClock.hpp"
#include "OrlumeCore/Summaries/ConsolidationWindows.hpp"
#include "Support/CommandHarness.hpp"

namespace orlume::daemon {
namespace {

namespace fs = std::filesystem;
using testing::CommandHarness;

constexpr const char* kReconsolidateUsage = "usage: orlume reconsolidate <YYYY-MM-DD>... | --last N\n";

// Day keys and windows are read in the zone TZ names; the tests pin it to UTC.
class UtcZone {
 public:
  UtcZone() {
    if (const char* old = std::getenv("TZ")) saved_ = old;
    ::setenv("TZ", "UTC", 1);
  }
  ~UtcZone() {
    if (saved_) {
      ::setenv("TZ", saved_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
  }

 private:
  std::optional<std::string> saved_;
};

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

  UtcZone zone;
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
  };
  for (const Case& c : cases) {
    const auto result = reconsolidate(c.arguments);
    EXPECT_EQ(result.status, exitUsage);
    EXPECT_EQ(result.out, c.out);
  }
  EXPECT_TRUE(files().empty());
}

}  // namespace
}  // namespace orlume::daemon
