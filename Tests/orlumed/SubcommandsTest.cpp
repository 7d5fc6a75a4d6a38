#include "orlumed/Subcommands.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "Support/ChildProcess.hpp"
#include "Support/CommandHarness.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "orlumed/DaemonInstanceLock.hpp"

namespace orlume::daemon {
namespace {

namespace fs = std::filesystem;

CommandArguments lastArguments;

int recordArguments(const CommandArguments& arguments, CommandContext& context) {
  lastArguments = arguments;
  context.out << "ran\n";
  return 0;
}
int failWithUsage(const CommandArguments&, CommandContext& context) {
  context.out << "usage: orlumed fake <x>\n";
  return exitUsage;
}
int throwError(const CommandArguments&, CommandContext& context) {
  context.out << "partial\n";
  throw std::runtime_error("the store is gone");
}

const Subcommand kTable[] = {
    {"store-write", true, recordArguments},
    {"demo", false, recordArguments},
    {"usage", true, failWithUsage},
    {"boom", true, throwError},
};

TEST(EntryDecision, OnlyTheBareProgramIsTheDaemonHelpWordsHelpAndOtherWordsAreMistakes) {
  struct Case {
    CommandArguments arguments;
    EntryDecision::Kind kind;
    std::string_view word;
  };
  using Kind = EntryDecision::Kind;
  const Case cases[] = {
      {{}, Kind::runDaemon, ""},
      {{"demo"}, Kind::runCommand, "demo"},
      {{"demo", "more", "words"}, Kind::runCommand, "demo"},
      {{"store-write", "a"}, Kind::runCommand, "store-write"},
      {{"help"}, Kind::showHelp, ""},
      {{"--help"}, Kind::showHelp, ""},
      {{"-h", "demo"}, Kind::showHelp, ""},
      {{"Demo"}, Kind::unknownWord, ""},
      {{"store"}, Kind::unknownWord, ""},
      {{"--version"}, Kind::unknownWord, ""},  // this table has no "version" row to spell
      {{" demo"}, Kind::unknownWord, ""},
      {{""}, Kind::unknownWord, ""},
      {{"HELP"}, Kind::unknownWord, ""},
  };
  for (const Case& c : cases) {
    const EntryDecision decision = decideEntry(c.arguments, kTable);
    EXPECT_EQ(decision.kind, c.kind) << ::testing::PrintToString(c.arguments);
    if (c.kind == Kind::runCommand) {
      ASSERT_NE(decision.command, nullptr);
      EXPECT_EQ(decision.command->word, c.word);
    }
  }
}

struct Captured {
  std::ostringstream out;
  std::ostringstream err;
  CommandContext context{.out = out, .err = err, .makeKeyStore = {}, .daemonRunning = {}};
};

TEST(RunSubcommand, HandsOnTheArgumentsAfterTheWordOrNothing) {
  Captured captured;
  EXPECT_EQ(runSubcommand(kTable[0], {"store-write", "db", "3", "10"}, captured.context), 0);
  EXPECT_EQ(lastArguments, (CommandArguments{"db", "3", "10"}));
  EXPECT_EQ(runSubcommand(kTable[1], {"demo", "ignored", "words"}, captured.context), 0);
  EXPECT_TRUE(lastArguments.empty());
  EXPECT_EQ(runSubcommand(kTable[0], {"store-write"}, captured.context), 0);
  EXPECT_TRUE(lastArguments.empty());
  EXPECT_EQ(captured.out.str(), "ran\nran\nran\n");
}

TEST(RunSubcommand, ReturnsTheHandlersStatusAndReportsItsError) {
  Captured captured;
  EXPECT_EQ(runSubcommand(kTable[2], {"usage"}, captured.context), exitUsage);
  EXPECT_EQ(runSubcommand(kTable[3], {"boom"}, captured.context), exitFailure);
  EXPECT_EQ(captured.out.str(), "usage: orlumed fake <x>\npartial\n");
  EXPECT_EQ(captured.err.str(), "orlumed boom: the store is gone\n");
}

TEST(ProductTable, WordsAreDistinctAndEveryRowHasAHandler) {
  std::set<std::string_view> words;
  for (const Subcommand& command : productSubcommands()) {
    EXPECT_TRUE(words.insert(command.word).second) << command.word;
    EXPECT_NE(command.handler, nullptr) << command.word;
  }
}

// Every usage line is one of this program's: "orlume" is the app, whose words take other
// arguments (its own "search" wants the database first).
TEST(ProductTable, EveryUsageLineNamesOrlumedAndItsOwnWord) {
  for (const std::string word : {"store-write", "decrypt-media", "transcribe-demo", "diarize-demo", "diarize-file",
                                 "speakers", "embed-demo", "meeting-resynth", "ask", "search", "consolidate-preview",
                                 "reconsolidate"}) {
    testing::CommandHarness harness;
    const testing::CommandHarness::Result result = harness.run({word});
    EXPECT_EQ(result.status == exitUsage || result.status == exitSuccess, true) << word << ": " << result.status;
    std::istringstream lines(result.out + result.err);
    std::vector<std::string> usage;
    for (std::string line; std::getline(lines, line);) {
      if (line.starts_with("usage: ")) usage.push_back(line);
    }
    ASSERT_EQ(usage.size(), 1u) << word << ":\n" << result.out << result.err;
    EXPECT_TRUE(usage.front().starts_with("usage: orlumed " + word + " ")) << usage.front();
  }
}

TEST(InstanceLock, OneHolderAtATimeAndReleasedWithItsOwner) {
  testing::TemporaryDirectory folder;
  const fs::path url = folder / "state" / "orlumed.lock";
  EXPECT_FALSE(DaemonInstanceLock::isHeld(url));  // no file yet
  {
    auto first = DaemonInstanceLock::acquire(url);
    ASSERT_TRUE(first.has_value());
    EXPECT_TRUE(DaemonInstanceLock::isHeld(url));
    EXPECT_FALSE(DaemonInstanceLock::acquire(url).has_value());
    EXPECT_EQ(fs::status(url).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
  }
  EXPECT_FALSE(DaemonInstanceLock::isHeld(url));
  EXPECT_TRUE(DaemonInstanceLock::acquire(url).has_value());
}

// The program itself: help words print the usage and a mistyped word is a usage error, with or
// without a daemon running; neither ever starts a recorder of its own.
TEST(OrlumedProgram, HelpPrintsTheUsageAndAnUnknownWordIsAUsageErrorNeverADaemon) {
  testing::TemporaryDirectory home;
  auto environment = testing::ChildProcess::currentEnvironment();
  environment["HOME"] = home.path().string();
  environment["XDG_STATE_HOME"] = (home / "state").string();
  environment["XDG_DATA_HOME"] = (home / "data").string();
  environment["XDG_CONFIG_HOME"] = (home / "config").string();
  // No screen, no bus, no sound: a daemon that started anyway would stay up and never exit.
  environment.erase("DISPLAY");
  environment.erase("DBUS_SESSION_BUS_ADDRESS");
  const fs::path program = fs::path(testing::ChildProcess::currentExecutable()).parent_path() / "orlumed";

  struct Case {
    std::string word;
    int status;
    bool usageOnStandardOutput;
  };
  const Case cases[] = {
      {"help", exitSuccess, true},      {"--help", exitSuccess, true}, {"-h", exitSuccess, true},
      {"Health", exitUsage, false},     {"prefetch", exitUsage, false}, {"--Version", exitUsage, false},
      {"helpp", exitUsage, false},
  };
  for (const Case& c : cases) {
    // Standard error is told apart from standard output by a marker line between them.
    testing::ChildProcess child({.arguments = {"/bin/sh", "-c", "timeout 20 \"$0\" \"$1\" 2>/dev/null; echo \"status $?\"; "
                                               "timeout 20 \"$0\" \"$1\" 2>&1 >/dev/null",
                                               program.string(), c.word},
                                 .environment = environment,
                                 .pipeStandardOutput = true});
    std::vector<std::string> lines;
    while (auto line = child.readLine(std::chrono::seconds(20))) lines.push_back(*line);
    EXPECT_EQ(child.wait(), c.usageOnStandardOutput ? exitSuccess : exitUsage) << c.word;
    const auto marker = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("status "); });
    ASSERT_NE(marker, lines.end()) << c.word;
    EXPECT_EQ(*marker, "status " + std::to_string(c.status)) << c.word;
    const std::vector<std::string> out(lines.begin(), marker);
    const std::vector<std::string> err(marker + 1, lines.end());
    const std::vector<std::string>& usage = c.usageOnStandardOutput ? out : err;
    const std::vector<std::string>& other = c.usageOnStandardOutput ? err : out;
    EXPECT_TRUE(other.empty()) << c.word << ": " << ::testing::PrintToString(other);
    ASSERT_FALSE(usage.empty()) << c.word;
    if (c.usageOnStandardOutput) {
      EXPECT_EQ(usage.front(), "usage: orlumed [<command> [arguments...]]");
    } else {
      EXPECT_EQ(usage.front(), "orlumed: unknown command \"" + c.word + "\"");
      ASSERT_GE(usage.size(), 2u);
      EXPECT_EQ(usage[1], "usage: orlumed [<command> [arguments...]]");
    }
    std::set<std::string> listed;
    for (const std::string& line : usage) {
      std::istringstream words(line);
      for (std::string word; words >> word;) listed.insert(word);
    }
    for (const Subcommand& command : productSubcommands()) {
      EXPECT_TRUE(listed.contains(std::string(command.word))) << c.word << ": " << command.word;
    }
  }
  // Nothing was made on the user's behalf: no database, no log.
  EXPECT_FALSE(fs::exists(home / "data" / "cc.zunt.orlume" / "orlume.sqlite"));
  EXPECT_FALSE(fs::exists(home / "state" / "cc.zunt.orlume" / "orlume-daemon.log"));
}

// "version" and "--version" were unknown commands: both now print the daemon's own version line
// and exit, never starting a daemon, and the help names the option.
TEST(OrlumedProgram, VersionAndTheVersionOptionPrintTheDaemonsVersionLine) {
  testing::TemporaryDirectory home;
  auto environment = testing::ChildProcess::currentEnvironment();
  environment["HOME"] = home.path().string();
  environment["XDG_STATE_HOME"] = (home / "state").string();
  environment["XDG_DATA_HOME"] = (home / "data").string();
  environment.erase("DISPLAY");
  environment.erase("DBUS_SESSION_BUS_ADDRESS");
  const fs::path program = fs::path(testing::ChildProcess::currentExecutable()).parent_path() / "orlumed";
  for (const std::string word : {"version", "--version"}) {
    testing::ChildProcess child({.arguments = {"/bin/sh", "-c", "timeout 20 \"$0\" \"$1\" 2>&1; echo \"status $?\"",
                                               program.string(), word},
                                 .environment = environment,
                                 .pipeStandardOutput = true});
    std::vector<std::string> lines;
    while (auto line = child.readLine(std::chrono::seconds(20))) lines.push_back(*line);
    child.wait();
    ASSERT_EQ(lines.size(), 2u) << word << ": " << ::testing::PrintToString(lines);
    EXPECT_TRUE(std::regex_match(lines[0], std::regex("orlumed [0-9]+\\.[0-9]+\\.[0-9]+ on .+"))) << lines[0];
    EXPECT_EQ(lines[1], "status 0") << word;
  }
  const std::string usage = entryUsage(productSubcommands());
  EXPECT_NE(usage.find("\nversion, --version: "), std::string::npos) << usage;
  EXPECT_FALSE(fs::exists(home / "state" / "cc.zunt.orlume" / "orlume-daemon.log"));
}

// The claim sits beside the database, so it binds daemons whatever their state folders: with
// the lock held on the same data, a bare start refuses to be a second daemon, also when its
// state folder (and so its log) is another one.
TEST(OrlumedProgram, ASecondDaemonOnTheSameDataRefusesWhateverItsStateFolder) {
  testing::TemporaryDirectory home;
  auto environment = testing::ChildProcess::currentEnvironment();
  environment["HOME"] = home.path().string();
  environment["XDG_STATE_HOME"] = (home / "other-state").string();
  environment["XDG_DATA_HOME"] = (home / "data").string();
  const auto held = DaemonInstanceLock::acquire(home / "data" / "cc.zunt.orlume" / "orlumed.lock");
  ASSERT_TRUE(held.has_value());

  const fs::path program = fs::path(testing::ChildProcess::currentExecutable()).parent_path() / "orlumed";
  testing::ChildProcess second({.arguments = {"/bin/sh", "-c", "\"$0\" 2>&1", program.string()},
                                .environment = environment,
                                .pipeStandardOutput = true});
  const auto refusal = second.readLine(std::chrono::seconds(20));
  ASSERT_TRUE(refusal.has_value());
  EXPECT_NE(refusal->find("another orlumed is already running"), std::string::npos) << *refusal;
  EXPECT_EQ(second.wait(), exitFailure);
}

// What the program says is said in this system's own words: no other system's facilities, no
// references to internal design notes. The log's "(#NN)" markers stay; they are not listed here.
TEST(OrlumedProgram, ItsTextsUseThisSystemsOwnWords) {
  const fs::path program = fs::path(testing::ChildProcess::currentExecutable()).parent_path() / "orlumed";
  std::ifstream in(program, std::ios::binary);
  const std::string bytes{std::istreambuf_iterator<char>(in), {}};
  ASSERT_GT(bytes.size(), 0u);
  // Type names are no text the program says: the key source of the language model keeps its
  // name in the binary's type information.
  const std::vector<std::string> typeNames{"KeychainAPIKeySource"};
  const auto saysWord = [&](const std::string& word) {
    for (size_t at = bytes.find(word); at != std::string::npos; at = bytes.find(word, at + 1)) {
      const bool inTypeName = std::any_of(typeNames.begin(), typeNames.end(), [&](const std::string& name) {
        return bytes.compare(at, name.size(), name) == 0;
      });
      if (!inTypeName) return true;
    }
    return false;
  };
  for (const std::string word : {"Dock tile", "NLContextualEmbedding", "(ADR-", "ADR-0", "Phase 1", "Phase 2",
                                 "STACK target", "macOS", "System Settings", "afplay", "Keychain",
                                 "launchd", "YouTube"}) {
    EXPECT_FALSE(saysWord(word)) << word;
  }
}

}  // namespace
}  // namespace orlume::daemon
