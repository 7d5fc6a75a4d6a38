// The app program's commands run in-process on fixture stores, output compared whole: the
// dispatch of words, search with typed operators, transcripts with their bounds, align with
// and without a screen moment, the read-path reports, the service-manager commands and
// version; each read command on a plaintext and on an encrypted store leaves the database file
// byte for byte as it was, and no read ever creates a master key.
#include "orlume/AppCommands.hpp"
#include "orlume/AppSubcommands.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <regex>

#include "Support/ChildProcess.hpp"
#include "orlume/AppCore/LaunchSurface.hpp"
#include "orlume/AppTestSupport.hpp"

namespace orlume::app {
namespace {

namespace fs = std::filesystem;
using testing::AppHarness;
using testing::FixtureStore;
using testing::kNoon;
using testing::kSecond;

constexpr int64_t kHour = 3600 * kSecond;

fs::path programBeside(const std::string& name) {
  return fs::path(testing::ChildProcess::currentExecutable()).parent_path() / name;
}

TEST(AppEntryTest, AWordThatIsNoCommandIsAUsageErrorNamingIt) {
  AppHarness harness;
  const AppHarness::Result inProcess = harness.run({"Search", "db", "x"});
  EXPECT_EQ(inProcess.status, 2);
  EXPECT_EQ(inProcess.err, "orlume: unknown command 'Search'\n");
  EXPECT_EQ(inProcess.out, "");

  const testing::ProgramRun program =
      testing::runProgram({programBeside("orlume").string(), "Search"}, harness.environment, harness.home());
  EXPECT_EQ(program.status, 2);
  EXPECT_EQ(program.err, "orlume: unknown command 'Search'\n");
  EXPECT_EQ(program.out, "");
}

TEST(AppEntryTest, NoWordOrAppStartsTheTrayAppAndNoCommand) {
  AppHarness harness;
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{}, {"app"}, {"app", "search", "x"}}) {
    const AppHarness::Result result = harness.run(arguments);
    EXPECT_EQ(result.status, AppHarness::appModeStatus);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
  }
}

TEST(AppEntryTest, VersionNamesTheAppsOwnVersionBesideTheKernelAndNeedsNoStore) {
  AppHarness harness;
  const AppHarness::Result result = harness.run({"version", "--verbose"});
  EXPECT_EQ(result.status, 0);
  // The kernel's line is not the app's version: the app's own comes first, the kernel after "on".
  EXPECT_TRUE(std::regex_match(result.out,
                               std::regex("orlume [0-9]+\\.[0-9]+\\.[0-9]+ on Linux 6\\.1\\.0-test #1 SMP\n")))
      << result.out;
  EXPECT_EQ(harness.keyStore->calls + harness.keyStore->loadCalls, 0);
}

// "--version" was an unknown command; it is the version command under the name most programs
// answer to.
TEST(AppEntryTest, TheVersionOptionPrintsTheVersionLine) {
  AppHarness harness;
  const AppHarness::Result command = harness.run({"version"});
  const AppHarness::Result option = harness.run({"--version"});
  EXPECT_EQ(option.status, 0);
  EXPECT_EQ(option.err, "");
  EXPECT_EQ(option.out, command.out);
  EXPECT_NE(appEntryUsage(appSubcommands()).find("\nversion, --version: "), std::string::npos);
}

// The help did not say what a launch shows: it names each window ORLUME_OPEN opens (each one the
// launch takes), setup at the first launch, and the popover a launch into a running app shows.
TEST(AppEntryTest, TheHelpSaysWhichWindowALaunchOpens) {
  const std::string usage = appEntryUsage(appSubcommands());
  EXPECT_NE(usage.find("opens the window ORLUME_OPEN names instead: browse, setup, settings or recall."),
            std::string::npos)
      << usage;
  for (const std::string_view surface : {"browse", "setup", "settings", "recall"}) {
    EXPECT_NE(launchSurfaceFrom(surface), LaunchSurface::none) << surface;
  }
  EXPECT_EQ(handedOverSurface(std::nullopt), LaunchSurface::status);
  EXPECT_NE(usage.find("a launch while it runs opens the running app's status popover"), std::string::npos) << usage;
  // Closing setup once is enough: a launch after it opens no window by itself, as the launch's
  // own rule has it.
  EXPECT_NE(usage.find("opens setup until setup is finished or its window was\nclosed once"), std::string::npos)
      << usage;
  for (const DesktopSession session : {DesktopSession::x11, DesktopSession::wayland}) {
    EXPECT_TRUE(setupOpensAtLaunch(std::nullopt, session, false));
    EXPECT_FALSE(setupOpensAtLaunch(std::nullopt, session, true));
  }
}

