// The daemon program on a GNOME road that casts real frames: headless mutter with one virtual
// monitor, GNOME's desktop portal, PipeWire and WirePlumber, a keyring and the accessibility
// bus, with orlumed run as the session's user (the portal serves only its own user's programs).
// The portal's share dialog is answered as a user would, through the accessibility bus. Words
// shown in a native Wayland window (foot) reach the full-text index; the restore token is kept
// private and a restarted daemon reopens the cast without the dialog; a refused dialog leaves
// capture waiting with its reason and nothing recorded. A dialog nobody answers holds nothing
// and is never given up: capture says it waits for it, past the portal's own two minutes, with no
// try due, and a stop is acted on at once. A clean stop, while recording windows on the
// accessibility bus or while the dialog waits, leaves no complaint of GLib or the libraries on it
// in what the daemon wrote. The store opens only its own user's
// files, so the database is read by this program started again inside the session, as its user
// (the "InSession" suite, skipped everywhere else).
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "OrlumeCore/Capture/Linux/PortalFrameGrabber.hpp"
#include "OrlumeCore/Control/ControlChannel.hpp"
#include "OrlumeCore/Crypto/SecretServiceKeyStore.hpp"
#include "OrlumeCore/Observability/ReadinessStateFile.hpp"
#include "OrlumeCore/Observability/ScreenCastStatus.hpp"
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
using testing::WaylandSession;

// Generous for a busy two-core machine: the daemon's first start (keyring, database, models
// checked), the portal's dialog, and text recognition of the first frames.
constexpr auto kDialogWithin = 180s;
constexpr auto kIndexedWithin = 300s;
// A service manager kills what has not stopped 90 s after it was told to. A stop acted on at
// once ends well within this.
constexpr auto kStopWithin = 30s;
// The limit the daemon once gave the share dialog before it dropped the request (and GNOME's
// back-end with it), and some.
constexpr auto kPastTheOldAnswerLimit = 130s;

// Dictionary words, read reliably by the recogniser, and found nowhere else on the screen.
std::vector<std::string> distinctWords(size_t count) {
  std::vector<std::string> words = {"marmalade", "periwinkle", "cormorant", "tamarind", "quince", "lavender"};
  std::shuffle(words.begin(), words.end(), std::mt19937(std::random_device{}()));
  words.resize(count);
  return words;
}

std::string readText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The lines GLib and the libraries built on it write for a fault of their caller: an object
// released twice or used after its owner went, a signal left on a freed object.
std::string glibComplaints(const std::string& text) {
  std::string found;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("CRITICAL **") != std::string::npos || line.find("WARNING **") != std::string::npos) {
      found += line + "\n";
    }
  }
  return found;
}

class GnomeScreenCastIntegrationTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    missing_ = WaylandSession::missingPrograms(WaylandSession::Desktop::gnome);
    if (!missing_.empty()) return;
    try {
      session_ = new WaylandSession(WaylandSession::Options{.desktop = WaylandSession::Desktop::gnome});
      keyring_ = new testing::PrivateKeyring(*session_);
    } catch (const std::exception& error) {
      startFailure_ = error.what();
      delete session_;
      session_ = nullptr;
    }
  }

  static void TearDownTestSuite() {
    delete keyring_;
    keyring_ = nullptr;
    delete session_;
    session_ = nullptr;
  }

  void SetUp() override {
    if (!missing_.empty()) GTEST_SKIP() << "the headless GNOME desktop is not installed, missing: " << missing_;
    ASSERT_NE(session_, nullptr) << "the headless GNOME desktop did not start: " << startFailure_;
    folder_ = session_->userFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }

  void TearDown() override {
    if (daemon_) daemon_->stop(60s);
    daemon_.reset();
    for (testing::ServerProcess* window : windows_) window->stop();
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

  void startDaemon() {
    daemon_ = std::make_unique<ChildProcess>(ChildProcess::Options{
        .arguments = session_->asSessionUser({programBeside("orlumed")}),
        .environment = daemonEnvironment(),
        .standardErrorFile = (folder_ / ("orlumed-" + std::to_string(++starts_) + ".err")).string()});
  }

  // A terminal window of the session, on top and focused, with one line holding `word`.
  void showWord(const std::string& word) {
    windows_.push_back(&session_->start(
        {"foot", "--font=DejaVu Sans Mono:size=28", "--override=colors.background=ffffff",
         "--override=colors.foreground=000000", "--window-size-chars=34x4", "--", "sh", "-c",
         "printf 'Remember %s today\\n' \"$1\"; exec sleep 3600", "sh", word},
        "foot-" + word));
  }

  fs::path databaseFolder() const { return folder_ / "data" / "cc.zunt.orlume"; }
  fs::path tokenPath() const { return databaseFolder() / "state" / PortalFrameGrabber::restoreTokenFileName; }
  fs::path logPath() const { return folder_ / "state" / "cc.zunt.orlume" / "orlume-daemon.log"; }
  std::string log() const { return readText(logPath()); }
  // The log and what the daemons started by this test wrote to standard error before the log
  // took it over.
  std::string everythingWritten() const {
    std::string written = log();
    for (int start = 1; start <= starts_; ++start) {
      written += readText(folder_ / ("orlumed-" + std::to_string(start) + ".err"));
    }
    return written;
  }

  // The daemon's log lines of the running process.
  std::string runningDaemonSays(const std::string& words) const {
    const std::string pidTag = "] orlumed[" + std::to_string(daemon_->pid()) + "] ";
    std::istringstream lines(log());
    for (std::string line; std::getline(lines, line);) {
      if (line.find(pidTag) != std::string::npos && line.find(words) != std::string::npos) return line;
    }
    return "";
  }

  // The same, once the running daemon has said it (within `within`); empty when it never did.
  std::string runningDaemonSaysWithin(const std::string& words, std::chrono::milliseconds within) const {
    std::string line;
    testing::waitForCondition([&] { return !(line = runningDaemonSays(words)).empty(); }, within, 250ms);
    return line;
  }

  // When a log line was written ("[2026-12-16T04:58:50Z] …"), in nanoseconds since the epoch.
  static std::optional<int64_t> loggedAtNs(const std::string& line) {
    std::tm written{};
    if (line.size() < 22 || line[0] != '[' || ::strptime(line.c_str() + 1, "%Y-%m-%dT%H:%M:%SZ", &written) == nullptr) {
      return std::nullopt;
    }
    return static_cast<int64_t>(::timegm(&written)) * 1'000'000'000LL;
  }

  // What an orlumed command prints, run as the session's user.
  std::string orlumed(const std::vector<std::string>& arguments) const {
    std::vector<std::string> command = {programBeside("orlumed")};
    command.insert(command.end(), arguments.begin(), arguments.end());
    ChildProcess child(ChildProcess::Options{.arguments = session_->asSessionUser(command),
                                             .environment = daemonEnvironment(),
                                             .pipeStandardOutput = true,
                                             .standardErrorFile = (folder_ / (arguments.front() + ".err")).string()});
    std::string printed;
    while (auto line = child.readLine(60s)) printed += *line + "\n";
    child.wait();
    return printed;
  }

  // What `orlumed search` prints for `word`: the user's own road to the full-text index.
  std::string search(const std::string& word) const { return orlumed({"search", word}); }

  fs::path readinessPath() const { return databaseFolder() / "state" / ReadinessStateFile::fileName; }

  // The running daemon's readiness document once `holds` is true of it; nothing after `within`.
  std::optional<ReadinessState> readinessOnce(const std::function<bool(const ReadinessState&)>& holds,
                                              std::chrono::seconds within) const {
    std::optional<ReadinessState> seen;
    testing::waitForCondition(
        [&] {
          const auto state = ReadinessStateFile::read(readinessPath());
          if (!state || state->daemonPid != daemon_->pid() || !holds(*state)) return false;
          seen = state;
          return true;
        },
        within, 500ms);
    return seen;
  }

  // The user presses Check Again in the app's setup: a command file the running daemon takes up.
  void askForTheScreenAgain() const {
    const fs::path commands = databaseFolder() / ControlChannel::directoryName / ControlChannel::commandsDirectoryName;
    const fs::path file = commands / "setup-1-0000CAFE.json";
    const std::string write = "mkdir -p \"$1\" && printf '%s' '{\"action\":\"requestScreenRecording\"}' > \"$2\"";
    ASSERT_EQ(session_->run({"sh", "-c", write, "sh", commands.string(), file.string()}), 0);
  }

  // Whether a hit below the search's heading line holds the word.
  bool searchFinds(const std::string& word) const {
    std::istringstream lines(search(word));
    std::string line;
    std::getline(lines, line);  // "search: <n> hit(s) for "<word>"", which names it anyway
    // The hit shows the word as the screen had it, capital letters and all.
    const auto lower = [](std::string text) {
      std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
      return text;
    };
    while (std::getline(lines, line)) {
      if (lower(line).find(lower(word)) != std::string::npos) return true;
    }
    return false;
  }

  static std::string missing_;
  static std::string startFailure_;
  static WaylandSession* session_;
  static testing::PrivateKeyring* keyring_;
  fs::path folder_;
  std::unique_ptr<ChildProcess> daemon_;
  int starts_ = 0;
  std::vector<testing::ServerProcess*> windows_;
};

