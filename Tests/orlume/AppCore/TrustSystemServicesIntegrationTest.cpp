// The status model's outside world on a real desktop: monitors counted on an X server the test
// starts, the pause and drain flags as files in a private data folder, and a reader that
// refuses a database that is not there.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>

#include <cstdlib>
#include <filesystem>
#include <map>

#include "OrlumeCore/Control/ControlChannel.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "Support/XvfbServer.hpp"
#include "orlume/AppCore/TrustSystemServices.hpp"

namespace orlume::testing {
namespace {

namespace fs = std::filesystem;

TEST(TrustSystemServicesIntegrationTest, CountsMonitorsAndKeepsTheFlagsAsFiles) {
  XvfbServer x;
  const char* before = std::getenv("DISPLAY");
  const std::string saved = before ? before : "";
  ::setenv("DISPLAY", x.display().c_str(), 1);

  TemporaryDirectory folder;
  const std::map<std::string, std::string> env{{"HOME", folder.path().string()},
                                               {"XDG_DATA_HOME", (folder / "data").string()}};
  const XdgDirectories directories([env](std::string_view name) -> std::optional<std::string> {
    const auto found = env.find(std::string(name));
    return found == env.end() ? std::nullopt : std::optional<std::string>(found->second);
  });
  const app::TrustServices services = app::systemTrustServices({}, {}, directories);

  EXPECT_EQ(services.activeDisplays(), 1);
  EXPECT_FALSE(services.isPaused());
  services.setPaused(true);
  EXPECT_TRUE(services.isPaused());
  EXPECT_TRUE(fs::exists(ControlChannel::pauseFlagURL(directories)));
  services.setDraining(true);
  services.setDraining(false);
  EXPECT_FALSE(services.isDraining());
  EXPECT_FALSE(services.readReadiness().has_value());
  EXPECT_ANY_THROW(services.openReader()) << "no database yet";

  ::setenv("DISPLAY", ":not-a-display", 1);
  EXPECT_EQ(services.activeDisplays(), 0) << "no X server: nothing counted, nothing thrown";
  if (before) ::setenv("DISPLAY", saved.c_str(), 1);
  else ::unsetenv("DISPLAY");
}

// The daemon's process as the status model tells it apart: running while it runs; once it has
// exited it runs nothing, also while its parent has not yet reaped it, and after.
TEST(TrustSystemServicesIntegrationTest, AnExitedDaemonIsNotRunningEvenBeforeItIsReaped) {
  const app::TrustServices services = app::systemTrustServices({}, {});
  ASSERT_TRUE(services.processAlive);
  EXPECT_TRUE(services.processAlive(static_cast<int32_t>(::getpid())));
  EXPECT_FALSE(services.processAlive(0));
  EXPECT_FALSE(services.processAlive(-1));

  const pid_t daemon = ::fork();
  ASSERT_GE(daemon, 0);
  if (daemon == 0) {
    ::pause();
    ::_exit(0);
  }
  EXPECT_TRUE(services.processAlive(daemon));
  ::kill(daemon, SIGTERM);
  // Waits for the exit without reaping: the process stays behind as a zombie.
  siginfo_t info{};
  ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(daemon), &info, WEXITED | WNOWAIT), 0);
  EXPECT_FALSE(services.processAlive(daemon)) << "an exited, unreaped process";
  ASSERT_EQ(::waitpid(daemon, nullptr, 0), daemon);
  EXPECT_FALSE(services.processAlive(daemon)) << "a reaped process";
}

}  // namespace
}  // namespace orlume::testing
