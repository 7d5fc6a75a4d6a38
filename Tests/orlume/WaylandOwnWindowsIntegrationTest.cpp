// The app's windows on a Wayland desktop (headless GNOME with the desktop's accessibility
// setting off, as it is by default): no program can tell where they lie, nor whether they can be
// seen, so the app says in a flag of its own whether one of its windows has the keyboard, and
// the daemon reads no screen while one has; a window of the app left for another program's shows
// a cover, and the screen is read again. The database serves the session's user, so those checks
// run in this program started again inside the session (the "InSession" suite, which runs only
// there and has no CTest entry of its own).
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "OrlumeCore/Capture/OwnWindowsFlag.hpp"
#include "OrlumeCore/Crypto/SecretServiceKeyStore.hpp"
#include "OrlumeCore/Observability/ReadinessStateFile.hpp"
#include "OrlumeCore/Storage/CaptureClock.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/ChildProcess.hpp"
#include "Support/FullFolder.hpp"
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
// Words that only the app's windows show: the browse window's sidebar ("No captured days yet"),
// the line at the top of its windows ("The screen isn't recorded while this window is active"),
// the setup window, the popover, the word typed into recall, and the app's name (its windows'
// titles). Its covers, which may be read, carry none.
constexpr const char* kAppWords = "Entities OR Meetings OR Browse OR captured OR recorded OR pelican OR Orlume";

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
  // Wider than the browse window, so that the terminal under it shows beside it.
  static constexpr const char* kScreenSize = "1920x1080";
  static constexpr std::pair<int, int> kTerminalSpot{1880, 1040};
  // The minimise button of Qt's own title bar on a window maximised on that screen: third of
  // three 18 px buttons 5 px apart, 8 px from the window's 3 px right border, in the middle of the
  // 30 px bar.
  // On the right edge of the screen, right of the browse window (the compositor centres it).
  static constexpr std::pair<int, int> kRightHalfSpot{1860, 540};
  static constexpr std::pair<int, int> kMinimiseButton{1920 - 3 - 8 - 2 * 5 - 3 * 18 + 9, 15};
  // A probe interval of the daemon's, its wait once the app's windows are left, and a few
  // seconds to read the text and search it.
  static constexpr std::chrono::seconds kStoredWithin{5 + 2 + 8};

  void SetUp() override {
    if (WaylandSession::isInsideSession()) GTEST_SKIP() << "starts sessions; not inside one";
    const std::string missing = WaylandSession::missingPrograms(WaylandSession::Desktop::gnome);
    if (!missing.empty()) GTEST_SKIP() << "the headless GNOME desktop is not installed, missing: " << missing;
    // The desktop's accessibility setting stays off, as it is by default: the app does not join
    // the accessibility bus, and nothing here may depend on it.
    session_ = std::make_unique<WaylandSession>(
        WaylandSession::Options{.desktop = WaylandSession::Desktop::gnome, .outputSize = kScreenSize});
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

  // A terminal of the session filling the screen, on top and focused, showing what is typed into
  // it in large black letters on white.
  testing::ServerProcess& showTerminal() {
    return session_->start({"foot", "--maximized", "--font=DejaVu Sans Mono:size=28", "--override=colors.background=ffffff",
                            "--override=colors.foreground=000000", "--", "cat"},
                           "foot");
  }
  // A click on the terminal, in a corner of the screen where no window of the app shows.
  void clickTheTerminal() { session_->click(kTerminalSpot.first, kTerminalSpot.second); }

  // `word`, typed into the window that has the keyboard (the terminal), is stored: found by the
  // daemon's search within a probe interval of the daemon's (after the two seconds it waits once
  // the app's windows are left, and the reading of the text).
  void typeAndFind(const std::string& word) {
    session_->type(word + " ");
    EXPECT_TRUE(waitForCondition([&] { return searchFinds(word); }, kStoredWithin, 500ms))
        << word << " was not stored in time\n"
        << log();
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

  // Four cores kept busy for the rest of the test, as on a loaded machine; each loop ends by
  // itself should the session outlive it, and the session stops them with it.
  void loadFourCores() {
    for (const char* name : {"busy-1", "busy-2", "busy-3", "busy-4"}) {
      session_->start({"timeout", "900", "sh", "-c", "while :; do :; done"}, name);
    }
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

  // What `orlumed search` for `word` prints below its heading, lower-cased.
  std::string searchedText(const std::string& word) const {
    std::string printed = orlumed({"search", word});
    printed.erase(0, printed.find('\n') + 1);
    for (char& c : printed) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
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

  // The user's roads away from the app's windows: the terminal clicked beside the browse window,
  // the browse window minimised by the desktop (Super+H: the minimise button of the window's own
  // title bar asks the desktop for the same), the recall panel left open behind the terminal
  // after a search. Each time a word typed into the terminal is stored; no word the app's windows
  // show ever is, nor while they have the keyboard.
  void leavingTheAppsWindowsLetsTheScreenBeRecordedWithoutThem() {
    constexpr uint32_t superKey = 0xffeb;
    finishSetup();
    showTerminal();
    // The app first, while setup is finished: the daemon of this session would find setup to do
    // (no microphone here), and the app would open setup beside the browse window.
    testing::ServerProcess& app = startApp("browse");
    ASSERT_TRUE(flagSays("shown browse")) << "the app's flag says: " << appFlag();
    testing::PrivateKeyring keyring(*session_);
    const std::unique_ptr<ChildProcess> daemon = startDaemon(keyring);
    ASSERT_FALSE(HasFailure());
    std::ofstream(session_->reportFolder() / kDatabaseNote)
        << (folder_ / "data" / "cc.zunt.orlume" / "orlume.sqlite").string() << "\n";
    // The share dialog took the keyboard; the user goes back to the browse window.
    ASSERT_EQ(session_->run(appCommand("browse")), 0) << "the second launch hands its request over";
    ASSERT_TRUE(flagSays("shown browse")) << "the app's flag says: " << appFlag();
    ASSERT_EQ(session_->runThisTestInSession("WaylandOwnWindowsInSession.TheScreenIsSkippedWhileTheAppShows"), 0)
        << log();
    std::string readiness;
    EXPECT_TRUE(waitForCondition(
        [&] {
          readiness = orlumed({"readiness"});
          return readiness.find(" while Orlume\u2019s browse window is the active window\n") != std::string::npos;
        },
        60s, 1s))
        << readiness;

    clickTheTerminal();
    ASSERT_TRUE(flagSays("hidden ")) << "the app's flag says: " << appFlag();
    typeAndFind("kittiwake");

    ASSERT_EQ(session_->run(appCommand("browse")), 0) << "the second launch hands its request over";
    ASSERT_TRUE(flagSays("shown browse")) << "the app's flag says: " << appFlag();
    // Pressed again until the desktop minimises the window: one mapped a moment ago is not
    // minimised yet.
    ASSERT_TRUE(waitForCondition(
        [&] {
          session_->press({superKey, 'h'});
          return waitForCondition([&] { return appFlag().starts_with("hidden "); }, 2s, 100ms);
        },
        60s, 100ms))
        << "the app's flag says: " << appFlag();
    typeAndFind("guillemot");

    ASSERT_EQ(session_->run(appCommand("recall")), 0) << "the second launch hands its request over";
    ASSERT_TRUE(flagSays("shown recall")) << "the app's flag says: " << appFlag();
    session_->type("pelican");
    clickTheTerminal();
    ASSERT_TRUE(flagSays("hidden ")) << "the app's flag says: " << appFlag();
    typeAndFind("cormorant");

    app.stop();
    daemon->stop(60s);
    EXPECT_EQ(daemon->wait(), 0) << log();
    EXPECT_EQ(session_->runThisTestInSession("WaylandOwnWindowsInSession.NoWordOfTheAppsWindowsWasRead"), 0);
  }

  // A window of words on the right half of the screen and the browse window over it, partly
  // beside it: a click on that window leaves the browse window in sight, covered; later the
  // browse window, maximised, is minimised by the button of its own title bar (Qt draws it on
  // GNOME). Each time a word typed into the other window is stored, and nothing of the browse
  // window.
  void aWindowLeftInSightOrMinimisedByItsTitleBar() {
    constexpr uint32_t superKey = 0xffeb;
    constexpr uint32_t rightKey = 0xff53;
    constexpr uint32_t upKey = 0xff52;
    const fs::path focus = folder_ / "focus";
    finishSetup();
    showFocusWindow("Remember ", focus);
    ASSERT_TRUE(focusSays(focus, "active"));
    session_->press({superKey, rightKey});  // tiled to the right half of the screen
    testing::ServerProcess& app = startApp("browse");
    ASSERT_TRUE(flagSays("shown browse")) << "the app's flag says: " << appFlag();
    testing::PrivateKeyring keyring(*session_);
    const std::unique_ptr<ChildProcess> daemon = startDaemon(keyring);
    ASSERT_FALSE(HasFailure());
    std::ofstream(session_->reportFolder() / kDatabaseNote)
        << (folder_ / "data" / "cc.zunt.orlume" / "orlume.sqlite").string() << "\n";
    ASSERT_EQ(session_->run(appCommand("browse")), 0) << "the second launch hands its request over";
    ASSERT_TRUE(flagSays("shown browse")) << "the app's flag says: " << appFlag();
    ASSERT_TRUE(focusSays(focus, "inactive"));
    ASSERT_EQ(session_->runThisTestInSession("WaylandOwnWindowsInSession.TheScreenIsSkippedWhileTheAppShows"), 0)
        << log();

    session_->click(kRightHalfSpot.first, kRightHalfSpot.second);
    ASSERT_TRUE(focusSays(focus, "active")) << "the click did not reach the window on the right";
    ASSERT_TRUE(flagSays("hidden ")) << "the app's flag says: " << appFlag();
    typeAndFind("puffin");
    // The browse window's cover beside it is stored as nothing: neither the app's name nor any
    // other word, however the frames beside it are read.
    EXPECT_FALSE(searchFinds("orlume")) << orlumed({"search", "orlume"});
    EXPECT_EQ(searchedText("puffin").find("orlume"), std::string::npos) << searchedText("puffin");

    // Maximised (Super+Up), its title bar runs along the top of the screen; a click there before
    // the desktop has maximised it falls on the empty desktop, which leaves the keyboard where it
    // is, so it is clicked again until the window goes.
    ASSERT_EQ(session_->run(appCommand("browse")), 0) << "the second launch hands its request over";
    ASSERT_TRUE(flagSays("shown browse")) << "the app's flag says: " << appFlag();
    session_->press({superKey, upKey});
    EXPECT_TRUE(waitForCondition(
        [&] {
          session_->click(kMinimiseButton.first, kMinimiseButton.second);
          return waitForCondition([&] { return appFlag().starts_with("hidden "); }, 2s, 100ms);
        },
        60s, 100ms))
        << "the app's flag says: " << appFlag();
    typeAndFind("gannet");

    app.stop();
    daemon->stop(60s);
    EXPECT_EQ(daemon->wait(), 0) << log();
    EXPECT_EQ(session_->runThisTestInSession("WaylandOwnWindowsInSession.NoWordOfTheAppsWindowsWasRead"), 0);
  }

  // The app started while its runtime folder is full: a small file system of its own, filled up
  // (only root can mount one; the test skips otherwise). The app makes its flag but cannot write
  // it, and runs on with its windows covered, saying why. The daemon, finding the app's lock held
  // without a flag it can read, reads no screen while the app runs: a word typed while the recall
  // panel is up is never stored, nor one typed into the terminal beside it. Once the app has gone
  // the screen is recorded again.
  void anAppWhoseRuntimeFolderIsFullAtStart() {
    const fs::path runtimeFolder = session_->runtimeDirectory() / "orlume";
    const fs::path flag = runtimeFolder / OwnWindowsFlag::fileName;
    const testing::FullFolder full(runtimeFolder);

    finishSetup();
    showTerminal();
    const fs::path appLog = folder_ / "app-full-folder.log";
    std::vector<std::string> command = {"sh", "-c", "exec \"$@\" 2> '" + appLog.string() + "'", "sh"};
    const std::vector<std::string> app = appCommand("recall");
    command.insert(command.end(), app.begin(), app.end());
    testing::ServerProcess& started = session_->start(command, "orlume-full-folder");
    const auto appSaid = [&] {
      std::ifstream in(appLog);
      return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    };
    ASSERT_TRUE(waitForCondition([&] { return appSaid().find("its windows stay covered") != std::string::npos; }, 60s, 200ms))
        << appSaid();
    EXPECT_NE(appSaid().find("cannot write " + flag.string() + ": No space left on device"), std::string::npos) << appSaid();
    EXPECT_NE(appSaid().find("the daemon records no screen while Orlume runs"), std::string::npos) << appSaid();
    EXPECT_TRUE(fs::exists(flag));
    EXPECT_EQ(appFlag(), "") << "the flag could not be written";

    testing::PrivateKeyring keyring(*session_);
    const std::unique_ptr<ChildProcess> daemon = startDaemon(keyring);
    ASSERT_FALSE(HasFailure());
    std::ofstream(session_->reportFolder() / kDatabaseNote)
        << (folder_ / "data" / "cc.zunt.orlume" / "orlume.sqlite").string() << "\n";
    ASSERT_EQ(session_->run(appCommand("recall")), 0) << "the second launch hands its request over";
    EXPECT_TRUE(waitForCondition([&] { return log().find("the app runs without a flag it writes") != std::string::npos; },
                                 60s, 1s))
        << log();
    session_->type("pelican ");
    ASSERT_EQ(session_->runThisTestInSession("WaylandOwnWindowsInSession.TheScreenIsSkippedWhileTheAppShows"), 0)
        << log();
    clickTheTerminal();
    session_->type("razorbill ");
    EXPECT_FALSE(waitForCondition([&] { return searchFinds("razorbill"); }, kStoredWithin * 2, 1s))
        << "the screen was read while the app ran without its flag\n"
        << log();
    // A plain launch, as on a desktop without a tray, opens the status popover: its cover says in
    // words why the screen waits. Those words, on screen meanwhile, are never stored either.
    ASSERT_EQ(session_->run(appCommand(std::nullopt)), 0) << "the plain launch hands its request over";
    EXPECT_FALSE(waitForCondition([&] { return searchFinds("waits"); }, kStoredWithin * 2, 1s))
        << "the popover's cover was read\n"
        << log();

    started.stop();
    // Only the screen as it changes after the daemon saw the app go is read.
    EXPECT_TRUE(waitForCondition([&] { return log().find("screen: recorded again") != std::string::npos; }, 60s, 500ms))
        << log();
    // (The terminal still shows "razorbill": from now on it is the user's screen, and stored.)
    clickTheTerminal();
    typeAndFind("shearwater");
    daemon->stop(60s);
    EXPECT_EQ(daemon->wait(), 0) << log();
    EXPECT_EQ(session_->runThisTestInSession("WaylandOwnWindowsInSession.NoWordOfTheAppsWindowsWasRead"), 0);
  }

  std::unique_ptr<WaylandSession> session_;
  fs::path folder_;
};

TEST_F(WaylandOwnWindowsIntegrationTest, AnAppWhoseRuntimeFolderIsFullAtStartKeepsTheScreenUnreadWhileItRuns) {
  if (::geteuid() != 0) GTEST_SKIP() << "a full runtime folder needs a small file system of its own, which only root mounts";
  anAppWhoseRuntimeFolderIsFullAtStart();
}

TEST_F(WaylandOwnWindowsIntegrationTest, AWindowLeftInSightOrMinimisedByItsTitleBarLetsTheScreenBeRecordedWithoutItsContent) {
  aWindowLeftInSightOrMinimisedByItsTitleBar();
}

// The same with four cores kept busy: the covers reach the screen before it is read.
TEST_F(WaylandOwnWindowsIntegrationTest, AWindowLeftInSightShowsOnlyItsCoverOnALoadedMachine) {
  loadFourCores();
  aWindowLeftInSightOrMinimisedByItsTitleBar();
}

// A terminal, then the browse window over it: the app's flag holds the screen back while the
// browse window has the keyboard, whatever the accessibility setting, and lets it go once the
// user clicks the terminal beside it, or the app ends.
TEST_F(WaylandOwnWindowsIntegrationTest, TheAppsFlagHoldsTheScreenBackOnlyWhileItsWindowHasTheKeyboard) {
  EXPECT_EQ(appFlag(), "");
  finishSetup();
  showTerminal();
  testing::ServerProcess& app = startApp("browse");
  ASSERT_TRUE(flagSays("shown browse")) << "the app's flag says: " << appFlag();
  turnAccessibilityOn();
  EXPECT_TRUE(appFlag().starts_with("shown browse")) << "the app's flag says: " << appFlag();
  clickTheTerminal();
  EXPECT_TRUE(flagSays("hidden ")) << "the app's flag says: " << appFlag();
  ASSERT_EQ(session_->run(appCommand("browse")), 0) << "the second launch hands its request over";
  EXPECT_TRUE(flagSays("shown browse")) << "the app's flag says: " << appFlag();
  app.stop();
  EXPECT_TRUE(flagSays("hidden ")) << "the app's flag says: " << appFlag();
}

TEST_F(WaylandOwnWindowsIntegrationTest, LeavingTheAppsWindowsByEachRoadLetsTheScreenBeRecordedWithoutThem) {
  leavingTheAppsWindowsLetsTheScreenBeRecordedWithoutThem();
}

// The same with four cores kept busy by other programs: neither the covers nor what the daemon
// learns of the app's windows may come too late.
TEST_F(WaylandOwnWindowsIntegrationTest, LeavingTheAppsWindowsLetsTheScreenBeRecordedWithoutThemOnALoadedMachine) {
  loadFourCores();
  leavingTheAppsWindowsLetsTheScreenBeRecordedWithoutThem();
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