std::string GnomeScreenCastIntegrationTest::missing_;
std::string GnomeScreenCastIntegrationTest::startFailure_;
WaylandSession* GnomeScreenCastIntegrationTest::session_ = nullptr;
testing::PrivateKeyring* GnomeScreenCastIntegrationTest::keyring_ = nullptr;

// ---- inside the session -------------------------------------------------------------------

// Where the starting test names the database and hears that it was read.
constexpr const char* kDatabaseNote = "database";
constexpr const char* kCountedNote = "counted";

class GnomeScreenCastInSession : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!WaylandSession::isInsideSession()) GTEST_SKIP() << "runs only inside a test's Wayland session";
    const char* folder = std::getenv(WaylandSession::reportFolderVariable);
    ASSERT_NE(folder, nullptr);
    notes_ = folder;
  }

  // A reader of the database the starting test named in its notes.
  auto openNotedDatabase() const {
    std::string database = readText(notes_ / kDatabaseNote);
    while (!database.empty() && database.back() == '\n') database.pop_back();
    return OrlumeStore::openReader(database, makeProductKeyStore()->load());
  }

  fs::path notes_;
};

TEST_F(GnomeScreenCastInSession, TheDatabaseHoldsNoScreenRecord) {
  const fs::path& notes = notes_;
  const auto reader = openNotedDatabase();
  for (const char* table : {"moment", "ocr_observation", "video_chunk"}) {
    EXPECT_EQ(reader->read([&](DatabaseConnection& db) {
                    return db.scalar<int64_t>(std::string("SELECT count(*) FROM ") + table);
                  }).value_or(-1),
              0)
        << table;
  }
  std::ofstream(notes / kCountedNote) << "read\n";
}

