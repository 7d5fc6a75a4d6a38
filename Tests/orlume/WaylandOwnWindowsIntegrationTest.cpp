// The app's windows on a Wayland desktop (headless GNOME with the desktop's accessibility
// setting off, as it is by default): no program can tell where they lie, so the app says in a flag
// of its own whether any shows, and the daemon reads no screen while one does, or may; once they
// are closed it reads the screen again. The database serves the session's user, so those checks
// run in this program started again inside the session (the "InSession" suite, which runs only
// there and has no CTest entry of its own).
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
#include <thread>
#include <vector>

#include "OrlumeCore/Capture/OwnWindowsFlag.hpp"
#include "OrlumeCore/Crypto/SecretServiceKeyStore.hpp"
#include "OrlumeCore/Observability/ReadinessStateFile.hpp"
#include "OrlumeCore/Storage/CaptureClock.hpp"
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

class WaylandOwnWindowsInSession : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!WaylandSession::isInsideSession()) GTEST_SKIP() << "runs only inside a test's Wayland session";
  }
};

// Where the starting test names the database.
constexpr const char* kDatabaseNote = "database";
// Words that only the app's windows show: the browse window's sidebar, the setup window, the
// popover, and the word typed into recall.
constexpr const char* kAppWords = "Entities OR Meetings OR Orlume OR Browse OR pelican";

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
    // The desktop's accessibility setting stays off, as it is by default: the app does not join
    // the accessibility bus, and nothing here may depend on it.
    session_ = std::make_unique<WaylandSession>(WaylandSession::Options{.desktop = WaylandSession::Desktop::gnome});
    folder_ = session_->userFolder("user");
  }

  static std::string programBeside(const std::string& name) {
    return (fs::path(ChildProcess::currentExecutable()).parent_path() / name).string();
  }

  // The user's accessibility switch.
  void turnAccessibilityOn() {
    ASSERT_EQ(session_->run({"dbus-send", "--session", "--print-reply", "--dest=org.a11y.Bus", "/org/a11y/bus",
                             "org.freedesktop.DBus.Properties.Set", "string:org.a11y.Status", "string:IsEnabled",
                             "variant:boolean:true"}),
              0);
  }

  std::vector<std::string> appCommand(std::optional<std::string> surface) const {
    std::vector<std::string> arguments = {"env", "QT_QPA_PLATFORM=wayland"};
    if (surface) arguments.push_back("ORLUME_OPEN=" + *surface);
    for (const auto& [name, value] : userFolders()) arguments.push_back(name + "=" + value);
    arguments.push_back(programBeside("orlume"));
    return arguments;
  }

  // The app, opening `surface` (and, while setup is not finished, the setup window).
  testing::ServerProcess& startApp(std::optional<std::string> surface) { return session_->start(appCommand(surface), "orlume"); }

  // Setup finished, a window holding `words` in front, then the browse window opened over it and
  // minimised by the desktop (Super+H), which a Wayland app is never told of; `app` is the app.
  void browseTheDesktopMinimises(const std::string& words, const fs::path& focus, testing::ServerProcess*& app) {
    constexpr uint32_t superKey = 0xffeb;
    finishSetup();
    showFocusWindow(words, focus);
    ASSERT_TRUE(focusSays(focus, "active"));
    app = &startApp("browse");
    ASSERT_TRUE(flagSays("shown browse")) << "the app's flag says: " << appFlag();
    ASSERT_TRUE(focusSays(focus, "inactive")) << "the browse window did not take the focus";
    // Pressed again until the desktop minimises the window and gives the focus back: a window
    // mapped a moment ago is not minimised yet.
    ASSERT_TRUE(waitForCondition(
        [&] {
          session_->press({superKey, 'h'});
          return focusSays(focus, "active", 2s);
        },
        60s, 100ms))
        << "the desktop did not minimise the browse window";
  }

  // What the app's flag says now ("" without one).
  std::string appFlag() const {
    std::ifstream in(session_->runtimeDirectory() / "orlume" / OwnWindowsFlag::fileName);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  bool flagSays(const std::string& prefix) const {
    return waitForCondition([&] { return appFlag().starts_with(prefix); }, 60s, 200ms);
  }

  // A terminal of the session, on top and focused, with one line holding `word`.
  testing::ServerProcess& showWord(const std::string& word) {
    return session_->start({"foot", "--font=DejaVu Sans Mono:size=28", "--override=colors.background=ffffff",
                            "--override=colors.foreground=000000", "--window-size-chars=34x4", "--", "sh", "-c",
                            "printf 'Remember %s today\\n' \"$1\"; exec sleep 3600", "sh", word},
                           "foot-" + word);
  }

  // A window of `words` in front, noting in `stateFile` whether it has the focus.
  void showFocusWindow(const std::string& words, const fs::path& stateFile) {
    session_->start({"env", "GSETTINGS_BACKEND=memory", programBeside("focus-window.py"), words, stateFile.string()},
                    "focus-window");
  }
  // Whether the window of showFocusWindow says `state` ("active", "inactive") within `within`.
  static bool focusSays(const fs::path& stateFile, const std::string& state, std::chrono::milliseconds within = 60s) {
    return waitForCondition(
        [&] {
          std::ifstream in(stateFile);
          std::string line, last;
          while (std::getline(in, line)) last = line;
          return last == state;
        },
        within, 100ms);
  }

  // Two cores kept busy for the rest of the session, as on a loaded machine.
  void loadTwoCores() {
    for (const char* name : {"busy-1", "busy-2"}) session_->start({"sh", "-c", "while :; do :; done"}, name);
  }

  // A readiness document that says setup is finished (every grant given, no model awaited), as
  // the daemon of a finished setup leaves it: the app then opens no setup window. The daemon
  // rewrites it once it runs.
  void finishSetup() {
    ReadinessState state;
    state.writtenAtNs = CaptureClock::wallclockNanosNow();
    state.bootPermissions = state.permissions = {PermissionState::granted, PermissionState::granted,
                                                 PermissionState::granted};
    state.registration = DaemonLifecycle::Status::enabled;
    // Where the daemon keeps it (worked out here: the store's own lookup would make its folder
    // as this test's user).
    const fs::path file = folder_ / "data" / "cc.zunt.orlume" / ReadinessStateFile::folderName / ReadinessStateFile::fileName;
    ASSERT_EQ(session_->run({"sh", "-c", "mkdir -p \"$1\" && printf '%s' \"$3\" > \"$2\"", "sh",
                             file.parent_path().string(), file.string(), ReadinessStateFile::encode(state)}),
              0);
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

  // What `orlumed <arguments>`, run as the session's user, prints.
  std::string orlumed(const std::vector<std::string>& arguments) const {
    ChildProcess::Environment environment = session_->environment();
    for (const auto& [name, value] : userFolders()) environment[name] = value;
    std::vector<std::string> command = {programBeside("orlumed")};
    command.insert(command.end(), arguments.begin(), arguments.end());
    ChildProcess child(ChildProcess::Options{.arguments = session_->asSessionUser(command),
                                             .environment = environment,
                                             .pipeStandardOutput = true,
                                             .standardErrorFile = (folder_ / (arguments.front() + ".err")).string()});
    std::string printed;
    while (auto line = child.readLine(60s)) printed += *line + "\n";
    child.wait();
    return printed;
  }

  // Whether `orlumed search` for `word` prints a hit holding it.
  bool searchFinds(const std::string& word) const {
    std::istringstream lines(orlumed({"search", word}));
    std::string line;
    std::getline(lines, line);  // the heading names the word anyway
    while (std::getline(lines, line)) {
      std::string lower = line;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      if (lower.find(word) != std::string::npos) return true;
    }
    return false;
  }

  // The daemon on this desktop, its master key in `keyring`, casting real frames through GNOME's
  // portal once its share dialog is answered.
  std::unique_ptr<ChildProcess> startDaemon(testing::PrivateKeyring&) {
    ChildProcess::Environment environment = session_->environment();
    for (const auto& [name, value] : userFolders()) environment[name] = value;
    // The boot's model download must never leave the machine: port 9 refuses at once.
    environment["ORLUME_MODEL_BASE_URL"] = "http://127.0.0.1:9";
    auto daemon = std::make_unique<ChildProcess>(ChildProcess::Options{
        .arguments = session_->asSessionUser({programBeside("orlumed")}),
        .environment = environment,
        .standardErrorFile = (folder_ / "orlumed.err").string()});
    if (!session_->answerShareDialog("Share", 180s)) ADD_FAILURE() << "the share dialog was not answered\n" << log();
    return daemon;
  }

  // The daemon started while the app's windows show; then the app ends and the terminal's word
  // `word` must be found, and no word of the app's windows ever.
  void daemonSkipsTheScreenUntilTheAppEnds(testing::ServerProcess& app, const std::string& word) {
    testing::PrivateKeyring keyring(*session_);
    const std::unique_ptr<ChildProcess> started = startDaemon(keyring);
    ChildProcess& daemon = *started;
    if (HasFailure()) return;
    std::ofstream(session_->reportFolder() / kDatabaseNote)
        << (folder_ / "data" / "cc.zunt.orlume" / "orlume.sqlite").string() << "\n";
    ASSERT_EQ(session_->runThisTestInSession("WaylandOwnWindowsInSession.TheScreenIsSkippedWhileTheAppShows"), 0)
        << log();

    // Closed, the screen is read again.
    app.stop();
    EXPECT_TRUE(flagSays("hidden ")) << "the app's flag says: " << appFlag();
    EXPECT_TRUE(waitForCondition([&] { return searchFinds(word); }, 300s, 2s)) << log();
    daemon.stop(60s);
    EXPECT_EQ(daemon.wait(), 0) << log();
    EXPECT_EQ(session_->runThisTestInSession("WaylandOwnWindowsInSession.NoWordOfTheAppsWindowsWasRead"), 0);
  }

  // The recall panel (with the setup window) and a query typed into it, then a terminal's word
  // over them; the daemon as above. The query is typed before any other program's window
  // shows, so it can only reach the app; it is typed again a few times, since nothing outside
  // the app tells when the compositor has given the panel the keyboard.
  void aWordTypedIntoRecallIsNeverRead() {
    testing::ServerProcess& app = startApp("recall");
    ASSERT_TRUE(flagSays("shown")) << "the app's flag says: " << appFlag();
    for (int i = 0; i < 5; ++i) {
      session_->type("pelican ");
      std::this_thread::sleep_for(300ms);  // pacing the keys, not waiting for anything
    }
    showWord("cormorant");
    daemonSkipsTheScreenUntilTheAppEnds(app, "cormorant");
  }

  std::unique_ptr<WaylandSession> session_;
  fs::path folder_;
};

// The app's windows, then a terminal over them: the app's flag says that they show, whatever the
// accessibility setting and when it changes, and says they went once the app ends.
TEST_F(WaylandOwnWindowsIntegrationTest, TheAppsFlagSaysItsWindowsShowBehindAnotherWindowAndNotOnceClosed) {
  EXPECT_EQ(appFlag(), "");
  testing::ServerProcess& app = startApp("browse");
  ASSERT_TRUE(flagSays("shown")) << "the app's flag says: " << appFlag();
  showWord("heron");
  turnAccessibilityOn();
  EXPECT_TRUE(appFlag().starts_with("shown")) << "the app's flag says: " << appFlag();
  app.stop();
  EXPECT_TRUE(flagSays("hidden ")) << "the app's flag says: " << appFlag();
}

TEST_F(WaylandOwnWindowsIntegrationTest, TheDaemonReadsNoScreenWhileTheAppShowsAndReadsItAgainAfter) {
  aWordTypedIntoRecallIsNeverRead();
}

// The same with two cores kept busy by other programs: what the daemon learns of the app's
// windows must not come too late to keep them out.
TEST_F(WaylandOwnWindowsIntegrationTest, TheDaemonReadsNoScreenWhileTheAppShowsOnALoadedMachine) {
  loadTwoCores();
  aWordTypedIntoRecallIsNeverRead();
}

// One window alone, the browse window of an app whose setup is finished, holds the screen back
// as well. (The popover alone would close as soon as the share dialog or a terminal took the
// focus from it.)
TEST_F(WaylandOwnWindowsIntegrationTest, TheDaemonReadsNoScreenWhileTheBrowseWindowAloneShows) {
  finishSetup();
  testing::ServerProcess& app = startApp("browse");
  ASSERT_TRUE(flagSays("shown")) << "the app's flag says: " << appFlag();
  showWord("cormorant");
  daemonSkipsTheScreenUntilTheAppEnds(app, "cormorant");
}

// The desktop minimises the browse window (Super+H), which the app cannot tell on Wayland; the
// daemon says since when and for which window it holds the screen back. Launched again to
// browse, the app brings the window back in front; closed, it lets the daemon read the screen
// again, which logs the pause with its length.
TEST_F(WaylandOwnWindowsIntegrationTest, AMinimisedBrowseWindowComesBackAtASecondLaunchAndTheScreenIsReadOnceItCloses) {
  constexpr uint32_t escapeKey = 0xff1b;
  const fs::path focus = folder_ / "focus";
  testing::ServerProcess* opened = nullptr;
  ASSERT_NO_FATAL_FAILURE(browseTheDesktopMinimises("Remember kittiwake today", focus, opened));
  testing::ServerProcess& app = *opened;
  EXPECT_EQ(appFlag(), "shown browse\n");
  // The daemon, started now (it would have the setup window opened at the app's start).
  testing::PrivateKeyring keyring(*session_);
  const std::unique_ptr<ChildProcess> daemon = startDaemon(keyring);
  ASSERT_FALSE(HasFailure());
  ASSERT_TRUE(focusSays(focus, "active")) << "the share dialog went, and the focus went back";
  std::string readiness;
  EXPECT_TRUE(waitForCondition(
      [&] {
        readiness = orlumed({"readiness"});
        return readiness.find(": shared \u2014 not recorded since ") != std::string::npos &&
               readiness.find(" while Orlume\u2019s browse window is open\n") != std::string::npos;
      },
      60s, 1s))
      << readiness;

  ASSERT_EQ(session_->run(appCommand("browse")), 0) << "the second launch hands its request over";
  ASSERT_TRUE(focusSays(focus, "inactive")) << "the browse window did not come back";
  // Escape closes it once the app has taken in that its window is the active one again.
  EXPECT_TRUE(waitForCondition(
      [&] {
        session_->press({escapeKey});
        return waitForCondition([&] { return appFlag().starts_with("hidden "); }, 2s, 100ms);
      },
      60s, 100ms))
      << "the app's flag says: " << appFlag();
  EXPECT_TRUE(waitForCondition([&] { return searchFinds("kittiwake"); }, 300s, 2s)) << log();
  const std::string logged = log();
  EXPECT_NE(logged.find("screen: held back while Orlume\u2019s browse window is open"), std::string::npos) << logged;
  EXPECT_NE(logged.find("screen: recorded again after "), std::string::npos) << logged;
  EXPECT_EQ(orlumed({"readiness"}).find("not recorded since"), std::string::npos);
  app.stop();
  daemon->stop(60s);
  EXPECT_EQ(daemon->wait(), 0) << log();
}

// On a desktop without a tray a plain second launch is the way back: the browse window the
// desktop minimised comes back beside the status popover, and once both are closed by Escape
// nothing of the app holds the screen back.
TEST_F(WaylandOwnWindowsIntegrationTest, APlainSecondLaunchBringsBackAMinimisedWindow) {
  constexpr uint32_t escapeKey = 0xff1b;
  const fs::path focus = folder_ / "focus";
  testing::ServerProcess* opened = nullptr;
  ASSERT_NO_FATAL_FAILURE(browseTheDesktopMinimises("Remember guillemot today", focus, opened));
  testing::ServerProcess& app = *opened;

  ASSERT_EQ(session_->run(appCommand(std::nullopt)), 0) << "the second launch hands its request over";
  ASSERT_TRUE(focusSays(focus, "inactive")) << "the second launch showed nothing";
  EXPECT_TRUE(waitForCondition(
      [&] {
        session_->press({escapeKey});
        return waitForCondition([&] { return appFlag().starts_with("hidden "); }, 2s, 100ms);
      },
      60s, 100ms))
      << "the app's flag says: " << appFlag();
  app.stop();
}

}  // namespace
}  // namespace orlume
