#include "orlumed/Subcommands.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <stdexcept>

#include "Support/ChildProcess.hpp"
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

TEST(EntryDecision, ComparesWholeWordsExactlyAndStartsTheDaemonOtherwise) {
  struct Case {
    CommandArguments arguments;
    bool daemonRunning;
    EntryDecision::Kind kind;
    std::string_view word;
  };
  using Kind = EntryDecision::Kind;
  const Case cases[] = {
      {{}, false, Kind::runDaemon, ""},
      {{}, true, Kind::runDaemon, ""},  // the second daemon refuses itself, at its lock
      {{"demo"}, false, Kind::runCommand, "demo"},
      {{"demo", "more", "words"}, true, Kind::runCommand, "demo"},
      {{"store-write", "a"}, false, Kind::runCommand, "store-write"},
      {{"help"}, false, Kind::runDaemon, ""},
      {{"Demo"}, false, Kind::runDaemon, ""},
      {{"store"}, false, Kind::runDaemon, ""},
      {{"--version"}, false, Kind::runDaemon, ""},
      {{" demo"}, false, Kind::runDaemon, ""},
      {{"help"}, true, Kind::refuseSecondDaemon, ""},
      {{"--help"}, true, Kind::refuseSecondDaemon, ""},
      {{"Demo", "x"}, true, Kind::refuseSecondDaemon, ""},
  };
  for (const Case& c : cases) {
    const EntryDecision decision = decideEntry(c.arguments, kTable, [&] { return c.daemonRunning; });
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

// The program itself: with a daemon holding the lock, a mistyped word prints the usage on
// standard error and exits 2 instead of starting a second daemon.
TEST(OrlumedProgram, AnUnknownWordWhileADaemonRunsIsAUsageError) {
  testing::TemporaryDirectory home;
  auto environment = testing::ChildProcess::currentEnvironment();
  environment["HOME"] = home.path().string();
  environment["XDG_STATE_HOME"] = (home / "state").string();
  environment["XDG_DATA_HOME"] = (home / "data").string();
  const auto held = DaemonInstanceLock::acquire(home / "state" / "cc.zunt.orlume" / "orlumed.lock");
  ASSERT_TRUE(held.has_value());

  const fs::path program = fs::path(testing::ChildProcess::currentExecutable()).parent_path() / "orlumed";
  testing::ChildProcess child({.arguments = {"/bin/sh", "-c", "\"$0\" help 2>&1", program.string()},
                               .environment = environment,
                               .pipeStandardOutput = true});
  const auto first = child.readLine(std::chrono::seconds(20));
  EXPECT_EQ(child.wait(), exitUsage);
  ASSERT_TRUE(first.has_value());
  EXPECT_EQ(*first, "usage: orlumed [<command> [arguments...]]");

  // And with no word at all, the second daemon refuses to start.
  testing::ChildProcess second({.arguments = {"/bin/sh", "-c", "\"$0\" 2>&1", program.string()},
                                .environment = environment,
                                .pipeStandardOutput = true});
  const auto refusal = second.readLine(std::chrono::seconds(20));
  ASSERT_TRUE(refusal.has_value());
  EXPECT_NE(refusal->find("another orlumed is already running"), std::string::npos) << *refusal;
  EXPECT_EQ(second.wait(), exitFailure);
}

}  // namespace
}  // namespace orlume::daemon