// Every screen record belongs to the one monitor it shows: no moment, text or video chunk filed
// under no display, and a single display in all.
TEST_F(GnomeScreenCastInSession, EveryScreenRecordBelongsToTheOneMonitor) {
  const fs::path& notes = notes_;
  const auto reader = openNotedDatabase();
  const auto count = [&](const std::string& sql) {
    return reader->read([&](DatabaseConnection& db) { return db.scalar<int64_t>(sql); }).value_or(-1);
  };
  EXPECT_GT(count("SELECT count(*) FROM moment"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM moment WHERE display_id IS NULL"), 0);
  EXPECT_EQ(count("SELECT count(*) FROM video_chunk WHERE display_id IS NULL"), 0);
  EXPECT_EQ(count("SELECT count(DISTINCT display_id) FROM moment"), 1);
  EXPECT_EQ(count("SELECT count(DISTINCT display_id) FROM video_chunk"), 1);
  std::ofstream(notes / kCountedNote) << "read\n";
}

// ---- the daemon in the session --------------------------------------------------------------

TEST_F(GnomeScreenCastIntegrationTest, WordsOfANativeWindowReachTheFullTextIndex) {
  const std::string word = distinctWords(1).front();
  showWord(word);
  startDaemon();
  ASSERT_TRUE(session_->answerShareDialog("Share", kDialogWithin)) << log();
  EXPECT_TRUE(testing::waitForCondition([&] { return searchFinds(word); }, kIndexedWithin, 2s))
      << search(word) << log();
  EXPECT_NE(runningDaemonSays("Wayland screen cast open"), "") << log();
}

// A terminal user's road: foot in its own default (dark) colours and font, tiled to the left half
// of the screen beside the desktop, then maximised; each screen a page of a long listing, then the
// screen cleared and two new words shown under three empty lines with the prompt after them. The
// words stand still on a mostly empty dark page; each is found by the user's search.
TEST_F(GnomeScreenCastIntegrationTest, WordsShownAfterClearInAFootTerminalAreFoundBySearch) {
  const std::vector<std::vector<std::string>> screens = {
      {"kelbrimaxo", "dunvortel"}, {"prasquine", "moltibrek"}, {"fenwarosk", "glimtaver"}, {"harpendol", "quorvelin"}};
  const fs::path pipe = folder_ / "terminal";
  ASSERT_EQ(session_->run({"mkfifo", "-m", "0600", pipe.string()}), 0);
  windows_.push_back(&session_->start({"foot", "--", "sh", "-c", "while :; do cat \"$1\"; done", "sh", pipe.string()},
                                      "foot-terminal"));
  std::this_thread::sleep_for(2s);
  constexpr uint32_t superKey = 0xffeb, leftKey = 0xff51, upKey = 0xff52;
  session_->press({superKey, leftKey});
  const auto show = [&](const std::string& text) {
    std::ofstream terminal(pipe, std::ios::binary);
    terminal << text;
  };
  startDaemon();
  ASSERT_TRUE(session_->answerShareDialog("Share", kDialogWithin)) << log();
  std::vector<std::string> missed;
  for (size_t k = 0; k < screens.size(); ++k) {
    // Half of the screens beside the desktop, the others maximised.
    if (k == screens.size() / 2) session_->press({superKey, upKey});
    std::string listing = "$ ls -la /usr/share/doc | head -40\r\n";
    for (int line = 0; line < 40; ++line) {
      listing += "drwxr-xr-x  2 root root  4096 Mar 14 10:2" + std::to_string(line % 10) + " libdoc" +
                 std::to_string(line * 7 + static_cast<int>(k)) + "\r\n";
    }
    show("\033[H\033[2J" + listing + "$ ");
    std::this_thread::sleep_for(6s);
    show("\033[H\033[2J\033[3J\r\n\r\n\r\n" + screens[k][0] + " " + screens[k][1] + "\r\n$ ");
    for (const std::string& word : screens[k]) {
      if (!testing::waitForCondition([&] { return searchFinds(word); }, 90s, 2s)) missed.push_back(word);
    }
  }
  EXPECT_EQ(missed, std::vector<std::string>{}) << log();
  RecordProperty("words missed", ::testing::PrintToString(missed));
}

TEST_F(GnomeScreenCastIntegrationTest, TheRestoreTokenIsKeptPrivateAndARestartedDaemonReopensTheCastUnasked) {
  const std::vector<std::string> words = distinctWords(2);
  showWord(words[0]);
  startDaemon();
  ASSERT_TRUE(session_->answerShareDialog("Share", kDialogWithin)) << log();
  ASSERT_TRUE(testing::waitForCondition([&] { return fs::exists(tokenPath()); }, 60s, 500ms))
      << "no restore token was kept\n" << log();
  struct stat token {};
  ASSERT_EQ(::stat(tokenPath().c_str(), &token), 0);
  EXPECT_EQ(token.st_mode & 0777, 0600u);
  EXPECT_GT(token.st_size, 1);
  daemon_->stop(60s);
  EXPECT_EQ(daemon_->wait(), 0) << log();

  // Nobody answers now: a dialog would hold the cast until it timed out, and nothing new would
  // reach the index.
  showWord(words[1]);
  startDaemon();
  EXPECT_TRUE(testing::waitForCondition([&] { return searchFinds(words[1]); }, kIndexedWithin, 2s))
      << search(words[1]) << log();
  EXPECT_NE(runningDaemonSays("Wayland screen cast open"), "") << log();
  EXPECT_EQ(runningDaemonSays("screen capture waits"), "") << log();
  EXPECT_FALSE(session_->shareDialogIsOpen());
  ASSERT_EQ(::stat(tokenPath().c_str(), &token), 0);
  EXPECT_EQ(token.st_mode & 0777, 0600u);
}

TEST_F(GnomeScreenCastIntegrationTest, ARefusedShareDialogLeavesCaptureWaitingWithItsReasonAndNothingRecorded) {
  const std::string word = distinctWords(1).front();
  showWord(word);
  startDaemon();
  ASSERT_TRUE(session_->answerShareDialog("Cancel", kDialogWithin)) << log();

  const fs::path readiness = databaseFolder() / "state" / ReadinessStateFile::fileName;
  std::optional<CaptureWaiting> waiting;
  ASSERT_TRUE(testing::waitForCondition(
      [&] {
        const auto state = ReadinessStateFile::read(readiness);
        if (!state || state->daemonPid != daemon_->pid() || !state->captureWaiting) return false;
        waiting = state->captureWaiting;
        // The open dialog is a wait too, for the answer that has not come yet.
        return waiting->cause == CaptureWaiting::Cause::screenCastUnavailable && !waiting->dialogOpen;
      },
      120s, 500ms))
      << readText(readiness) << log();
  EXPECT_FALSE(waiting->message.empty());
  EXPECT_NE(runningDaemonSays("screen capture waits"), "") << log();

  // The user answered: later attempts (every 30 s) do not ask again, and the screen stays
  // unrecorded meanwhile.
  EXPECT_FALSE(testing::waitForCondition([&] { return session_->shareDialogIsOpen(); }, 45s, 1s)) << log();
  const auto state = ReadinessStateFile::read(readiness);
  ASSERT_TRUE(state && state->captureWaiting) << readText(readiness);
  EXPECT_EQ(state->captureWaiting->cause, CaptureWaiting::Cause::screenCastUnavailable);
  EXPECT_FALSE(fs::exists(tokenPath()));
  EXPECT_FALSE(searchFinds(word)) << search(word);
  std::ofstream(session_->reportFolder() / kDatabaseNote) << (databaseFolder() / "orlume.sqlite").string() << "\n";
  EXPECT_EQ(session_->runThisTestInSession("GnomeScreenCastInSession.TheDatabaseHoldsNoScreenRecord"), 0);
  EXPECT_TRUE(fs::exists(session_->reportFolder() / kCountedNote)) << "the database was not read in the session";
  fs::remove(session_->reportFolder() / kCountedNote);
}

// Before the share dialog is answered, the readiness file, `orlumed readiness` and what the app
// shows from that file all say the screen waits for the user's answer; never a coded state, and
// never that system sound (recorded through the sound server) is denied.
TEST_F(GnomeScreenCastIntegrationTest, BeforeTheShareDialogIsAnsweredEverySurfaceSaysTheScreenWaitsForIt) {
  startDaemon();
  ASSERT_TRUE(testing::waitForCondition([&] { return session_->shareDialogIsOpen(); }, kDialogWithin, 1s)) << log();
  const auto asking = readinessOnce(
      [](const ReadinessState& state) { return state.captureWaiting && state.captureWaiting->dialogOpen; }, 60s);
  ASSERT_TRUE(asking) << readText(readinessPath()) << log();
  EXPECT_EQ(asking->captureWaiting->cause, CaptureWaiting::Cause::screenCastUnavailable);
  EXPECT_EQ(asking->captureWaiting->message, ScreenCastStatus::dialogWords);
  EXPECT_EQ(asking->captureWaiting->nextAttemptNs, std::nullopt);

  const std::string report = orlumed({"readiness"});
  EXPECT_NE(report.find("screen (desktop portal\u2019s screen cast): waiting for you to answer the desktop\u2019s "
                        "share dialog"),
            std::string::npos)
      << report;
  EXPECT_NE(report.find("capture starts once you answer it"), std::string::npos) << report;
  for (const char* untrue : {"notDetermined", "system-audio", "next try due now"}) {
    EXPECT_EQ(report.find(untrue), std::string::npos) << untrue << "\n" << report;
  }
  // Preflight says the same, and asks only for the answer: the service runs already.
  const std::string preflight = orlumed({"preflight"});
  EXPECT_NE(preflight.find("waiting for you to answer the desktop\u2019s share dialog"), std::string::npos) << preflight;
  EXPECT_NE(preflight.find("the desktop's share dialog is open now"), std::string::npos) << preflight;
  for (const char* untrue : {"notDetermined", "start it", "systemctl"}) {
    EXPECT_EQ(preflight.find(untrue), std::string::npos) << untrue << "\n" << preflight;
  }
  // The daemon's own log says the screen waits for the answer, never that it was refused.
  EXPECT_NE(runningDaemonSaysWithin("the screen is not recorded \u2014 The screen waits for your answer", 60s), "")
      << log();
  for (const char* untrue : {"notDetermined", "not granted"}) {
    EXPECT_EQ(runningDaemonSays(untrue), "") << untrue << "\n" << log();
  }

  ASSERT_TRUE(session_->answerShareDialog("Share", kDialogWithin)) << log();
  ASSERT_TRUE(readinessOnce(
      [](const ReadinessState& state) {
        return !state.captureWaiting && state.permissions.screenRecording == PermissionState::granted;
      },
      60s))
      << readText(readinessPath()) << log();
  const std::string shared = orlumed({"readiness"});
  EXPECT_NE(shared.find("\u2713 screen (desktop portal\u2019s screen cast): shared"), std::string::npos) << shared;
}

// A cast that opens after a refusal (Cancel, then Check Again, then Share) files its frames under
// the monitor it shows from the first one on: no phantom display, no chunk without one.
TEST_F(GnomeScreenCastIntegrationTest, ACastSharedAfterACancelFilesEveryFrameUnderItsMonitor) {
  const std::string word = distinctWords(1).front();
  showWord(word);
  startDaemon();
  ASSERT_TRUE(session_->answerShareDialog("Cancel", kDialogWithin)) << log();
  ASSERT_TRUE(readinessOnce(
      [](const ReadinessState& state) {
        return state.captureWaiting && !state.captureWaiting->dialogOpen &&
               state.captureWaiting->cause == CaptureWaiting::Cause::screenCastUnavailable;
      },
      120s))
      << readText(readinessPath()) << log();

  askForTheScreenAgain();
  // The dialog open again is said as such, not as the refusal before it.
  ASSERT_TRUE(readinessOnce(
      [](const ReadinessState& state) { return state.captureWaiting && state.captureWaiting->dialogOpen; },
      kDialogWithin))
      << readText(readinessPath()) << log();
  ASSERT_TRUE(session_->answerShareDialog("Share", kDialogWithin)) << log();
  ASSERT_TRUE(testing::waitForCondition([&] { return searchFinds(word); }, kIndexedWithin, 2s))
      << search(word) << log();

  std::ofstream(session_->reportFolder() / kDatabaseNote) << (databaseFolder() / "orlume.sqlite").string() << "\n";
  EXPECT_EQ(session_->runThisTestInSession("GnomeScreenCastInSession.EveryScreenRecordBelongsToTheOneMonitor"), 0)
      << log();
  EXPECT_TRUE(fs::exists(session_->reportFolder() / kCountedNote)) << "the database was not read in the session";
  fs::remove(session_->reportFolder() / kCountedNote);
}

// Applications on the accessibility bus, with many elements each, close as the daemon is stopped
// (a session ending): the reader was walking them, and the stop leaves no complaint of GLib or
// the libraries on it. The race is narrow, so it is run a few times, each a daemon of its own
// (the restore token spares the dialog after the first); whichever road reads a window, its word
// reaches the index.
TEST_F(GnomeScreenCastIntegrationTest, ApplicationsClosingAsTheDaemonStopsLeaveNoLibraryComplaint) {
  const std::vector<std::string> words = distinctWords(4);
  for (size_t round = 0; round < words.size(); ++round) {
    SCOPED_TRACE("round " + std::to_string(round + 1));
    std::vector<testing::ServerProcess*> applications;
    for (int window = 0; window < 3; ++window) {
      std::string rows = "\"Remember " + words[round] + " today\"";
      for (int row = 0; row < 40; ++row) rows += ", \"Row " + std::to_string(row) + "\"";
      const std::string content = "{\"kind\": \"application\", \"title\": \"Ledger " + std::to_string(window) +
                                  "\", \"rows\": [" + rows + "], \"buttons\": [\"Cancel\", \"Save\"]}";
      const std::string name = "ledger-" + std::to_string(round) + "-" + std::to_string(window);
      applications.push_back(&session_->start({"env", "GSETTINGS_BACKEND=memory", programBeside("application-window.py"),
                                               content, "--width", "600", "--height", "500"},
                                              name));
      windows_.push_back(applications.back());
    }
    startDaemon();
    if (round == 0) {
      ASSERT_TRUE(session_->answerShareDialog("Share", kDialogWithin)) << log();
    }
    ASSERT_TRUE(testing::waitForCondition([&] { return searchFinds(words[round]); }, kIndexedWithin, 2s))
        << search(words[round]) << log();

    applications[0]->stop();
    applications[1]->stop();
    searchFinds(words[round]);
    applications[2]->stop();
    daemon_->stop(kStopWithin);
    EXPECT_EQ(daemon_->wait(), 0) << log();
    EXPECT_NE(runningDaemonSays("finalized; exiting"), "") << log();
    const std::string complaints = glibComplaints(everythingWritten());
    ASSERT_EQ(complaints, "") << everythingWritten();
  }
}

// A back-end brought down takes the session's casts with it (nothing restarts it here), so the
// dialog that is never answered gets a session of its own.
class GnomeShareDialogIntegrationTest : public GnomeScreenCastIntegrationTest {};

TEST_F(GnomeShareDialogIntegrationTest, ADialogNobodyAnswersHoldsNothingAndAStopIsActedOnAtOnce) {
  startDaemon();
  ASSERT_TRUE(testing::waitForCondition([&] { return session_->shareDialogIsOpen(); }, kDialogWithin, 1s)) << log();
  const auto dialogShown = std::chrono::steady_clock::now();

  // Capture says it waits for the answer; no try is due meanwhile.
  const fs::path readiness = databaseFolder() / "state" / ReadinessStateFile::fileName;
  std::optional<ReadinessState> state;
  const auto read = [&] {
    state = ReadinessStateFile::read(readiness);
    return state && state->daemonPid == daemon_->pid() && state->captureWaiting;
  };
  const bool saysItWaits = testing::waitForCondition([&] { return read() && state->captureWaiting->dialogOpen; }, 60s, 500ms);
  EXPECT_TRUE(saysItWaits) << readText(readiness) << log();
  if (saysItWaits) {
    EXPECT_EQ(state->captureWaiting->nextAttemptNs, std::nullopt);
    EXPECT_NE(state->captureWaiting->message.find("share dialog"), std::string::npos) << state->captureWaiting->message;
  }
  // The dialog is told as soon as it is asked for, not once the call that asked gives up waiting
  // for the answer a few seconds later (setup would open over the dialog meanwhile).
  const std::string gaveUp = runningDaemonSaysWithin("waiting for the answer to the desktop portal\u2019s share dialog", 60s);
  EXPECT_NE(gaveUp, "") << log();
  if (saysItWaits && !gaveUp.empty()) {
    const auto loggedAt = loggedAtNs(gaveUp);
    ASSERT_TRUE(loggedAt.has_value()) << gaveUp;
    // The log's time has whole seconds; the call waits five before it gives up.
    EXPECT_LT(state->captureWaiting->sinceNs, *loggedAt - 2'000'000'000LL)
        << "readiness told the dialog only once the asking call stopped waiting\n" << readText(readiness) << gaveUp;
  }

  // Nobody answers, past the limit the portal client once gave the dialog: it stays open and
  // asked once, no capture cycle is reported stalled, and nothing calls the screen unshareable.
  const auto shownFor = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - dialogShown);
  EXPECT_FALSE(testing::waitForCondition([&] { return read() && !state->captureWaiting->dialogOpen; },
                                         kPastTheOldAnswerLimit - shownFor, 2s))
      << "the wait for the answer ended by itself: " << readText(readiness) << log();
  EXPECT_TRUE(session_->shareDialogIsOpen()) << log();
  EXPECT_TRUE(session_->portalBackEndAnswers()) << "GNOME's portal back-end went down while its dialog waited\n" << log();
  EXPECT_EQ(runningDaemonSays("STALLED"), "") << log();
  EXPECT_EQ(runningDaemonSays("cannot share the screen"), "") << log();
  EXPECT_EQ(runningDaemonSays("did not answer"), "") << log();

  const auto asked = std::chrono::steady_clock::now();
  daemon_->stop(kStopWithin);
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - asked);
  RecordProperty("stopMilliseconds", static_cast<int>(took.count()));
  EXPECT_EQ(daemon_->wait(), 0) << "the stop took more than " << kStopWithin.count() << " s\n" << log();
  EXPECT_NE(runningDaemonSays("finalized; exiting"), "") << log();
  EXPECT_EQ(glibComplaints(everythingWritten()), "") << everythingWritten();
  EXPECT_TRUE(testing::waitForCondition([&] { return !session_->shareDialogIsOpen(); }, 20s, 1s))
      << "the dialog outlived the daemon";
}

}  // namespace
}  // namespace orlume
