// The tray app ended from outside (SIGTERM from `kill` or a session manager at logout, SIGHUP
// when its session goes away) goes the way of its Quit item and exits normally, rather than
// dying with the decrypted copies its players hold; and at start it clears the copies an
// earlier app left in its own folder, never the daemon's. Drawn offscreen, without a runtime
// folder, so the copies live in the system's temporary folder.
#include <signal.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "Support/ChildProcess.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "Support/WaitForCondition.hpp"

namespace orlume {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::waitForCondition;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeHourOld(const fs::path& file) {
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "plaintext";
  const time_t hourAgo = std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() - 1h);
  const struct timespec times[2] = {{hourAgo, 0}, {hourAgo, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0) << file;
}

TEST(AppTerminationIntegrationTest, SigtermAndSighupQuitLikeTheQuitItem) {
  for (const int number : {SIGTERM, SIGHUP}) {
    const std::string name = number == SIGTERM ? "SIGTERM" : "SIGHUP";
    SCOPED_TRACE(name);
    testing::TemporaryDirectory folder;
    const fs::path home = folder / "home";
    const fs::path temporary = folder / "tmp";
    fs::create_directories(home);
    fs::create_directories(temporary);
    ChildProcess::Environment environment = ChildProcess::currentEnvironment();
    environment["HOME"] = home.string();
    environment["XDG_DATA_HOME"] = (home / "data").string();
    environment["XDG_CONFIG_HOME"] = (home / "config").string();
    environment["XDG_STATE_HOME"] = (home / "state").string();
    environment["TMPDIR"] = temporary.string();
    environment["QT_QPA_PLATFORM"] = "offscreen";
    environment.erase("XDG_RUNTIME_DIR");
    environment.erase("DBUS_SESSION_BUS_ADDRESS");
    environment.erase("DISPLAY");

    const fs::path vaultFolder = temporary / ("orlume-" + std::to_string(::geteuid()));
    const fs::path leftover = vaultFolder / "app" / "orlume-dec-LEFTOVER.m4a";
    const fs::path daemonCopy = vaultFolder / "orlume-dec-DAEMON.caf";
    writeHourOld(leftover);
    writeHourOld(daemonCopy);
    fs::permissions(vaultFolder, fs::perms::owner_all, fs::perm_options::replace);
    fs::permissions(vaultFolder / "app", fs::perms::owner_all, fs::perm_options::replace);

    const fs::path log = folder / "app.log";
    ChildProcess app({.arguments = {(fs::path(ChildProcess::currentExecutable()).parent_path() / "orlume").string()},
                      .environment = environment,
                      .standardErrorFile = log.string()});
    // The sweep runs once the signals are watched: its work done, the app is ready for them.
    ASSERT_TRUE(waitForCondition([&] { return !fs::exists(leftover); }, 20s)) << readFile(log);
    EXPECT_TRUE(fs::exists(daemonCopy));

    ASSERT_EQ(::kill(app.pid(), number), 0);
    EXPECT_EQ(app.wait(), 0) << readFile(log);
    EXPECT_NE(readFile(log).find("Orlume: " + name + " received \u2014 quitting"), std::string::npos) << readFile(log);
  }
}

// What the app's clean-up after its event loop does is seen from outside in the flag that tells
// the daemon about its windows: the setup window it opens at launch says "shown", and only the
// way of the Quit item (its windows hidden before the process ends) leaves it saying "hidden".
// A signal that ended the process any other way would leave it "shown" (and the players'
// decrypted copies behind).
TEST(AppTerminationIntegrationTest, SigtermAndSighupRunTheAppsCleanUp) {
  for (const int number : {SIGTERM, SIGHUP}) {
    const std::string name = number == SIGTERM ? "SIGTERM" : "SIGHUP";
    SCOPED_TRACE(name);
    testing::TemporaryDirectory folder;
    const fs::path home = folder / "home";
    const fs::path runtime = folder / "run";
    fs::create_directories(home);
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    ChildProcess::Environment environment = ChildProcess::currentEnvironment();
    environment["HOME"] = home.string();
    environment["XDG_DATA_HOME"] = (home / "data").string();
    environment["XDG_CONFIG_HOME"] = (home / "config").string();
    environment["XDG_STATE_HOME"] = (home / "state").string();
    environment["XDG_RUNTIME_DIR"] = runtime.string();
    environment["TMPDIR"] = (folder / "tmp").string();
    environment["QT_QPA_PLATFORM"] = "offscreen";
    environment.erase("DBUS_SESSION_BUS_ADDRESS");
    environment.erase("DISPLAY");
    environment.erase("WAYLAND_DISPLAY");
    fs::create_directories(folder / "tmp");

    const fs::path log = folder / "app.log";
    ChildProcess app({.arguments = {(fs::path(ChildProcess::currentExecutable()).parent_path() / "orlume").string()},
                      .environment = environment,
                      .standardErrorFile = log.string()});
    // The flag, wherever in the runtime folder the app keeps it.
    const auto flag = [&]() -> std::string {
      std::error_code error;
      for (fs::recursive_directory_iterator it(runtime, error), end; !error && it != end; it.increment(error)) {
        if (it->path().filename() == "own-windows") return readFile(it->path());
      }
      return "";
    };
    ASSERT_TRUE(waitForCondition([&] { return flag().starts_with("shown"); }, 20s)) << flag() << "\n" << readFile(log);

    ASSERT_EQ(::kill(app.pid(), number), 0);
    EXPECT_EQ(app.wait(), 0) << readFile(log);
    EXPECT_TRUE(flag().starts_with("hidden")) << "the app ended without its clean-up: " << flag() << "\n" << readFile(log);
  }
}

}  // namespace
}  // namespace orlume
