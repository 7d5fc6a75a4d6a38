#include "orlume/AppCore/InstanceLock.hpp"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <map>

#include "Support/TemporaryDirectory.hpp"

namespace orlume::testing {
namespace {

namespace fs = std::filesystem;
using app::InstanceLock;

// Two launches are two processes: the second must find the lock taken while the first runs,
// and free once it has gone.
TEST(InstanceLockTest, OnlyOneHolderAtATimeAcrossProcessesAndTheLockEndsWithItsHolder) {
  TemporaryDirectory folder;
  const fs::path path = folder.path() / InstanceLock::fileName;
  const auto childCanAcquire = [&path] {
    const pid_t child = ::fork();
    if (child == 0) _exit(InstanceLock::tryAcquire(path).has_value() ? 0 : 1);
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  };

  std::optional<InstanceLock> first = InstanceLock::tryAcquire(path);
  ASSERT_TRUE(first.has_value());
  EXPECT_FALSE(InstanceLock::tryAcquire(path).has_value()) << "a second open of the file in this process";
  EXPECT_FALSE(childCanAcquire()) << "another process";

  InstanceLock moved = std::move(*first);
  first.reset();
  EXPECT_FALSE(childCanAcquire()) << "a moved lock is still held";

  { InstanceLock gone = std::move(moved); }
  EXPECT_TRUE(childCanAcquire()) << "released with its holder; the file left behind blocks nothing";
  EXPECT_TRUE(InstanceLock::tryAcquire(path).has_value());
}

TEST(InstanceLockTest, TheRuntimeFolderIsPrivateToTheUser) {
  TemporaryDirectory home;
  const fs::path runtime = home.path() / "run";
  fs::create_directories(runtime);
  std::map<std::string, std::string> variables{{"HOME", home.path().string()},
                                               {"XDG_RUNTIME_DIR", runtime.string()}};
  const XdgDirectories directories([&variables](std::string_view name) -> std::optional<std::string> {
    const auto found = variables.find(std::string(name));
    return found == variables.end() ? std::nullopt : std::optional<std::string>(found->second);
  });

  fs::create_directories(runtime / "orlume");
  fs::permissions(runtime / "orlume", fs::perms::all);
  const auto folder = InstanceLock::runtimeFolder(directories);
  ASSERT_TRUE(folder.has_value());
  EXPECT_EQ(*folder, runtime / "orlume");
  EXPECT_EQ(fs::status(*folder).permissions() & fs::perms::all, fs::perms::owner_all) << "an open folder is closed";

  variables.erase("XDG_RUNTIME_DIR");
  const auto fallback = InstanceLock::runtimeFolder(directories);
  ASSERT_TRUE(fallback.has_value());
  EXPECT_EQ(*fallback, home.path() / ".local/share/cc.zunt.orlume/tmp");

  fs::remove_all(runtime / "orlume");
  fs::create_directory_symlink(home.path(), runtime / "orlume");
  variables["XDG_RUNTIME_DIR"] = runtime.string();
  EXPECT_FALSE(InstanceLock::runtimeFolder(directories).has_value()) << "a link is not the private folder";
}

}  // namespace
}  // namespace orlume::testing
