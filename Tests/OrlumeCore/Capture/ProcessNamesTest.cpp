#include "OrlumeCore/Capture/Linux/ProcessNames.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "Support/ChildProcess.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume {
namespace {

namespace fs = std::filesystem;
using Names = std::vector<std::string>;

// A process table of the test's own: each entry as the kernel shows it, any part missing.
TEST(ProcessNamesTest, EachNameTheProcessTableGivesCountsOnceAndAMissingOneLeavesTheOthers) {
  const struct {
    const char* what;
    std::optional<std::string> comm, exe, cmdline;
    Names expected;
  } cases[] = {
      {"a program started by its own name", "keepassxc\n", "/usr/bin/keepassxc", std::string("keepassxc\0", 10),
       {"keepassxc"}},
      {"a command name cut to 15 letters, the executable whole", "gnome-passwords\n", "/usr/bin/gnome-passwordsafe",
       std::string("/usr/bin/gnome-passwordsafe\0--gapplication-service\0", 51), {"gnome-passwords", "gnome-passwordsafe"}},
      {"a copy started under another name", "notes\n", "/opt/vault/seahorse", std::string("/opt/vault/seahorse\0", 20),
       {"notes", "seahorse"}},
      {"started as a name of its own", "python3\n", "/usr/bin/python3.11", std::string("secrets\0/usr/bin/secrets\0", 25),
       {"python3", "python3.11", "secrets"}},
      {"an executable replaced since it started", "bitwarden\n", "/opt/Bitwarden/bitwarden (deleted)",
       std::string("/opt/Bitwarden/bitwarden\0", 25), {"bitwarden"}},
      {"no command name", std::nullopt, "/usr/bin/enpass", std::string("enpass\0", 7), {"enpass"}},
      {"an empty command name", "\n", "/usr/bin/qtpass", std::nullopt, {"qtpass"}},
      {"a blank command name and a blank start", " \t\n", "/usr/bin/qtpass", std::string(" \0", 2), {"qtpass"}},
      {"no executable to read", "1password\n", std::nullopt, std::nullopt, {"1password"}},
      {"an empty command line (a kernel thread)", "kworker/0:1\n", std::nullopt, std::string(), {"kworker/0:1"}},
  };
  testing::TemporaryDirectory proc;
  int pid = 100;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path process = proc / std::to_string(++pid);
    fs::create_directories(process);
    if (c.comm) std::ofstream(process / "comm") << *c.comm;
    if (c.exe) fs::create_symlink(*c.exe, process / "exe");
    if (c.cmdline) std::ofstream(process / "cmdline", std::ios::binary) << *c.cmdline;
    EXPECT_EQ(processNames(proc.path(), pid), c.expected);
  }
  EXPECT_EQ(processNames(proc.path(), 99), Names{}) << "a process that is gone";
  EXPECT_EQ(processNames(proc.path(), 0), Names{});
  EXPECT_EQ(processNames(proc.path(), -101), Names{});
}

// Real processes: a program copied under a password manager's name, its command name cut by
// the kernel (15 letters kept, 16 cut) and its executable whole, and one started under a name
// of its own (exec -a) whose file is another.
TEST(ProcessNamesTest, ARealProcessIsKnownByItsCommandItsFileAndWhatItWasStartedAs) {
  testing::TemporaryDirectory folder;
  const auto copyOfShell = [&](const std::string& name) {
    const fs::path copy = folder / name;
    fs::copy_file("/bin/dash", copy);
    fs::permissions(copy, fs::perms::owner_all);
    return copy.string();
  };
  const struct {
    std::vector<std::string> arguments;
    Names expected;
  } cases[] = {
      {{copyOfShell("kwalletmanager5")}, {"kwalletmanager5"}},
      {{copyOfShell("kwalletmanager55")}, {"kwalletmanager5", "kwalletmanager55"}},
      {{copyOfShell("gnome-passwordsafe")}, {"gnome-passwords", "gnome-passwordsafe"}},
      {{"bash", "-c", "exec -a keepassxc /bin/dash \"$0\" \"$1\""}, {"dash", "keepassxc"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.arguments.front());
    std::vector<std::string> arguments = c.arguments;
    // The shell says when it runs as itself, then waits for its input to close.
    for (const char* part : {"-c", "echo ready; read line; true"}) arguments.emplace_back(part);
    testing::ChildProcess process(
        {.arguments = arguments, .environment = testing::ChildProcess::currentEnvironment(),
         .pipeStandardInput = true, .pipeStandardOutput = true});
    ASSERT_EQ(process.readLine(std::chrono::seconds(30)), "ready");
    EXPECT_EQ(processNames("/proc", process.pid()), c.expected);
    process.closeStandardInput();
    EXPECT_EQ(process.wait(), 0);
  }
}

}  // namespace
}  // namespace orlume
