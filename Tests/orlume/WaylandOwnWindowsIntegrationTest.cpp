// The app's windows on a Wayland desktop (headless GNOME with its accessibility bus turned on, as
// the setup asks the user to): no program can tell where they lie, so the daemon learns from the
// accessibility bus whether any of them shows, focused or behind another program's window, and
// reads no screen while one does; once they are closed it reads the screen again. The bus and the
// database serve the session's user, so those checks run in this program started again inside
// the session (the "InSession" suite, skipped everywhere else).
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

#include "OrlumeCore/Capture/Linux/AtspiReader.hpp"
#include "OrlumeCore/Capture/PrivacyGate.hpp"
#include "OrlumeCore/Crypto/SecretServiceKeyStore.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/ChildProcess.hpp"
#include "Support/PrivateKeyring.hpp"
#include "Support/WaitForCondition.hpp"
#include "Support/WaylandSession.hpp"

namespace orlume {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::waitForCondition;
using testing::WaylandSession;

std::optional<std::string> processName(int32_t pid) {
  std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
  std::string name;
  if (!comm || !std::getline(comm, name)) return std::nullopt;
  return name;
}

// The app, as the daemon's Wayland context tells it apart: by its process or application name.
bool isTheApp(int32_t pid, const std::optional<std::string>& name) {
  return PrivacyGate::isOwnAppWindow(processName(pid), name);
}

std::optional<bool> appShowsAWindow() {
  return AtspiReader::shared().showsWindow(isTheApp, std::chrono::steady_clock::now() + 5s);
}

class WaylandOwnWindowsInSession : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!WaylandSession::isInsideSession()) GTEST_SKIP() << "runs only inside a test's Wayland session";
  }
};

TEST_F(WaylandOwnWindowsInSession, TheAppShowsAWindow) {
  std::optional<bool> shows;
  EXPECT_TRUE(waitForCondition([&] { return (shows = appShowsAWindow()) == true; }, 60s, 500ms))
      << (shows ? "no window of the app shows" : "the accessibility bus did not answer");
}

TEST_F(WaylandOwnWindowsInSession, TheAppShowsAWindowBehindAnotherProgramsWindow) {
  std::optional<bool> shows;
  bool appActive = true;
  EXPECT_TRUE(waitForCondition(
      [&] {
        const auto active = AtspiReader::shared().activeWindow(std::chrono::steady_clock::now() + 5s);
        appActive = active && isTheApp(active->pid, active->applicationName);
        return !appActive && (shows = appShowsAWindow()) == true;
      },
      60s, 500ms))
      << (appActive ? "the app's window kept the focus"
                    : shows ? "no window of the app shows" : "the accessibility bus did not answer");
}

TEST_F(WaylandOwnWindowsInSession, TheAppShowsNoWindow) {
  std::optional<bool> shows;
  EXPECT_TRUE(waitForCondition([&] { return (shows = appShowsAWindow()) == false; }, 30s, 500ms))
      << (shows ? "a window of the app still shows" : "the accessibility bus did not answer");
}

// Where the starting test names the database.
constexpr const char* kDatabaseNote = "database";
// Words that only the app's windows show: the browse window's sidebar, the setup window.
constexpr const char* kAppWords = "Entities OR Meetings OR Orlume";

int64_t countInTheDatabase(const std::string& sql, const std::string& argument) {
  const char* folder = std::getenv(WaylandSession::reportFolderVariable);
  if (folder == nullptr) return -1;
  std::ifstream note(fs::path(folder) / kDatabaseNote);
  std::string database;
  std::getline(note, database);
  try {
    const auto reader = OrlumeStore::openReader(database, makeProductKeyStore()->load());
    return reader->read([&](DatabaseConnection& db) { return db.scalar<int64_t>(sql, argument); }).value_or(-1);
  } catch (const std::exception&) {
    return -1;  // not created yet
  }
}

TEST_F(WaylandOwnWindowsInSession, TheScreenIsSkippedWhileTheAppShows) {
  EXPECT_TRUE(waitForCondition(
      [] { return countInTheDatabase("SELECT count(*) FROM capture_state_event WHERE kind = ?", "app_excluded") > 0; },
      180s, 1s));
}

TEST_F(WaylandOwnWindowsInSession, NoWordOfTheAppsWindowsWasRead) {
  EXPECT_EQ(countInTheDatabase("SELECT count(*) FROM ocr_fts WHERE ocr_fts MATCH ?", kAppWords), 0);
  EXPECT_EQ(countInTheDatabase("SELECT count(*) FROM moment WHERE app_bundle_id = ?", "orlume"), 0);
}

class WaylandOwnWindowsIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (WaylandSession::isInsideSession()) GTEST_SKIP() << "starts sessions; not inside one";
    const std::string missing = WaylandSession::missingPrograms(WaylandSession::Desktop::gnome);
    if (!missing.empty()) GTEST_SKIP() << "the headless GNOME desktop is not installed, missing: " << missing;
    session_ = std::make_unique<WaylandSession>(WaylandSession::Options{.desktop = WaylandSession::Desktop::gnome});
    folder_ = session_->userFolder("user");
  }

  static std::string programBeside(const std::string& name) {
    return (fs::path(ChildProcess::currentExecutable()).parent_path() / name).string();
  }

  // The user's accessibility switch, as the setup asks for it: Qt programs join the bus only then.
  void turnAccessibilityOn() {
    ASSERT_EQ(session_->run({"dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                             "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status", "string:IsEnabled",
                             "variant:boolean:true"}),
              0);
  }

  // The browse window (and, setup not being finished, the setup window).
  testing::ServerProcess& startApp() {
    std::vector<std::string> arguments = {"env", "QT_QPA_PLATFORM=wayland", "ORLUME_OPEN=browse"};
    for (const auto& [name, value] : userFolders()) arguments.push_back(name + "=" + value);
    arguments.push_back(programBeside("orlume"));
    return session_->start(arguments, "orlume");
  }

  // A terminal of the session, on top and focused, with one line holding `word`.
  testing::ServerProcess& showWord(const std::string& word) {
    return session_->start({"foot", "--font=DejaVu Sans Mono:size=28", "--override=colors.background=ffffff",
                            "--override=colors.foreground=000000", "--window-size-chars=34x4", "--", "sh", "-c",
                            "printf 'Remember %s today\\n' \"$1\"; exec sleep 3600", "sh", word},
                           "foot-" + word);
  }

  // The daemon's and the app's folders, shared so that the app finds the daemon's data.
  std::map<std::string, std::string> userFolders() const {
    return {{"XDG_DATA_HOME", (folder_ / "data").string()},
            {"XDG_STATE_HOME", (folder_ / "state").string()},
            {"XDG_CONFIG_HOME", (folder_ / "config").string()},
            {"XDG_CACHE_HOME", (folder_ / "cache").string()}};
  }

  std::string log() const {
    std::ifstream in(folder_ / "state" / "cc.zunt.orlume" / "orlume-daemon.log");
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }

  // Whether `orlumed search` for `word`, run as the session's user, prints a hit holding it.
  bool searchFinds(const std::string& word) const {
    ChildProcess::Environment environment = session_->environment();
    for (const auto& [name, value] : userFolders()) environment[name] = value;
    ChildProcess child(ChildProcess::Options{.arguments = session_->asSessionUser({programBeside("orlumed"), "search", word}),
                                             .environment = environment,
                                             .pipeStandardOutput = true,
                                             .standardErrorFile = (folder_ / "search.err").string()});
    std::string printed;
    while (auto line = child.readLine(60s)) printed += *line + "\n";
    child.wait();
    std::istringstream lines(printed);
    std::string line;
    std::getline(lines, line);  // the heading names the word anyway
    while (std::getline(lines, line)) {
      std::string lower = line;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (lower.find(word) != std::string::npos) return true;
    }
    return false;
  }

  std::unique_ptr<WaylandSession> session_;
  fs::path folder_;
};

TEST_F(WaylandOwnWindowsIntegrationTest, TheAppsWindowsAreSeenWhileTheyShowBehindAnotherWindowAndNotOnceClosed) {
  turnAccessibilityOn();
  // The app's windows, then a terminal over them.
  testing::ServerProcess& app = startApp();
  ASSERT_EQ(session_->runThisTestInSession("WaylandOwnWindowsInSession.TheAppShowsAWindow"), 0);
  showWord("heron");
  EXPECT_EQ(session_->runThisTestInSession("WaylandOwnWindowsInSession.TheAppShowsAWindowBehindAnotherProgramsWindow"), 0);

  app.stop();
  EXPECT_EQ(session_->runThisTestInSession("WaylandOwnWindowsInSession.TheAppShowsNoWindow"), 0);
}

// The daemon on the same desktop, casting real frames through GNOME's portal, started while the
// app's windows show behind a terminal.
TEST_F(WaylandOwnWindowsIntegrationTest, TheDaemonReadsNoScreenWhileTheAppShowsAndReadsItAgainAfter) {
  testing::PrivateKeyring keyring(*session_);
  turnAccessibilityOn();
  testing::ServerProcess& app = startApp();
  ASSERT_EQ(session_->runThisTestInSession("WaylandOwnWindowsInSession.TheAppShowsAWindow"), 0);
  showWord("cormorant");

  ChildProcess::Environment environment = session_->environment();
  for (const auto& [name, value] : userFolders()) environment[name] = value;
  // The boot's model download must never leave the machine: port 9 refuses at once.
  environment["ORLUME_MODEL_BASE_URL"] = "http://127.0.0.1:9";
  ChildProcess daemon(ChildProcess::Options{.arguments = session_->asSessionUser({programBeside("orlumed")}),
                                            .environment = environment,
                                            .standardErrorFile = (folder_ / "orlumed.err").string()});
  ASSERT_TRUE(session_->answerShareDialog("Share", 180s)) << log();
  std::ofstream(session_->reportFolder() / kDatabaseNote) << (folder_ / "data" / "cc.zunt.orlume" / "orlume.sqlite").string()
                                                          << "\n";
  ASSERT_EQ(session_->runThisTestInSession("WaylandOwnWindowsInSession.TheScreenIsSkippedWhileTheAppShows"), 0) << log();

  // Closed, the screen is read again.
  app.stop();
  EXPECT_TRUE(waitForCondition([&] { return searchFinds("cormorant"); }, 300s, 2s)) << log();
  daemon.stop(60s);
  EXPECT_EQ(daemon.wait(), 0) << log();
  EXPECT_EQ(session_->runThisTestInSession("WaylandOwnWindowsInSession.NoWordOfTheAppsWindowsWasRead"), 0);
}

}  // namespace
}  // namespace orlume
