// The daemon program end to end: Xvfb with openbox, a private session bus with gnome-keyring,
// and orlumed with its data, state and runtime folders in a temporary folder. A window shows a
// word; the word must reach the encrypted database's full-text index, readiness and heartbeat
// must be written, SIGTERM must stop it cleanly, and a killed daemon must lose no committed row
// and capture again after a restart.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "OrlumeCore/Crypto/SecretServiceKeyStore.hpp"
#include "OrlumeCore/Observability/ReadinessStateFile.hpp"
#include "OrlumeCore/Storage/CaptureClock.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/ChildProcess.hpp"
#include "Support/PrivateKeyring.hpp"
#include "Support/PrivateSessionBus.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "Support/WaitForCondition.hpp"
#include "Support/X11TestWindow.hpp"
#include "Support/XvfbServer.hpp"

namespace orlume {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ChildProcess;

// A word found nowhere else on the screen or in the fresh database. Dictionary words, because
// the recogniser reads them reliably where random letters and digits ("l" and "1") are not.
std::string uniqueWord(const std::vector<std::string>& choices) {
  std::random_device device;
  std::mt19937 random(device());
  return choices[std::uniform_int_distribution<size_t>(0, choices.size() - 1)(random)];
}

std::string readText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class DaemonIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bus_ = std::make_unique<testing::PrivateSessionBus>();
    bus_->becomeSessionBusOfThisProcess();
    keyring_ = std::make_unique<testing::PrivateKeyring>(*bus_);
    x_ = std::make_unique<testing::XvfbServer>();
    fs::create_directories(folder_ / "runtime");
    fs::permissions(folder_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  }

  ChildProcess::Environment daemonEnvironment() const {
    ChildProcess::Environment environment = x_->environment();
    environment["DBUS_SESSION_BUS_ADDRESS"] = bus_->address();
    environment["HOME"] = (folder_ / "home").string();
    environment["XDG_DATA_HOME"] = (folder_ / "data").string();
    environment["XDG_STATE_HOME"] = (folder_ / "state").string();
    environment["XDG_CONFIG_HOME"] = (folder_ / "config").string();
    environment["XDG_RUNTIME_DIR"] = (folder_ / "runtime").string();
    return environment;
  }

  std::unique_ptr<ChildProcess> startDaemon() {
    const fs::path program = fs::path(ChildProcess::currentExecutable()).parent_path() / "orlumed";
    return std::make_unique<ChildProcess>(ChildProcess::Options{.arguments = {program.string()},
                                                                .environment = daemonEnvironment()});
  }

  // The user is present: capture skips a screen whose user has been idle 90 s.
  void touchInput() { x_->run({"xdotool", "mousemove", "--sync", std::to_string(5 + moves_++ % 7), "5"}); }

  std::unique_ptr<testing::X11TestWindow> showWord(const std::string& word, int16_t y) {
    auto window = std::make_unique<testing::X11TestWindow>(testing::X11TestWindow::Options{
        .display = x_->display(), .x = 200, .y = y, .width = 1100, .height = 220, .title = "Notes",
        .textLines = {"Remember " + word + " today"}, .fontPixels = 48});
    EXPECT_TRUE(testing::waitForCondition([&] { return window->isViewable(); }, 10s));
    window->activate();
    return window;
  }

  fs::path databasePath() const { return folder_ / "data" / "cc.zunt.orlume" / "orlume.sqlite"; }
  fs::path logPath() const { return folder_ / "state" / "cc.zunt.orlume" / "orlume-daemon.log"; }
  fs::path readinessPath() const { return folder_ / "data" / "cc.zunt.orlume" / "state" / "readiness.json"; }

  // Runs `body` on a reader of the encrypted database, with the key from the private keyring.
  template <class Body>
  auto withReader(Body body) {
    auto key = makeProductKeyStore()->load();
    auto reader = OrlumeStore::openReader(databasePath(), key);
    return reader->read([&](DatabaseConnection& db) { return body(db); });
  }

  bool wordIndexed(const std::string& word) {
    try {
      return withReader([&](DatabaseConnection& db) {
               return db.scalar<int64_t>("SELECT count(*) FROM ocr_fts WHERE ocr_fts MATCH ?", word);
             }).value_or(0) > 0;
    } catch (const std::exception&) {
      return false;  // not created yet
    }
  }

  std::set<int64_t> ids(const char* table) {
    return withReader([&](DatabaseConnection& db) {
      std::set<int64_t> found;
      db.forEach(std::string("SELECT id FROM ") + table, [&](const Statement& row) { found.insert(row.get<int64_t>(0)); });
      return found;
    });
  }