// Each help word prints what the program is and every command word, on standard output; the
// same words after a command word, or in another case, are no help.
TEST(AppEntryTest, EachHelpWordListsTheCommandsAndAnyOtherFormIsAnUnknownWord) {
  AppHarness harness;
  for (const std::string word : {"help", "--help", "-h"}) {
    const AppHarness::Result result = harness.run({word});
    EXPECT_EQ(result.status, 0) << word;
    EXPECT_EQ(result.err, "") << word;
    EXPECT_TRUE(result.out.starts_with("usage: orlume [app | <command> [arguments...]]\n")) << word << ": " << result.out;
    // The words between "commands:" and the help line, in table order, on lines that fit.
    std::vector<std::string> listed;
    std::istringstream lines(result.out);
    bool inList = false;
    for (std::string line; std::getline(lines, line);) {
      EXPECT_LE(line.size(), 78u) << line;
      if (line.starts_with("help, --help, -h")) inList = false;
      if (line.starts_with("commands:")) {
        inList = true;
        line.erase(0, std::string("commands:").size());
      }
      std::istringstream words(line);
      for (std::string listedWord; inList && words >> listedWord;) listed.push_back(listedWord);
    }
    std::vector<std::string> expected;
    for (const Subcommand& command : appSubcommands()) expected.emplace_back(command.word);
    EXPECT_EQ(listed, expected) << word << ":\n" << result.out;
  }
  for (const std::string word : {"--HELP", "Help", "-help"}) {
    const AppHarness::Result result = harness.run({word});
    EXPECT_EQ(result.status, 2) << word;
    EXPECT_EQ(result.err, "orlume: unknown command '" + word + "'\n");
  }
  const testing::ProgramRun program =
      testing::runProgram({programBeside("orlume").string(), "--help"}, harness.environment, harness.home());
  EXPECT_EQ(program.status, 0) << program.err;
  EXPECT_EQ(program.out, appEntryUsage(appSubcommands()));
}

TEST(AppEntryTest, QueryCommandsCheckTheirArgumentsBeforeTouchingTheStore) {
  AppHarness harness;
  const std::string db = (harness.home() / "none.sqlite").string();
  const std::string searchUsage = "usage: orlume search <dbpath> [--mode keyword|semantic|hybrid] <query\u2026>\n";
  const struct {
    std::vector<std::string> arguments;
    std::string err;
  } cases[] = {
      {{"search"}, searchUsage},
      {{"search", db}, searchUsage},
      {{"search", db, "--mode", "fuzzy", "x"}, "unknown --mode 'fuzzy' (keyword|semantic|hybrid)\n"},
      {{"search", db, "--mode", "keyword"}, "usage: orlume search <dbpath> [--mode \u2026] <query\u2026>\n"},
      {{"transcripts"},
       "usage: orlume transcripts <dbpath> [--since <unixSec>] [--until <unixSec>] [--source system|microphone]\n"},
      {{"align", db}, "usage: orlume align <dbpath> <query\u2026>\n"},
  };
  for (const auto& c : cases) {
    const AppHarness::Result result = harness.run(c.arguments);
    EXPECT_EQ(result.status, 2) << c.arguments.size();
    EXPECT_EQ(result.err, c.err);
    EXPECT_EQ(result.out, "");
  }
  EXPECT_FALSE(fs::exists(db));
}

