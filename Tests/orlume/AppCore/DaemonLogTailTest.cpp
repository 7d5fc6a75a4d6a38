#include "orlume/AppCore/DaemonLogTail.hpp"

#include <gtest/gtest.h>

#include <fstream>

#include "Support/TemporaryDirectory.hpp"

namespace orlume::testing {
namespace {

using app::DaemonLogTail;

class DaemonLogTailTest : public ::testing::Test {
 protected:
  std::filesystem::path write(const std::string& text) {
    const auto path = folder.path() / "orlume-daemon.log";
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  TemporaryDirectory folder;
};

TEST_F(DaemonLogTailTest, GivesTheLastNonBlankLinesOldestFirst) {
  const auto log = write("one\ntwo\n\n  \nthree\r\nfour\n\n");
  EXPECT_EQ(DaemonLogTail::read(log), (std::vector<std::string>{"two", "three", "four"}));
  EXPECT_EQ(DaemonLogTail::read(log, 1), (std::vector<std::string>{"four"}));
}

TEST_F(DaemonLogTailTest, CleansControlCharactersAndCutsLongLinesOnACharacterBoundary) {
  const std::string longLine = "\u00E9" + std::string(DaemonLogTail::maxLineBytes, 'x');
  const auto log = write("bell\a here\x1b[31m red\tok\n" + longLine + "\n");
  const auto lines = DaemonLogTail::read(log);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "bell here[31m red\tok");
  EXPECT_EQ(lines[1], longLine.substr(0, DaemonLogTail::maxLineBytes) + "\u2026");
}

TEST_F(DaemonLogTailTest, ReadsOnlyTheEndOfALargeLogAndDropsTheCutFirstLine) {
  std::string text;
  for (int i = 0; i < 5000; ++i) text += "line " + std::to_string(i) + "\n";
  const auto lines = DaemonLogTail::read(write(text), 100000);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "line 4999");
  EXPECT_LT(lines.size(), 5000u);
  EXPECT_EQ(lines.front().rfind("line ", 0), 0u) << "no half line at the window's start";
}

TEST_F(DaemonLogTailTest, AMissingOrEmptyLogGivesNothing) {
  EXPECT_TRUE(DaemonLogTail::read(folder.path() / "absent.log").empty());
  EXPECT_TRUE(DaemonLogTail::read(write("")).empty());
  EXPECT_TRUE(DaemonLogTail::read(folder.path()).empty()) << "a folder is no log";
}

}  // namespace
}  // namespace orlume::testing
