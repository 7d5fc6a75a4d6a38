#include "orlumed/CommandLine.hpp"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <iterator>
#include <functional>

#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "OrlumeCore/Storage/StoreError.hpp"
#include "Support/CommandHarness.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume::daemon {
namespace {

namespace fs = std::filesystem;
using testing::CommandHarness;

TEST(MegabyteOption, ParsesOnlyTheFirstOccurrenceOfAWellFormedNumber) {
  struct Case {
    CommandArguments arguments;
    std::optional<int64_t> bytes;
  };
  const Case cases[] = {
      {{}, std::nullopt},
      {{"--video-mb"}, std::nullopt},
      {{"--video-mb", "abc"}, std::nullopt},
      {{"--video-mb", "+7"}, 7'000'000},
      {{"--video-mb", "-3"}, -3'000'000},
      {{"--video-mb", "2", "--video-mb", "5"}, 2'000'000},
      {{"--video-mb", "x", "--video-mb", "5"}, std::nullopt},
      {{"--audio-mb", "5", "db.sqlite"}, std::nullopt},
      {{"db.sqlite", "--video-mb", "12"}, 12'000'000},
      {{"--video-mb", ""}, std::nullopt},
      {{"--video-mb", "1.5"}, std::nullopt},
      {{"--video-mb", " 4"}, std::nullopt},
      {{"--video-mb", "+-4"}, std::nullopt},
      {{"--video-mb", "9223372036854"}, 9'223'372'036'854'000'000},
      {{"--video-mb", "9223372036855"}, std::nullopt},  // bytes would not fit 64 bits
      {{"--video-mb", "-9223372036855"}, std::nullopt},
      {{"--VIDEO-MB", "4"}, std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(mbFlag(c.arguments, "--video-mb"), c.bytes) << ::testing::PrintToString(c.arguments);
  }
}

TEST(SignedDecimal, TakesAnOptionalSignAndDigitsOnly) {
  struct Case {
    std::string_view text;
    std::optional<int64_t> value;
  };
  const Case cases[] = {
      {"0", 0},           {"42", 42},         {"+7", 7},          {"-5", -5},           {"007", 7},
      {"", std::nullopt}, {"+", std::nullopt}, {"-", std::nullopt}, {"+-1", std::nullopt}, {"ten", std::nullopt},
      {"1.5", std::nullopt}, {" 1", std::nullopt}, {"1 ", std::nullopt}, {"0x10", std::nullopt},
      {"9223372036854775807", std::numeric_limits<int64_t>::max()},
      {"-9223372036854775808", std::numeric_limits<int64_t>::min()},
      {"9223372036854775808", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parseSignedDecimal(c.text), c.value) << c.text;
}

TEST(ModelFolder, LiesBesideTheNamedOrDefaultDatabase) {
  CommandHarness harness;
  std::ostringstream out, err;
  const XdgDirectories directories = harness.makeContext(out, err).directories();
  EXPECT_EQ(resolveModelDir({"/tmp/a/db.sqlite"}, directories), fs::path("/tmp/a/models"));
  EXPECT_EQ(resolveModelDir({"--anything", "x"}, directories), fs::path("models"));
  EXPECT_EQ(resolveModelDir({}, directories), harness.defaultDatabase().parent_path() / "models");
  EXPECT_FALSE(fs::exists(harness.defaultDatabase().parent_path() / "models"));
}

TEST(ModelFolder, FailsWithoutAnyHomeToPlaceTheDefaultDatabase) {
  const XdgDirectories nowhere([](std::string_view) { return std::optional<std::string>(); });
  EXPECT_THROW(resolveModelDir({}, nowhere), XdgDirectories::Error);
}

// What a call writes to this process's standard output and error, read back from a file that
// stands in for both while it runs.
std::string printedBy(const std::function<void()>& call) {
  testing::TemporaryDirectory dir;
  const fs::path captured = dir / "captured";
  std::fflush(stdout);
  std::fflush(stderr);
  const int file = ::open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  EXPECT_GE(file, 0);
  const int savedOut = ::dup(STDOUT_FILENO), savedErr = ::dup(STDERR_FILENO);
  ::dup2(file, STDOUT_FILENO);
  ::dup2(file, STDERR_FILENO);
  call();
  std::fflush(stdout);
  std::fflush(stderr);
  ::dup2(savedOut, STDOUT_FILENO);
  ::dup2(savedErr, STDERR_FILENO);
  ::close(savedOut);
  ::close(savedErr);
  ::close(file);
  std::ifstream in(captured);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// Whether this process has a child that has ended and was never reaped, or one still running.
bool hasChildLeft() {
  siginfo_t info{};
  return ::waitid(P_ALL, 0, &info, WEXITED | WNOHANG | WNOWAIT) == 0;
}

TEST(SpokenCue, AMissingSpeechProgramIsSilence) {
  ASSERT_FALSE(hasChildLeft()) << "a child of an earlier test is still about";
  // Not found: no complaint on either stream, no exception, and no child left behind.
  std::string printed;
  EXPECT_NO_THROW(printed = printedBy([] { speakCue("hello", "orlume-no-such-speech-program"); }));
  EXPECT_EQ(printed, "");
  EXPECT_FALSE(hasChildLeft()) << "a failed start left a process";
  // A path that is not a program (a folder) fails the same way.
  testing::TemporaryDirectory dir;
  EXPECT_NO_THROW(printed = printedBy([&] { speakCue("hello", dir.path().string()); }));
  EXPECT_EQ(printed, "");
  EXPECT_FALSE(hasChildLeft());
  // A program that runs and fails is silence too, and has been reaped when the cue returns.
  EXPECT_NO_THROW(printed = printedBy([] { speakCue("hello", "false"); }));
  EXPECT_EQ(printed, "");
  EXPECT_FALSE(hasChildLeft()) << "the cue returned before its program ended, or never reaped it";
}

TEST(SpokenCue, TheSpeechProgramsOwnOutputStaysOffTheCommandsStreams) {
  testing::TemporaryDirectory dir;
  const fs::path script = dir / "speak.sh";
  const fs::path marker = dir / "spoken";
  { std::ofstream(script) << "echo complaint\necho complaint >&2\ntouch '" << marker.string() << "'\n"; }
  const std::string printed = printedBy([&] { speakCue(script.string(), "sh"); });
  EXPECT_TRUE(fs::exists(marker));  // it ran, and had ended when the cue returned
  EXPECT_EQ(printed, "");
}

TEST(ScratchDatabase, LivesInAPrivateFolderThatIsRemovedAfterwards) {
  CommandHarness harness;
  std::ostringstream out, err;
  const CommandContext context = harness.makeContext(out, err);
  fs::path folder;
  {
    ScratchDatabase first({}, "queuedemo", context);
    ScratchDatabase second({}, "queuedemo", context);
    ASSERT_TRUE(first.isScratch());
    EXPECT_EQ(first.url().filename(), "orlume-queuedemo-4242.sqlite");
    EXPECT_NE(first.url(), second.url());  // two runs never share a scratch file
    folder = first.url().parent_path();
    EXPECT_EQ(folder.parent_path(), harness.temporaryFolder());
    struct stat info {};
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
    const auto pool = first.openWriter();
    EXPECT_EQ(pool->read([](DatabaseConnection& db) { return db.scalar<int64_t>("SELECT count(*) FROM moment"); }), 0);
    EXPECT_TRUE(fs::exists(first.url()));
    EXPECT_FALSE(OrlumeStore::isEncryptedFile(first.url()));
  }
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(fs::is_empty(harness.temporaryFolder()));
}

TEST(ScratchDatabase, AGivenPathIsUsedAndKept) {
  CommandHarness harness;
  std::ostringstream out, err;
  const fs::path given = harness.home() / "mine.sqlite";
  {
    ScratchDatabase database({given.string(), "ignored"}, "ctx", harness.makeContext(out, err));
    EXPECT_FALSE(database.isScratch());
    EXPECT_EQ(database.url(), given);
    database.openWriter();
  }
  EXPECT_TRUE(fs::exists(given));
  EXPECT_TRUE(fs::is_empty(harness.temporaryFolder()));
}

TEST(ScratchDatabase, AnOptionIsRefusedRatherThanTakenForAFileName) {
  CommandHarness harness;
  std::ostringstream out, err;
  const fs::path here = fs::current_path();
  fs::current_path(harness.home());
  for (const std::string given : {"--help", "-h", "--db=x"}) {
    try {
      ScratchDatabase database({given}, "ocr", harness.makeContext(out, err));
      ADD_FAILURE() << given << " was taken for a path";
    } catch (const std::invalid_argument& error) {
      EXPECT_EQ(std::string(error.what()), "unknown option " + given +
                                               " (a path was expected here; write ./" + given + " for a file of that name)");
    }
    EXPECT_FALSE(fs::exists(harness.home() / given));
  }
  ScratchDatabase dashed({"./-h"}, "ocr", harness.makeContext(out, err));  // a file that starts with a dash
  dashed.openWriter();
  EXPECT_TRUE(fs::exists(harness.home() / "-h"));
  fs::current_path(here);
}

TEST(UserDatabase, IsCreatedEncryptedAndReopensWithTheSameKey) {
  CommandHarness harness;
  std::ostringstream out, err;
  const CommandContext context = harness.makeContext(out, err);
  const fs::path url = userDatabaseURL(std::nullopt, context);
  EXPECT_EQ(url, harness.defaultDatabase());
  openUserDatabaseWriter(url, context);
  EXPECT_TRUE(OrlumeStore::isEncryptedFile(url));
  EXPECT_EQ(openUserDatabaseReader(url, context)->read([](DatabaseConnection& db) {
    return db.scalar<int64_t>("SELECT count(*) FROM moment").value_or(-1);
  }), 0);
  EXPECT_EQ(userDatabaseURL(std::string("rel/db.sqlite"), context), fs::path("rel/db.sqlite"));
}

TEST(UserDatabase, AnEncryptedDatabaseWithoutItsKeyIsAnErrorNotANewKey) {
  CommandHarness creator;
  std::ostringstream out, err;
  const fs::path url = creator.home() / "orlume.sqlite";
  openUserDatabaseWriter(url, creator.makeContext(out, err));

  CommandHarness stranger;  // a machine whose key store has no key
  const CommandContext context = stranger.makeContext(out, err);
  EXPECT_THROW(openUserDatabaseWriter(url, context), StoreError);
  EXPECT_THROW(openUserDatabaseReader(url, context), StoreError);
  EXPECT_EQ(stranger.keyStore->calls, 0);  // nothing created
}

TEST(UserDatabase, APlaintextDatabaseOpensWithoutAskingForAKey) {
  CommandHarness harness;
  std::ostringstream out, err;
  const fs::path url = harness.home() / "plain.sqlite";
  OrlumeStore::openWriter(url, std::nullopt);
  const CommandContext context = harness.makeContext(out, err);
  openUserDatabaseWriter(url, context);
  openUserDatabaseReader(url, context);
  EXPECT_FALSE(OrlumeStore::isEncryptedFile(url));
  EXPECT_EQ(harness.keyStore->calls + harness.keyStore->loadCalls, 0);
}

TEST(UserDatabase, TheDaemonHoldsOnlyTheDefaultDatabaseAndOnlyWhileRunning) {
  CommandHarness harness;
  std::ostringstream out, err;
  const CommandContext context = harness.makeContext(out, err);
  const fs::path defaultURL = userDatabaseURL(std::nullopt, context);
  EXPECT_FALSE(daemonHoldsDatabase(defaultURL, context));
  harness.daemonRunning = true;
  EXPECT_TRUE(daemonHoldsDatabase(defaultURL, context));
  EXPECT_TRUE(daemonHoldsDatabase(defaultURL.parent_path() / "." / "orlume.sqlite", context));
  EXPECT_FALSE(daemonHoldsDatabase(harness.home() / "other.sqlite", context));
}

}  // namespace
}  // namespace orlume::daemon