TEST(AppEntryTest, BoundsInSecondsBecomeNanosecondsClampedToTheRange) {
  EXPECT_EQ(boundNanos(1.5), 1'500'000'000);
  EXPECT_EQ(boundNanos(-0.0000000019), -1);
  EXPECT_EQ(boundNanos(1e300), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(boundNanos(-INFINITY), std::numeric_limits<int64_t>::min());
  EXPECT_FALSE(boundNanos(NAN).has_value());
}

// One small store, written plaintext or sealed under the harness's key.
class QueryCommandsTest : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override {
    std::optional<SymmetricKey> key;
    if (GetParam()) key = harness.keyStore->loadOrCreate();
    FixtureStore store(database, key);
    store.moment(1, kNoon, "org.gnome.TextEditor", "report.txt", 1000 * kSecond, 1);
    // Two windows' words on one row: the recogniser parts them with a column break.
    store.ocr(1, 1, kNoon, "Quarterly report draft\tPerpetua Lindqvist", "org.gnome.TextEditor", "report.txt", "chunk:3");
    store.segment({.id = kNoon, .source = "system", .ended = kNoon + 30 * kSecond, .filePath = "audio/s.caf"});
    store.transcript({.id = 1, .segmentId = kNoon, .wallclock = kNoon + kSecond, .text = "we review the draft",
                      .speaker = "Speaker 1", .monotonic = 1001 * kSecond, .boot = 1});
    store.transcript({.id = 2, .segmentId = kNoon, .wallclock = kNoon + 5 * kSecond, .text = "the door is open",
                      .source = "microphone"});
    store.transcript({.id = 3, .segmentId = kNoon, .wallclock = kNoon + kHour + 6 * kSecond, .text = "later on"});
    store.transcript({.id = 4, .segmentId = kNoon, .wallclock = kNoon + 2 * kSecond, .text = "gone", .deletedAt = 1});
    // A day's wrap-up that quotes two windows' words on one row.
    store.exec("INSERT INTO summary (period, period_key, start_wallclock, end_wallclock, tz_offset, summary) "
               "VALUES ('daily', '2026-03-02', ?, ?, 0, ?)",
               kNoon - 12 * kHour, kNoon + 12 * kHour, std::string("Standup notes\tMarram harbour plan"));
    store.event(kNoon, "started");
    store.event(kNoon, "paused");
    store.event(kNoon + 1, "started");
    store.videoChunk(kNoon - 120'700'000'000, kNoon - 20'200'000'000);
    store.videoChunk(kNoon - 10 * kSecond, std::nullopt);
    store.videoChunk(kNoon - 4 * kHour, kNoon - 3 * kHour - kSecond);  // older than three hours
    store.videoChunk(kNoon - 60 * kSecond, kNoon - 50 * kSecond, kNoon);  // removed
    store.close();
    checksum = testing::fileChecksum(database);
    harness.keyStore->calls = 0;
  }
  void TearDown() override {
    EXPECT_EQ(testing::fileChecksum(database), checksum);
    EXPECT_EQ(harness.keyStore->calls, 0);  // loaded at most, never created
  }
  AppHarness::Result run(const std::string& word, std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), word);
    return harness.run(arguments);
  }

  AppHarness harness;
  fs::path database = harness.defaultDatabase();
  std::string checksum;
};

TEST_P(QueryCommandsTest, SearchPrintsEachHitByKindAndTypedOperatorsStayWords) {
  const AppHarness::Result screen = run("search", {database.string(), "--mode", "keyword", "quart"});
  EXPECT_EQ(screen.status, 0) << screen.err;
  EXPECT_EQ(screen.out,
            "search [keyword] \"quart\": 1 hit(s)\n"
            "  screen  [2026-03-02 12:00:00] org.gnome.TextEditor \u2014 report.txt\n"
            "    \u00abQuarterly\u00bb report draft | Perpetua Lindqvist\n"
            "    \u2192 moment 1  locator chunk:3\n");
  EXPECT_EQ(screen.err, "");

  const AppHarness::Result spoken = run("search", {database.string(), "NOT", "door"});
  EXPECT_EQ(spoken.status, 0) << spoken.err;
  EXPECT_EQ(spoken.err, "embedder: no engine in this test\n");
  EXPECT_EQ(spoken.out, "(semantic embedder unavailable \u2014 falling back to keyword)\n"
                        "search [keyword] \"NOT door\": 0 hit(s)\n");
  const AppHarness::Result door = run("search", {database.string(), "--mode", "semantic", "door", "OR"});
  EXPECT_EQ(door.out, "(semantic embedder unavailable \u2014 falling back to keyword)\n"
                      "search [keyword] \"door OR\": 0 hit(s)\n");
  EXPECT_EQ(run("search", {database.string(), "the", "door"}).out,
            "(semantic embedder unavailable \u2014 falling back to keyword)\n"
            "search [keyword] \"the door\": 1 hit(s)\n"
            "  audio   [2026-03-02 12:00:05] microphone\n"
            "    \u00abthe\u00bb \u00abdoor\u00bb is open\n"
            "    \u2192 segment " + std::to_string(kNoon) + "\n");
  EXPECT_EQ(run("search", {database.string(), "--mode", "keyword", "AND"}).out, "search [keyword] \"AND\": 0 hit(s)\n");
  const AppHarness::Result summary = run("search", {database.string(), "--mode", "keyword", "marram"});
  EXPECT_EQ(summary.out,
            "search [keyword] \"marram\": 1 hit(s)\n"
            "  summary [2026-03-02 00:00:00] daily wrap-up\n"
            "    Standup notes | \u00abMarram\u00bb harbour plan\n"
            "    \u2192 summary 1\n");
}

