// The program itself, started under the loose file-creation mask a desktop session usually has
// (022): whatever its commands create, SQLite's journals included, is the user's alone, folders
// 0700 and files 0600.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "Support/ChildProcess.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume {
namespace {

namespace fs = std::filesystem;
using testing::ChildProcess;

fs::perms modeOf(const fs::path& path) { return fs::symlink_status(path).permissions() & fs::perms::all; }

TEST(FileModes, EverythingTheCommandsCreateIsTheUsersAlone) {
  testing::TemporaryDirectory home;
  ChildProcess::Environment environment = ChildProcess::currentEnvironment();
  environment["HOME"] = home.path().string();
  environment["XDG_DATA_HOME"] = (home / "data").string();
  environment["XDG_STATE_HOME"] = (home / "state").string();
  environment["XDG_CONFIG_HOME"] = (home / "config").string();
  environment["TMPDIR"] = home.path().string();
  environment.erase("DBUS_SESSION_BUS_ADDRESS");
  const fs::path program = fs::path(ChildProcess::currentExecutable()).parent_path() / "orlumed";

  struct Case {
    std::vector<std::string> words;
    std::vector<fs::path> files;    // each must exist, 0600
    std::vector<fs::path> folders;  // each must exist, 0700
  };
  const fs::path written = home / "written.sqlite";
  const fs::path queue = home / "queue.sqlite";
  const Case cases[] = {
      {{"store-write", written.string(), "2", "0"}, {written}, {}},
      {{"queue-demo", queue.string()}, {queue}, {}},
      // Without a path the default place is made (and found empty): the folders are private.
      {{"video-stats"}, {}, {home / "data", home / "data" / "cc.zunt.orlume"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> arguments = {"/bin/sh", "-c", "umask 022; exec \"$0\" \"$@\" >/dev/null 2>&1",
                                          program.string()};
    arguments.insert(arguments.end(), c.words.begin(), c.words.end());
    ChildProcess child({.arguments = arguments, .environment = environment});
    child.wait();
    for (const fs::path& file : c.files) {
      ASSERT_TRUE(fs::is_regular_file(file)) << file;
      EXPECT_EQ(modeOf(file), fs::perms::owner_read | fs::perms::owner_write) << file;
    }
    for (const fs::path& folder : c.folders) {
      ASSERT_TRUE(fs::is_directory(folder)) << folder;
      EXPECT_EQ(modeOf(folder), fs::perms::owner_all) << folder;
    }
  }
  // And whatever else appeared in the home: journals, scratch folders.
  for (const auto& entry : fs::recursive_directory_iterator(home.path())) {
    const fs::perms expected = entry.is_directory() ? fs::perms::owner_all
                                                    : fs::perms::owner_read | fs::perms::owner_write;
    EXPECT_EQ(modeOf(entry.path()), expected) << entry.path();
  }
}

}  // namespace
}  // namespace orlume
