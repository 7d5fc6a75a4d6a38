// The daemon program in a headless GNOME session that has no accessibility bus at all (no
// launcher on the session bus), with a GTK window open: its first permissions line, its
// blocklist line, its readiness document and the `preflight` and `readiness` commands say that no
// program is read over the bus, GTK's neither, and that no password manager is kept out, never
// what holds for a bus that answers with its setting off. Beside it, the same session with the
// bus answering and its setting off, where they say what GTK's programs still tell.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "OrlumeCore/Observability/ReadinessStateFile.hpp"
#include "Support/ChildProcess.hpp"
#include "Support/PrivateKeyring.hpp"
#include "Support/WaitForCondition.hpp"
#include "Support/WaylandSession.hpp"

namespace orlume {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::WaylandSession;

// Generous for a busy machine: the daemon's first start checks the keyring, the database and
// the models before its readiness is written.
constexpr auto kSaidWithin = 180s;

std::string readText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class GnomeWithoutAccessibilityBusIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string missing = WaylandSession::missingPrograms(WaylandSession::Desktop::gnome);
    if (!missing.empty()) GTEST_SKIP() << "the headless GNOME desktop is not installed, missing: " << missing;
  }

  // The session, with or without the accessibility bus, a GTK program in front as the user had
  // it, and the daemon started in it.
  void startSession(bool accessibilityBus) {
    session_ = std::make_unique<WaylandSession>(
        WaylandSession::Options{.desktop = WaylandSession::Desktop::gnome, .accessibilityBus = accessibilityBus});
    keyring_ = std::make_unique<testing::PrivateKeyring>(*session_);
    folder_ = session_->userFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
    session_->start({"zenity", "--info", "--title=Passwords and Keys", "--text=kept in view"}, "zenity");
    daemon_ = std::make_unique<ChildProcess>(ChildProcess::Options{
        .arguments = session_->asSessionUser({programBeside("orlumed")}),
        .environment = daemonEnvironment(),
        .standardErrorFile = (folder_ / "orlumed.err").string()});
  }

  // The running daemon's readiness once it has written one.
  std::optional<ReadinessState> readiness() const {
    std::optional<ReadinessState> state;
    testing::waitForCondition(
        [&] {
          state = ReadinessStateFile::read(readinessPath());
          return state && state->daemonPid == daemon_->pid();
        },
        kSaidWithin, 500ms);
    return state;
  }

  void TearDown() override {
    if (daemon_) daemon_->stop(60s);
    daemon_.reset();
    keyring_.reset();
    session_.reset();
  }

  ChildProcess::Environment daemonEnvironment() const {
    ChildProcess::Environment environment = session_->environment();
    environment["XDG_DATA_HOME"] = (folder_ / "data").string();
    environment["XDG_STATE_HOME"] = (folder_ / "state").string();
    environment["XDG_CONFIG_HOME"] = (folder_ / "config").string();
    environment["XDG_CACHE_HOME"] = (folder_ / "cache").string();
    // The boot's model download must never leave the machine: port 9 refuses at once.
    environment["ORLUME_MODEL_BASE_URL"] = "http://127.0.0.1:9";
    return environment;
  }

  static std::string programBeside(const std::string& name) {
    return (fs::path(ChildProcess::currentExecutable()).parent_path() / name).string();
  }

  fs::path logPath() const { return folder_ / "state" / "cc.zunt.orlume" / "orlume-daemon.log"; }
  fs::path readinessPath() const {
    return folder_ / "data" / "cc.zunt.orlume" / "state" / ReadinessStateFile::fileName;
  }

  // The running daemon's first log line that holds `words`, once it said it; empty when it never did.
  std::string runningDaemonSaysWithin(const std::string& words) const {
    const std::string pidTag = "] orlumed[" + std::to_string(daemon_->pid()) + "] ";
    std::string found;
    testing::waitForCondition(
        [&] {
          std::istringstream lines(readText(logPath()));
          for (std::string line; std::getline(lines, line);) {
            if (line.find(pidTag) != std::string::npos && line.find(words) != std::string::npos) {
              found = line;
              return true;
            }
          }
          return false;
        },
        kSaidWithin, 250ms);
    return found;
  }

  // What an orlumed command prints, run as the session's user.
  std::string orlumed(const std::string& command) const {
    ChildProcess child(ChildProcess::Options{.arguments = session_->asSessionUser({programBeside("orlumed"), command}),
                                             .environment = daemonEnvironment(),
                                             .pipeStandardOutput = true,
                                             .standardErrorFile = (folder_ / (command + ".err")).string()});
    std::string printed;
    while (auto line = child.readLine(60s)) printed += *line + "\n";
    child.wait();
    return printed;
  }

  // The line of `text` that holds `words`; empty when none does.
  static std::string lineWith(const std::string& text, const std::string& words) {
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
      if (line.find(words) != std::string::npos) return line;
    }
    return "";
  }

  std::unique_ptr<WaylandSession> session_;
  std::unique_ptr<testing::PrivateKeyring> keyring_;
  fs::path folder_;
  std::unique_ptr<ChildProcess> daemon_;
};