TEST_P(QueryCommandsTest, TranscriptsListLiveLinesWithinInclusiveBounds) {
  const std::string first = "[2026-03-02 12:00:01] sys Speaker 1: we review the draft\n";
  const std::string second = "[2026-03-02 12:00:05] mic: the door is open\n";
  const std::string third = "[2026-03-02 13:00:06] sys: later on\n";
  const std::string since = std::to_string(kNoon / kSecond + 1);
  const std::string hourLater = std::to_string(kNoon / kSecond + 3601);
  const struct {
    std::vector<std::string> options;
    std::string out;
  } cases[] = {
      {{}, "transcripts: 3 line(s)\n" + first + second + third},
      {{"--since", since, "--until", hourLater}, "transcripts: 2 line(s)\n" + first + second},
      {{"--since", "soon", "--until", std::to_string(kNoon / kSecond + 5)}, "transcripts: 2 line(s)\n" + first + second},
      {{"--source", "microphone"}, "transcripts: 1 line(s)\n" + second},
      {{"--source", "system", "--source", "radio", "--since"}, "transcripts: 0 line(s)\n"},
      {{"--until", "1e300", "stray", "--since", "2e9"}, "transcripts: 0 line(s)\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> arguments = {database.string()};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const AppHarness::Result result = run("transcripts", arguments);
    EXPECT_EQ(result.status, 0) << result.err;
    EXPECT_EQ(result.out, c.out);
  }
}

TEST_P(QueryCommandsTest, AlignShowsTheScreenOfTheSameBootOrTheGap) {
  const AppHarness::Result result = run("align", {database.string(), "review", "OR", "door"});
  EXPECT_EQ(result.status, 0) << result.err;
  EXPECT_EQ(result.out, "align \"review OR door\": 0 spoken hit(s)\n");
  const AppHarness::Result one = run("align", {database.string(), "draft"});
  EXPECT_EQ(one.out,
            "align \"draft\": 1 spoken hit(s)\n"
            "  [2026-03-02 12:00:01] system: we review the draft\n"
            "     on screen: org.gnome.TextEditor \u2014 report.txt  (1s before)\n");
  EXPECT_EQ(run("align", {database.string(), "door"}).out,
            "align \"door\": 1 spoken hit(s)\n"
            "  [2026-03-02 12:00:05] microphone: the door is open\n"
            "     (no concurrent screen capture \u2014 gap)\n");
}

TEST_P(QueryCommandsTest, TheReadPathReportsCountAndListTheDefaultStore) {
  const AppHarness::Result read = run("selftest-read", {"ignored"});
  EXPECT_EQ(read.status, 0) << read.out;
  EXPECT_EQ(read.out, "read OK \u2014 UI read path works: 1 moments, 1 ocr rows visible\n");

  const AppHarness::Result events = run("events-debug", {});
  EXPECT_EQ(events.status, 0) << events.out;
  EXPECT_EQ(events.out,
            "capture_state_event counts by kind:\n"
            "  started: 2\n"
            "  paused: 1\n"
            "video_chunk rows (live): 3\n"
            "recent chunk spans (last 3h), start..end seconds-from-now:\n"
            "  -120s .. -20s, frames?\n"
            "  -10s .. open, frames?\n");
}

INSTANTIATE_TEST_SUITE_P(PlaintextAndEncrypted, QueryCommandsTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "encrypted" : "plaintext"; });