  testing::TemporaryDirectory folder_;
  std::unique_ptr<testing::PrivateSessionBus> bus_;
  std::unique_ptr<testing::PrivateKeyring> keyring_;
  std::unique_ptr<testing::XvfbServer> x_;
  int moves_ = 0;
};

TEST_F(DaemonIntegrationTest, CapturesTextPublishesReadinessStopsCleanlyAndSurvivesAKill) {
  const std::string first = uniqueWord({"marmalade", "periwinkle", "cormorant", "tamarind"});
  auto window = showWord(first, 200);
  touchInput();

  // Run 1: the word reaches the index, readiness and heartbeat are written, SIGTERM is clean.
  auto daemon = startDaemon();
  ASSERT_TRUE(testing::waitForCondition([&] { return wordIndexed(first); }, 20s, 500ms))
      << readText(logPath());

  const std::string readinessText = readText(readinessPath());
  const auto ordered = nlohmann::ordered_json::parse(readinessText);
  std::vector<std::string> keys;
  for (const auto& item : ordered.items()) keys.push_back(item.key());
  EXPECT_TRUE(std::is_sorted(keys.begin(), keys.end())) << readinessText;
  const ReadinessState readiness = ReadinessStateFile::decode(readinessText);
  EXPECT_EQ(readiness.daemonPid, daemon->pid());
  EXPECT_TRUE(readiness.isFresh(CaptureClock::wallclockNanosNow(), 45));
  EXPECT_EQ(readiness.permissions.screenRecording, PermissionState::granted);

  const std::string pidTag = "] orlumed[" + std::to_string(daemon->pid()) + "] ";
  ASSERT_TRUE(testing::waitForCondition(
      [&] { return readText(logPath()).find(pidTag + "heartbeat\n") != std::string::npos; }, 20s, 250ms));
  daemon->stop(30s);
  EXPECT_EQ(daemon->wait(), 0);
  const std::string log = readText(logPath());
  EXPECT_NE(log.find(pidTag + "capture engine started \u2192 " + databasePath().string() + "\n"), std::string::npos);
  EXPECT_NE(log.find(pidTag + "signal 15 \u2014 clean stop, finalizing open media\u2026\n"), std::string::npos);
  EXPECT_NE(log.find(pidTag + "finalized; exiting\n"), std::string::npos);
  EXPECT_NE(log.find(pidTag + "capture: readiness state loop ready"), std::string::npos);
  // The audio folder is repaired before capture, and the media loops say how they run.
  EXPECT_NE(log.find(pidTag + "capture: boot reconcile \u2014 no stranded plaintext audio (clean)\n"), std::string::npos);
  EXPECT_NE(log.find(pidTag + "capture: retention: disabled (set ORLUME_VIDEO_BUDGET_MB / _AUDIO_BUDGET_MB to enable)\n"),
            std::string::npos);
  EXPECT_NE(log.find(pidTag + "capture: audio compaction loop ready"), std::string::npos);

  // Run 2: capture starts again; then the process is killed outright.
  const std::set<int64_t> momentsBefore = ids("moment");
  touchInput();
  daemon = startDaemon();
  ASSERT_TRUE(testing::waitForCondition([&] { return ids("moment").size() > momentsBefore.size(); }, 20s, 500ms))
      << readText(logPath());
  ::kill(daemon->pid(), SIGKILL);
  daemon->wait();
  const std::set<int64_t> moments = ids("moment");
  const std::set<int64_t> observations = ids("ocr_observation");

  // Run 3: every committed row is still there and capture goes on.
  window.reset();
  const std::string second = uniqueWord({"gooseberry", "lighthouse", "pinecone", "saxophone"});
  auto next = showWord(second, 500);
  touchInput();
  daemon = startDaemon();
  ASSERT_TRUE(testing::waitForCondition([&] { return wordIndexed(second); }, 20s, 500ms)) << readText(logPath());
  const std::set<int64_t> momentsAfter = ids("moment");
  const std::set<int64_t> observationsAfter = ids("ocr_observation");
  EXPECT_TRUE(std::includes(momentsAfter.begin(), momentsAfter.end(), moments.begin(), moments.end()));
  EXPECT_TRUE(std::includes(observationsAfter.begin(), observationsAfter.end(), observations.begin(),
                            observations.end()));
  EXPECT_TRUE(wordIndexed(first));
  daemon->stop(30s);
  EXPECT_EQ(daemon->wait(), 0);
}

}  // namespace
}  // namespace orlume