TEST_F(GnomeWithoutAccessibilityBusIntegrationTest, EveryStatusSaysThatNoProgramIsReadAndNoPasswordManagerKeptOut) {
  // With no bus the GTK program in front joins nothing.
  startSession(false);

  const std::string permissions = runningDaemonSaysWithin("permissions: ");
  ASSERT_FALSE(permissions.empty()) << readText(logPath()) << readText(folder_ / "orlumed.err");
  EXPECT_NE(permissions.find("\u26A0 accessibility: off \u2014 no accessibility bus answers in this session (optional: "
                             "the words on screen come from text recognition; which program each moment shows is not "
                             "known)"),
            std::string::npos)
      << permissions;
  EXPECT_EQ(permissions.find("GTK"), std::string::npos) << permissions;

  const std::string blocklist = runningDaemonSaysWithin("blocklist: ");
  EXPECT_NE(blocklist.find("no accessibility bus answers in this session \u2014 every password manager is recorded "
                           "like any other program"),
            std::string::npos)
      << blocklist;
  EXPECT_EQ(blocklist.find("GTK"), std::string::npos) << blocklist;
  EXPECT_EQ(blocklist.find("Passwords and Keys"), std::string::npos) << blocklist;

  const std::optional<ReadinessState> state = readiness();
  ASSERT_TRUE(state.has_value()) << "the daemon wrote no readiness";
  EXPECT_EQ(state->accessibilityBusAnswers, false);
  EXPECT_EQ(state->knowsKeyboardProgram, false);
  EXPECT_EQ(state->permissions.accessibility, PermissionState::denied);

  for (const std::string command : {"preflight", "readiness"}) {
    const std::string printed = orlumed(command);
    const std::string line = lineWith(printed, "accessibility:");
    EXPECT_NE(line.find("off \u2014 no accessibility bus answers in this session"), std::string::npos)
        << command << ": " << printed;
    EXPECT_EQ(line.find("GTK"), std::string::npos) << command << ": " << printed;
  }
}

// The bus answers with the desktop's setting off: GTK's programs join it all the same, and the
// lines say so (the zenity window in front is read over it), never that no bus answers.
TEST_F(GnomeWithoutAccessibilityBusIntegrationTest, WithTheBusAnsweringTheStatusesSayWhatGtkProgramsStillTell) {
  startSession(true);
  const std::string permissions = runningDaemonSaysWithin("permissions: ");
  ASSERT_FALSE(permissions.empty()) << readText(logPath()) << readText(folder_ / "orlumed.err");
  EXPECT_EQ(permissions.find("no accessibility bus"), std::string::npos) << permissions;
  // Whether the GTK window has registered by the time the daemon asks: either it is read, or the
  // line says what GTK's programs tell.
  if (permissions.find("✓ accessibility: granted") == std::string::npos) {
    EXPECT_NE(permissions.find("known only for programs built with GTK, which join it whatever the desktop’s "
                               "setting)"),
              std::string::npos)
        << permissions;
  }
  const std::string blocklist = runningDaemonSaysWithin("blocklist: ");
  EXPECT_NE(blocklist.find("password managers other than Passwords and Keys and Secrets (built with GTK, kept out all "
                           "the same) are recorded"),
            std::string::npos)
      << blocklist;
  const std::optional<ReadinessState> state = readiness();
  ASSERT_TRUE(state.has_value()) << "the daemon wrote no readiness";
  EXPECT_EQ(state->accessibilityBusAnswers, true);
  EXPECT_EQ(state->knowsKeyboardProgram, false);
  const std::string printed = orlumed("readiness");
  EXPECT_EQ(lineWith(printed, "accessibility:").find("no accessibility bus"), std::string::npos) << printed;
}

}  // namespace
}  // namespace orlume