TEST(AppStoreTest, AnEncryptedStoreWhoseKeyIsNotStoredFailsWithoutMakingOne) {
  AppHarness harness;
  FixtureStore(harness.defaultDatabase(), SymmetricKey::random()).close();
  const std::string checksum = testing::fileChecksum(harness.defaultDatabase());
  const AppHarness::Result transcripts = harness.run({"transcripts", harness.defaultDatabase().string()});
  EXPECT_EQ(transcripts.status, 1);
  EXPECT_TRUE(transcripts.err.starts_with("orlume transcripts: ")) << transcripts.err;
  const AppHarness::Result read = harness.run({"selftest-read"});
  EXPECT_EQ(read.status, 1);
  EXPECT_TRUE(read.out.starts_with("read FAILED \u2014 ")) << read.out;
  EXPECT_EQ(harness.run({"selftest-audio", "stats"}).status, 1);
  EXPECT_EQ(harness.keyStore->calls, 0);
  EXPECT_FALSE(harness.keyStore->load().has_value());
  EXPECT_EQ(testing::fileChecksum(harness.defaultDatabase()), checksum);
}

TEST(AppStoreTest, WithoutADatabaseTheReportsSayReadFailed) {
  AppHarness harness;
  for (const char* word : {"selftest-read", "events-debug"}) {
    const AppHarness::Result result = harness.run({word});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, std::string("read FAILED \u2014 ") +
                              StoreError::databaseMissing(harness.defaultDatabase()).what() + "\n");
  }
  EXPECT_FALSE(fs::exists(harness.defaultDatabase()));
}

TEST(LifecycleCommandsTest, InstallRegistersTheUnitOnlyWhenTheDaemonIsInstalledBeside) {
  AppHarness harness;
  const AppHarness::Result missing = harness.run({"install-daemon"});
  EXPECT_EQ(missing.status, 1);
  EXPECT_EQ(missing.err,
            "install-daemon: FAILED \u2014 no daemon program installed beside this one\n"
            "(the daemon's user unit needs orlumed installed beside orlume and a running systemd user manager)\n");
  EXPECT_TRUE(harness.serviceControl->calls().empty());

  const fs::path daemon = harness.home() / "bin" / "orlumed";
  fs::create_directories(daemon.parent_path());
  std::ofstream(daemon) << "#!/bin/true\n";
  fs::permissions(daemon, fs::perms::owner_all);
  harness.serviceControl->answer("show", testing::FakeServiceControl::success("LoadState=loaded\nUnitFileState=enabled\n"));
  const AppHarness::Result installed = harness.run({"install-daemon"});
  EXPECT_EQ(installed.status, 0) << installed.err;
  EXPECT_EQ(installed.out,
            "install-daemon: registered 'cc.zunt.orlume.daemon' \u2014 status=enabled\n"
            "If status is requiresApproval, the unit is masked: run systemctl --user unmask "
            "cc.zunt.orlume.daemon.service\n");
  EXPECT_TRUE(fs::exists(harness.home() / "config" / "systemd" / "user" / "cc.zunt.orlume.daemon.service"));
  EXPECT_EQ(harness.run({"lifecycle-status", "x"}).out, "lifecycle: cc.zunt.orlume.daemon \u2192 enabled\n");

  harness.serviceControl->answer("show", testing::FakeServiceControl::success("LoadState=not-found\nUnitFileState=\n"));
  EXPECT_EQ(harness.run({"uninstall-daemon"}).out, "uninstall-daemon: unregistered 'cc.zunt.orlume.daemon'\n");
  EXPECT_EQ(harness.run({"lifecycle-status"}).out, "lifecycle: cc.zunt.orlume.daemon \u2192 notRegistered\n");

  harness.serviceControl->answer("disable", testing::FakeServiceControl::failure(1, "Failed to disable unit"));
  const AppHarness::Result refused = harness.run({"uninstall-daemon"});
  EXPECT_EQ(refused.status, 1);
  EXPECT_TRUE(refused.err.starts_with("uninstall-daemon: FAILED \u2014 ")) << refused.err;
  EXPECT_EQ(refused.out, "");
}

}  // namespace
}  // namespace orlume::app
