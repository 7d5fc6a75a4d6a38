#include "orlume/AppCore/InstanceLock.hpp"

#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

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

// Runs `body` in a child process with mounts of its own, where a folder can be made truly
// read-only (for root too). The child's answer: empty when all held, else what failed; nothing
// when no mount namespace can be had here.
std::optional<std::string> inPrivateMounts(const std::function<std::string()>& body) {
  int answer[2];
  if (::pipe(answer) != 0) return "no pipe";
  const pid_t child = ::fork();
  if (child == 0) {
    ::close(answer[0]);
    std::string text;
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
      text = "\x01";
    } else {
      try {
        text = body();
      } catch (const std::exception& error) {
        text = std::string("threw: ") + error.what();
      }
    }
    (void)!::write(answer[1], text.data(), text.size());
    ::_exit(0);
  }
  ::close(answer[1]);
  std::string text;
  char buffer[512];
  ssize_t got = 0;
  while ((got = ::read(answer[0], buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(got));
  ::close(answer[0]);
  ::waitpid(child, nullptr, 0);
  if (text == "\x01") return std::nullopt;
  return text;
}

// A runtime folder on a read-only file system: the reason is the file system's, never a guess at
// privacy; a lock file an app left there before it became read-only still locks, one holder at a
// time.
TEST(InstanceLockTest, AReadOnlyRuntimeFolderSaysSoAndALockFileLeftThereStillLocks) {
  TemporaryDirectory home;
  const fs::path runtime = home.path() / "run";
  fs::create_directories(runtime);
  const auto answer = inPrivateMounts([&]() -> std::string {
    const XdgDirectories directories([&](std::string_view name) -> std::optional<std::string> {
      if (name == "HOME") return home.path().string();
      if (name == "XDG_RUNTIME_DIR") return runtime.string();
      return std::nullopt;
    });
    if (::mount("tmpfs", runtime.c_str(), "tmpfs", MS_RDONLY, "mode=0700") != 0) return "cannot mount";
    std::string why;
    if (InstanceLock::runtimeFolder(directories, &why)) return "a read-only folder was taken for usable";
    if (why.find("Read-only file system") == std::string::npos || why.find("private") != std::string::npos) {
      return "the reason: " + why;
    }
    // The folder with its lock file, then made read-only.
    if (::mount(nullptr, runtime.c_str(), nullptr, MS_REMOUNT, "mode=0700") != 0) return "cannot remount rw";
    fs::create_directory(runtime / "orlume");
    fs::permissions(runtime / "orlume", fs::perms::owner_all, fs::perm_options::replace);
    { InstanceLock made = *InstanceLock::tryAcquire(runtime / "orlume" / InstanceLock::fileName); }
    if (::mount(nullptr, runtime.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) return "cannot remount ro";
    const auto folder = InstanceLock::runtimeFolder(directories, &why);
    if (!folder) return "a private read-only folder was refused: " + why;
    auto first = InstanceLock::tryAcquire(*folder / InstanceLock::fileName);
    if (!first) return "the lock file in the read-only folder did not lock";
    if (InstanceLock::tryAcquire(*folder / InstanceLock::fileName)) return "a second holder got the lock";
    return "";
  });
  if (!answer) GTEST_SKIP() << "no mount namespace of its own here";
  EXPECT_EQ(*answer, "");
}

}  // namespace
}  // namespace orlume::testing
