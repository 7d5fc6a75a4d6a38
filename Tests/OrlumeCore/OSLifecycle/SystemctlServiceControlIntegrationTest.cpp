// The service-manager seam against real child processes, and the daemon lifecycle against the
// real systemctl on a machine where no user manager can be reached.
#include "OrlumeCore/OSLifecycle/Linux/SystemctlServiceControl.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <optional>

#include "OrlumeCore/OSLifecycle/DaemonLifecycle.hpp"
#include "Support/ServerProcess.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume {
namespace {

SystemctlServiceControl tool(std::string program, std::vector<std::string> leading = {}, int timeoutMs = 10'000) {
  SystemctlServiceControl::Options options;
  options.program = std::move(program);
  options.leadingArguments = std::move(leading);
  options.timeoutMs = timeoutMs;
  return SystemctlServiceControl(options);
}

TEST(SystemctlServiceControlIntegration, CollectsOutputAndExitStatus) {
  const auto printed = tool("printf").run({"%s|%s\n", "two words", "$HOME;`id`"});
  EXPECT_TRUE(printed.succeeded());
  EXPECT_EQ(printed.standardOutput, "two words|$HOME;`id`\n");  // arguments reach it untouched

  const auto failed = tool("sh", {"-c"}).run({"echo partial; echo 'Unit not loaded.' >&2; exit 5"});
  EXPECT_TRUE(failed.started);
  EXPECT_FALSE(failed.succeeded());
  EXPECT_EQ(failed.exitStatus, 5);
  EXPECT_EQ(failed.standardOutput, "partial\n");
  EXPECT_EQ(failed.failureDescription(), "exit status 5: Unit not loaded.");
}

TEST(SystemctlServiceControlIntegration, AMissingToolIsNotStarted) {
  const auto result = tool("/nonexistent/systemctl").run({"show"});
  EXPECT_FALSE(result.started);
  EXPECT_FALSE(result.succeeded());
}

// Whether a process still runs (a zombie waiting for its parent no longer does).
bool running(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return false;
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] != 'Z';
}

TEST(SystemctlServiceControlIntegration, AHungToolIsKilledWithWhatItStarted) {
  testing::TemporaryDirectory folder;
  const auto pidFile = folder / "grandchild";
  const auto result =
      tool("sh", {"-c"}, 300).run({"sleep 30 & echo $! > '" + pidFile.string() + "'; sleep 30"});
  EXPECT_TRUE(result.timedOut);
  EXPECT_FALSE(result.succeeded());
  pid_t grandchild = 0;
  std::ifstream(pidFile) >> grandchild;
  ASSERT_GT(grandchild, 0);
  EXPECT_TRUE(testing::waitFor([&] { return !running(grandchild); }, std::chrono::seconds(5)));
}

// Points this process (and so systemctl) at a bus and runtime folder where nothing listens.
class NoUserManager {
 public:
  explicit NoUserManager(const std::filesystem::path& folder) {
    for (const char* name : {"DBUS_SESSION_BUS_ADDRESS", "XDG_RUNTIME_DIR"}) {
      const char* value = std::getenv(name);
      saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
    }
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (folder / "no-bus").string()).c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
  }
  ~NoUserManager() {
    for (const auto& [name, value] : saved_) {
      if (value) ::setenv(name.c_str(), value->c_str(), 1);
      else ::unsetenv(name.c_str());
    }
  }

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(SystemctlServiceControlIntegration, WithoutAUserManagerTheStatusIsUnknown) {
  testing::TemporaryDirectory folder;
  NoUserManager none(folder.path());
  const std::string config = (folder / "config").string();
  DaemonLifecycle lifecycle({makeSystemServiceControl(),
                             XdgDirectories([config](std::string_view name) -> std::optional<std::string> {
                               if (name == "XDG_CONFIG_HOME") return config;
                               return std::nullopt;
                             }),
                             "/opt/orlume/bin/orlumed", "/opt/orlume/bin/orlume", nullptr});
  EXPECT_EQ(lifecycle.status(), DaemonLifecycle::Status::unknown);
  EXPECT_FALSE(lifecycle.kickstart());
  EXPECT_THROW(lifecycle.registerAgent(), DaemonLifecycleError);
}

}  // namespace
}  // namespace orlume
