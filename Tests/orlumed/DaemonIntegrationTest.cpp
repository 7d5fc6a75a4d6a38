// The daemon program end to end: Xvfb with openbox, a private session bus with gnome-keyring,
// a private sound server with a speaker and a room sink, and orlumed with its data, state and
// runtime folders in a temporary folder. A window shows a word; the word must reach the
// encrypted database's full-text index, readiness and heartbeat must be written, SIGTERM must
// stop it cleanly, and a killed daemon must lose no committed row and capture again after a
// restart. While the screen changes and speech plays, video and both audio channels must be
// kept sealed, and files stranded by a kill must be secured at the next start. Speech recorded
// while the speech model is absent must wait for it and be transcribed once it arrives.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <map>
#include <random>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "OrlumeCore/Video/VideoChunk.hpp"
#include "OrlumeCore/Crypto/MediaVault.hpp"
#include "OrlumeCore/Crypto/SecretServiceKeyStore.hpp"
#include "OrlumeCore/Observability/ReadinessStateFile.hpp"
#include "OrlumeCore/Speech/ModelPrefetch.hpp"
#include "OrlumeCore/Storage/CaptureClock.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "OrlumeCore/Capture/TesseractOCREngine.hpp"
#include "Support/ChildProcess.hpp"
#include "Support/DenseInkPicture.hpp"
#include "Support/LocalHttpServer.hpp"
#include "Support/PrivateAccessibilityBus.hpp"
#include "Support/PrivateKeyring.hpp"
#include "Support/PrivateSessionBus.hpp"
#include "Support/PrivateSoundServer.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "Support/WaitForCondition.hpp"
#include "Support/WhisperModelFile.hpp"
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

bool endsWith(const std::string& text, const std::string& suffix) {
  return text.size() >= suffix.size() && text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// The regular files of a folder by name; nothing for a missing folder.
std::set<std::string> filesIn(const fs::path& folder) {
  std::set<std::string> names;
  std::error_code ignored;
  for (const auto& entry : fs::directory_iterator(folder, ignored)) {
    if (entry.is_regular_file(ignored)) names.insert(entry.path().filename().string());
  }
  return names;
}

std::set<std::string> plaintextFilesIn(const fs::path& folder) {
  std::set<std::string> names;
  for (const std::string& name : filesIn(folder)) {
    if (!endsWith(name, MediaVault::encryptedSuffix)) names.insert(name);
  }
  return names;
}

// The first line a program prints on standard output.
std::string firstLineOf(std::vector<std::string> arguments) {
  ChildProcess child(ChildProcess::Options{.arguments = std::move(arguments),
                                           .environment = ChildProcess::currentEnvironment(),
                                           .pipeStandardOutput = true});
  std::string first;
  if (auto line = child.readLine(30s)) first = *line;
  while (child.readLine(30s)) {
  }
  child.wait();
  return first;
}

class DaemonIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bus_ = std::make_unique<testing::PrivateSessionBus>();
    bus_->becomeSessionBusOfThisProcess();
    keyring_ = std::make_unique<testing::PrivateKeyring>(*bus_);
    x_ = std::make_unique<testing::XvfbServer>();
    sound_ = std::make_unique<testing::PrivateSoundServer>(testing::PrivateSoundServer::Input::hearsRoom);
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
    environment["PULSE_SERVER"] = sound_->address();
    // The boot's model download must never leave the machine: port 9 refuses at once.
    environment["ORLUME_MODEL_BASE_URL"] = "http://127.0.0.1:9";
    for (const auto& [name, value] : environmentOverrides_) environment[name] = value;
    return environment;
  }

  static fs::path daemonProgram() { return fs::path(ChildProcess::currentExecutable()).parent_path() / "orlumed"; }

  std::unique_ptr<ChildProcess> startDaemon() {
    return std::make_unique<ChildProcess>(ChildProcess::Options{.arguments = {daemonProgram().string()},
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
  fs::path videoFolder() const { return folder_ / "data" / "cc.zunt.orlume" / "video"; }
  fs::path audioFolder() const { return folder_ / "data" / "cc.zunt.orlume" / "audio"; }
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

  // Every folder below `top` is 0700 and every file 0600 (files may come and go meanwhile).
  void expectPrivate(const fs::path& top) {
    std::error_code error;
    for (auto entry = fs::recursive_directory_iterator(top, error); !error && entry != fs::recursive_directory_iterator();
         entry.increment(error)) {
      std::error_code gone;
      const fs::file_status status = fs::symlink_status(entry->path(), gone);
      if (gone) continue;
      const fs::perms mode = status.permissions() & fs::perms::all;
      if (fs::is_directory(status)) {
        EXPECT_EQ(mode, fs::perms::owner_all) << entry->path();
      } else {
        EXPECT_EQ(mode, fs::perms::owner_read | fs::perms::owner_write) << entry->path();
      }
    }
    EXPECT_EQ(fs::status(top).permissions() & fs::perms::all, fs::perms::owner_all) << top;
  }

  // Every media file of both folders is sealed.
  void expectNothingPlaintextAtRest() {
    EXPECT_EQ(plaintextFilesIn(videoFolder()), std::set<std::string>{}) << readText(logPath());
    EXPECT_EQ(plaintextFilesIn(audioFolder()), std::set<std::string>{}) << readText(logPath());
  }

  // Records with the daemon, unplugs its microphone mid-segment and checks what is kept.
  void unplugMicrophoneMidSegment();

  testing::TemporaryDirectory folder_;
  std::unique_ptr<testing::PrivateSessionBus> bus_;
  std::unique_ptr<testing::PrivateKeyring> keyring_;
  std::unique_ptr<testing::XvfbServer> x_;
  std::unique_ptr<testing::PrivateSoundServer> sound_;
  int moves_ = 0;
  ChildProcess::Environment environmentOverrides_;
};

// An offline first run: the speech model is not there and its server cannot be reached. Speech
// recorded meanwhile waits without spending an attempt, readiness says why the download failed
// and when it is tried again, and once the server appears the daemon's own retry fetches the
// model and every segment recorded before it is transcribed.
TEST_F(DaemonIntegrationTest, SpeechRecordedBeforeTheModelArrivesIsTranscribedOnceItDoes) {
  // A random-weight model the daemon is told to use, served later from a port that refuses now.
  const fs::path served = folder_ / "served" / "ggml-tiny-random.en.bin";
  fs::create_directories(served.parent_path());
  testing::writeWhisperModel(served);
  std::string base;
  {
    testing::LocalHttpServer reserved{""};
    base = reserved.baseURL();
  }
  const auto port = static_cast<uint16_t>(std::stoi(base.substr(base.rfind(':') + 1)));
  environmentOverrides_["ORLUME_MODEL_BASE_URL"] = base;
  environmentOverrides_["ORLUME_SPEECH_MODEL"] =
      "tiny-random.en," + std::to_string(fs::file_size(served)) + "," + sha1OfFile(served);
  const fs::path modelFile = databasePath().parent_path() / "models" / "tiny-random.en" / "ggml-tiny-random.en.bin";

  // Run 1: speech plays into both channels while the loop waits; a clean stop closes the segments.
  const fs::path speech = sound_->speak("The quarterly review starts at ten. Please bring your notes.", "speech");
  auto window = showWord("harbor", 200);
  touchInput();
  auto daemon = startDaemon();
  ASSERT_TRUE(testing::waitForCondition(
      [&] { return readText(logPath()).find("transcription waits for the speech model tiny-random.en") != std::string::npos; },
      90s, 500ms))
      << readText(logPath());
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(sound_->play(speech, testing::PrivateSoundServer::speakerSink), 0);
    EXPECT_EQ(sound_->play(speech, testing::PrivateSoundServer::roomSink), 0);
    touchInput();
  }
  daemon->stop(60s);
  EXPECT_EQ(daemon->wait(), 0);
  const auto waiting = withReader([](DatabaseConnection& db) {
    std::map<int64_t, std::string> found;
    db.forEach(
        "SELECT s.id, coalesce((SELECT j.state || ' ' || j.attempts FROM job j "
        "WHERE j.idempotency_key = 'transcribe-' || s.id), 'no job') "
        "FROM audio_segment s WHERE s.deleted_at IS NULL AND s.transcribed = 0",
        [&](const Statement& row) { found[row.get<int64_t>(0)] = row.get<std::string>(1); });
    return found;
  });
  ASSERT_FALSE(waiting.empty()) << readText(logPath());
  for (const auto& [id, job] : waiting) EXPECT_EQ(job, "pending 0") << "segment " << id;
  EXPECT_FALSE(fs::exists(modelFile));

  // Run 2, still offline: readiness tells why the download failed and when it is tried again.
  daemon = startDaemon();
  std::optional<ReadinessState::Model> transcription;
  ASSERT_TRUE(testing::waitForCondition(
      [&] {
        const auto state = ReadinessStateFile::read(readinessPath());
        if (!state || state->daemonPid != daemon->pid()) return false;  // not the first run's file
        for (const auto& model : state->models) {
          if (model.asset == ModelAsset::transcription && model.failure && model.retryAtNs) transcription = model;
        }
        return transcription.has_value();
      },
      60s, 500ms))
      << readText(logPath());
  EXPECT_TRUE(transcription->failure->starts_with("host unreachable: ")) << *transcription->failure;

  // The server appears; the retry a minute after the failure fetches the model, and the loop
  // transcribes every segment recorded before.
  testing::LocalHttpServer server{readText(served), port};
  const auto allTranscribed = [&] {
    return withReader([&](DatabaseConnection& db) {
      for (const auto& [id, job] : waiting) {
        if (db.scalar<int64_t>("SELECT transcribed FROM audio_segment WHERE id = ?", id).value_or(0) != 1) return false;
      }
      return true;
    });
  };
  EXPECT_TRUE(testing::waitForCondition(allTranscribed, 240s, 1s)) << readText(logPath());
  EXPECT_TRUE(fs::exists(modelFile));
  const std::string log = readText(logPath());
  EXPECT_NE(log.find("speech model tiny-random.en in place \u2014 transcribing the segments that waited for it"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("transcribed "), std::string::npos) << log;
  daemon->stop(60s);
  EXPECT_EQ(daemon->wait(), 0);
}

TEST_F(DaemonIntegrationTest, CapturesTextPublishesReadinessStopsCleanlyAndSurvivesAKill) {
  const std::string first = uniqueWord({"marmalade", "periwinkle", "cormorant", "tamarind"});
  auto window = showWord(first, 200);
  touchInput();
  // A data folder left open to others by an earlier version is closed once, with a log line.
  const fs::path dataFolder = databasePath().parent_path();
  fs::create_directories(dataFolder);
  fs::permissions(dataFolder, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                  fs::perms::others_read | fs::perms::others_exec,
                  fs::perm_options::replace);
  ::umask(022);  // the daemon inherits a desktop session's usual mask and must not rely on it

  // Run 1: the word reaches the index, readiness and heartbeat are written, SIGTERM is clean.
  auto daemon = startDaemon();
  ASSERT_TRUE(testing::waitForCondition([&] { return wordIndexed(first); }, 20s, 500ms))
      << readText(logPath());
  // Everything the running daemon made (the database with its journals, readiness, the log, the
  // media folders and recordings in progress) is the user's alone.
  expectPrivate(dataFolder);
  expectPrivate(logPath().parent_path());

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
  EXPECT_NE(log.find(pidTag + "capture: enrichment loop ready (on-device NER; people/orgs/places/links)\n"),
            std::string::npos);
  EXPECT_NE(log.find(pidTag + "capture: segmentation loop ready (idle-rebuilt episodes; gap/app/pause/boot boundaries)\n"),
            std::string::npos);
  EXPECT_NE(log.find(pidTag + "capture: knowledge-graph loop ready (idle-rebuilt edges; appears_in + co_occurs_with)\n"),
            std::string::npos);
  // The audio folder is repaired before capture, and the media loops say how they run.
  EXPECT_NE(log.find(pidTag + "capture: boot reconcile \u2014 no stranded plaintext audio (clean)\n"), std::string::npos);
  EXPECT_NE(log.find(pidTag + "capture: retention: disabled (set ORLUME_VIDEO_BUDGET_MB / _AUDIO_BUDGET_MB to enable)\n"),
            std::string::npos);
  EXPECT_NE(log.find(pidTag + "capture: audio compaction loop ready"), std::string::npos);
  EXPECT_NE(log.find(pidTag + "capture: full-text index merge loop ready (bounded steps at idle)\n"), std::string::npos);
  EXPECT_NE(log.find(pidTag + "capture: scene loop ready (on-device scene tags over retained frames)\n"),
            std::string::npos);
  EXPECT_NE(log.find(pidTag + "privacy: " + dataFolder.string() +
                     " was open to other users (mode 0755); now 0700, so only you can read what is kept there\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("capture: capture:"), std::string::npos);
  expectPrivate(dataFolder);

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

// A picture that is all fine ink (a dense 1-bit automaton, which held the screen cycle for minutes
// and the daemon's exit for five more) holds neither the words of the windows around it nor the
// stop: a word above it reaches the index, and so does one shown beside it later, each within the
// usual wait plus the readings the picture is allowed (its frame's whole reading and its own piece,
// each cut off by the bound); the cycle never counts as stalled, the cut-off is told once, and
// SIGTERM ends the daemon within seconds, long before the reading it cut short would have ended.
TEST_F(DaemonIntegrationTest, APictureOfFineInkHoldsNeitherTheWordsAroundItNorTheStop) {
  // The work the picture is allowed: the whole screen's reading and its own piece's, each cut off at
  // its bound. Waited for on the wall clock four times over, for a machine busy with other tests.
  const auto bound = std::chrono::duration_cast<std::chrono::seconds>(
      TesseractOCREngine().workBoundFor(1920, 1080) + TesseractOCREngine::defaultLeastWorkBound);
  testing::X11TestWindow picture(testing::X11TestWindow::Options{.display = x_->display(), .x = 200, .y = 420,
                                                                .width = 800, .height = 600, .title = "Automaton",
                                                                .picture = testing::denseInkPicture(800, 600)});
  ASSERT_TRUE(testing::waitForCondition([&] { return picture.isViewable(); }, 10s));
  const std::string first = uniqueWord({"marmalade", "periwinkle", "cormorant", "tamarind"});
  auto above = showWord(first, 100);
  touchInput();

  auto daemon = startDaemon();
  ASSERT_TRUE(testing::waitForCondition([&] { return wordIndexed(first); }, 20s + 4 * bound, 500ms))
      << readText(logPath());

  const std::string second = uniqueWord({"lighthouse", "sandpiper", "juniper", "quartzite"});
  auto beside = std::make_unique<testing::X11TestWindow>(testing::X11TestWindow::Options{
      .display = x_->display(), .x = 1060, .y = 420, .width = 820, .height = 220, .title = "Notes",
      .textLines = {"Remember " + second + " today"}, .fontPixels = 48});
  ASSERT_TRUE(testing::waitForCondition([&] { return beside->isViewable(); }, 10s));
  beside->activate();
  touchInput();
  ASSERT_TRUE(testing::waitForCondition([&] { touchInput(); return wordIndexed(second); }, 20s + 4 * bound, 500ms))
      << readText(logPath());

  const auto stopped = std::chrono::steady_clock::now();
  daemon->stop(20s);
  EXPECT_EQ(daemon->wait(), 0) << "SIGTERM did not end the daemon; it was killed";
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, 10s);
  const std::string log = readText(logPath());
  EXPECT_EQ(log.find("screen cycle STALLED"), std::string::npos) << log;
  const std::string cutOff =
      "by its bound \u2014 more work than any text needs: a picture, left unread until it changes; the text around it "
      "is read\n";
  const size_t told = log.find(cutOff);
  ASSERT_NE(told, std::string::npos) << log;
  EXPECT_EQ(log.find(cutOff, told + 1), std::string::npos) << "told once while it stays so\n" << log;
  EXPECT_NE(log.find("finalized; exiting\n"), std::string::npos) << log;

  // Started again, the daemon reads its first frame whole, the picture with it: SIGTERM while that
  // reading runs (right after the frame's moment is written) ends it within seconds all the same.
  const std::set<int64_t> momentsBefore = ids("moment");
  daemon = startDaemon();
  ASSERT_TRUE(testing::waitForCondition([&] { touchInput(); return ids("moment").size() > momentsBefore.size(); }, 30s,
                                        100ms))
      << readText(logPath());
  const auto stoppedWhileReading = std::chrono::steady_clock::now();
  daemon->stop(20s);
  EXPECT_EQ(daemon->wait(), 0) << "SIGTERM did not end the daemon; it was killed";
  EXPECT_LT(std::chrono::steady_clock::now() - stoppedWhileReading, 10s);
  // The stop ended that reading (which its bound alone would have ended seconds later, read in
  // pieces and done): the frame's job is not done, and its error says the stop cut it off.
  const int64_t cutByTheStop = withReader([](DatabaseConnection& db) {
                                 return db.scalar<int64_t>(
                                     "SELECT count(*) FROM job WHERE type = 'ocr' AND state != 'done' AND "
                                     "last_error LIKE '% region cut off after % s of work by a stop'");
                               }).value_or(0);
  EXPECT_EQ(cutByTheStop, 1) << readText(logPath());
}

TEST_F(DaemonIntegrationTest, RecordsSealedVideoAndSoundAndSecuresWhatAKillStrands) {
  const std::vector<std::string> words = {"harbor", "lantern", "meadow", "quartz", "saffron", "timber", "walnut"};
  const fs::path speech = sound_->speak("The quarterly review starts at ten. Please bring your notes.", "speech");
  auto window = showWord(words[0], 200);
  touchInput();

  // Run 1: about a minute of a screen that changes every 10 s while speech plays out of the
  // speaker and into the room; then a clean stop.
  auto daemon = startDaemon();
  const auto runEnd = std::chrono::steady_clock::now() + 60s;
  for (size_t step = 1; std::chrono::steady_clock::now() < runEnd; ++step) {
    const auto stepEnd = std::chrono::steady_clock::now() + 10s;
    auto next = showWord(words[step % words.size()], step % 2 == 0 ? 200 : 500);
    window = std::move(next);
    touchInput();
    EXPECT_EQ(sound_->play(speech, testing::PrivateSoundServer::speakerSink), 0);
    EXPECT_EQ(sound_->play(speech, testing::PrivateSoundServer::roomSink), 0);
    touchInput();
    std::this_thread::sleep_until(stepEnd);
  }
  const std::string pidTag = "] orlumed[" + std::to_string(daemon->pid()) + "] ";
  daemon->stop(60s);
  EXPECT_EQ(daemon->wait(), 0);
  std::string log = readText(logPath());
  EXPECT_NE(log.find(pidTag + "finalized; exiting\n"), std::string::npos) << log;
  // A first start finds nothing to secure, audio before video.
  const size_t audioClean = log.find(pidTag + "capture: boot reconcile \u2014 no stranded plaintext audio (clean)\n");
  const size_t videoClean = log.find(pidTag + "capture: boot reconcile \u2014 no stranded plaintext video (clean)\n");
  EXPECT_NE(audioClean, std::string::npos) << log;
  EXPECT_NE(videoClean, std::string::npos) << log;
  EXPECT_LT(audioClean, videoClean);

  expectNothingPlaintextAtRest();
  const std::vector<VideoChunk> chunks =
      withReader([](DatabaseConnection& db) { return VideoChunk::fetchAll(db); });
  ASSERT_FALSE(chunks.empty()) << log;
  int64_t framesKept = 0;
  for (const VideoChunk& chunk : chunks) {
    SCOPED_TRACE(chunk.filePath);
    EXPECT_TRUE(chunk.endedWallclock.has_value());  // the finalised chunk is closed
    EXPECT_TRUE(endsWith(chunk.filePath, ".mov.enc"));
    EXPECT_TRUE(fs::exists(videoFolder().parent_path() / chunk.filePath));
    framesKept += chunk.frameCount;
  }
  EXPECT_GE(framesKept, 3);  // the screen changed at least three times

  // The sealed chunk opens with "decrypt-media" and holds HEVC video.
  const fs::path movie = folder_ / "opened.mov";
  ChildProcess decrypt(ChildProcess::Options{
      .arguments = {daemonProgram().string(), "decrypt-media",
                    (videoFolder().parent_path() / chunks.back().filePath).string(), movie.string()},
      .environment = daemonEnvironment()});
  EXPECT_EQ(decrypt.wait(), 0);
  const std::string codec = firstLineOf({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                         "stream=codec_name", "-of", "default=noprint_wrappers=1:nokey=1",
                                         movie.string()});
  EXPECT_EQ(codec, "hevc");

  // Both channels: segment rows covering most of the minute, each with its transcription job.
  struct Recorded {
    int64_t segments = 0;
    int64_t milliseconds = 0;
    int64_t jobs = 0;
  };
  const auto recorded = withReader([](DatabaseConnection& db) {
    std::map<std::string, Recorded> bySource;
    db.forEach(
        "SELECT s.source, coalesce(s.duration_ms, 0), s.file_path, "
        "(SELECT count(*) FROM job j WHERE j.type = 'transcription' AND j.idempotency_key = 'transcribe-' || s.id) "
        "FROM audio_segment s WHERE s.deleted_at IS NULL",
        [&](const Statement& row) {
          Recorded& r = bySource[row.get<std::string>(0)];
          r.segments += 1;
          r.milliseconds += row.get<int64_t>(1);
          r.jobs += row.get<int64_t>(3);
          EXPECT_TRUE(endsWith(row.get<std::string>(2), ".caf.enc")) << row.get<std::string>(2);
        });
    return bySource;
  });
  for (const std::string source : {"system", "microphone"}) {
    SCOPED_TRACE(source);
    ASSERT_TRUE(recorded.count(source)) << log;
    EXPECT_GE(recorded.at(source).segments, 1);
    EXPECT_EQ(recorded.at(source).jobs, recorded.at(source).segments);
    EXPECT_GT(recorded.at(source).milliseconds, 30'000);
  }

  // Run 2: the daemon is killed while it records: three different screens kept (so the open
  // chunk holds whole frames) and both channels writing.
  daemon = startDaemon();
  size_t observations = ids("ocr_observation").size();
  for (size_t step = 0; step < 3; ++step) {
    window = showWord(words[(step + 3) % words.size()], step % 2 == 0 ? 500 : 200);
    touchInput();
    ASSERT_TRUE(testing::waitForCondition([&] { return ids("ocr_observation").size() > observations; }, 30s, 250ms))
        << readText(logPath());
    observations = ids("ocr_observation").size();
  }
  const auto writingBoth = [&] {
    const std::set<std::string> audio = plaintextFilesIn(audioFolder());
    const auto any = [&](const char* prefix) {
      return std::any_of(audio.begin(), audio.end(), [&](const std::string& name) { return name.rfind(prefix, 0) == 0; });
    };
    return any("system-") && any("mic-") && !plaintextFilesIn(videoFolder()).empty();
  };
  ASSERT_TRUE(testing::waitForCondition(writingBoth, 20s, 250ms)) << readText(logPath());
  ::kill(daemon->pid(), SIGKILL);
  daemon->wait();
  const std::set<std::string> strandedVideo = plaintextFilesIn(videoFolder());
  const std::set<std::string> strandedAudio = plaintextFilesIn(audioFolder());
  // Run 3, at once, as the service restarts after a crash: files a second old are stranded all
  // the same (no other process writes them while the daemon holds its lock), so they are
  // secured first (audio, then video), then recording goes on.
  const int64_t restartedAt = CaptureClock::wallclockNanosNow();
  touchInput();
  daemon = startDaemon();
  // "] orlumed[<pid>] capture: boot reconcile secured <n> stranded plaintext <what> (<tag>)"
  const auto securedLine = [&](const std::string& what, const std::string& tag) {
    return std::regex("\\] orlumed\\[" + std::to_string(daemon->pid()) +
                      "\\] capture: boot reconcile secured ([0-9]+) stranded plaintext " + what + "\\(s\\) \\(" + tag +
                      "\\)\n");
  };
  const std::regex audioSecured = securedLine("segment", "#88");
  const std::regex videoSecured = securedLine("chunk", "#90");
  std::smatch audioLine;
  std::smatch videoLine;
  ASSERT_TRUE(testing::waitForCondition(
      [&] {
        log = readText(logPath());
        return std::regex_search(log, videoLine, videoSecured);
      },
      30s, 250ms))
      << log;
  ASSERT_TRUE(std::regex_search(log, audioLine, audioSecured)) << log;
  EXPECT_LT(audioLine.position(0), videoLine.position(0));
  EXPECT_GE(std::stoll(audioLine[1].str()), 1);
  EXPECT_GE(std::stoll(videoLine[1].str()), 1);
  for (const std::string& name : strandedVideo) EXPECT_FALSE(fs::exists(videoFolder() / name)) << name;
  for (const std::string& name : strandedAudio) EXPECT_FALSE(fs::exists(audioFolder() / name)) << name;

  window = showWord(words[6], 200);
  touchInput();
  const auto recordingAgain = [&] {
    const std::set<std::string> audio = plaintextFilesIn(audioFolder());
    const bool newAudio = std::any_of(audio.begin(), audio.end(), [&](const std::string& name) {
      return !strandedAudio.count(name);
    });
    const auto rows = withReader([](DatabaseConnection& db) { return VideoChunk::fetchAll(db); });
    const bool newChunk =
        std::any_of(rows.begin(), rows.end(), [&](const VideoChunk& chunk) { return chunk.id > restartedAt; });
    return newAudio && newChunk;
  };
  ASSERT_TRUE(testing::waitForCondition(recordingAgain, 30s, 250ms)) << readText(logPath());
  daemon->stop(60s);
  EXPECT_EQ(daemon->wait(), 0);
  expectNothingPlaintextAtRest();
}

// At login the keyring is often unlocked moments after the user service starts. A daemon
// started with a locked keyring stays up, says what it waits for (log, readiness file, the
// readiness command), and captures within 5 s of the unlock, however long it waited.
TEST_F(DaemonIntegrationTest, StartedWithALockedKeyringCapturesSoonAfterTheUnlock) {
  const std::string word = uniqueWord({"buttercup", "drumstick", "hazelnut", "porcupine"});
  auto window = showWord(word, 200);
  touchInput();
  keyring_->lock();

  auto daemon = startDaemon();
  const std::string pidTag = "] orlumed[" + std::to_string(daemon->pid()) + "] ";
  // Long enough into the wait that the next attempt of the back-off lies more than 5 s ahead.
  const auto waitingLong = [&] {
    const auto state = ReadinessStateFile::read(readinessPath());
    return state && state->captureWaiting && state->captureWaiting->cause == CaptureWaiting::Cause::keyringLocked &&
           state->captureWaiting->nextAttemptNs.value_or(0) - CaptureClock::wallclockNanosNow() > 6'000'000'000;
  };
  ASSERT_TRUE(testing::waitForCondition(waitingLong, 60s, 100ms)) << readText(logPath());
  std::string log = readText(logPath());
  const std::string failed = pidTag + "capture engine FAILED to start: ";
  ASSERT_NE(log.find(failed), std::string::npos) << log;
  EXPECT_EQ(log.find(failed, log.find(failed) + 1), std::string::npos) << log;  // one line for one cause
  EXPECT_NE(log.find("(the keyring is locked)"), std::string::npos) << log;
  EXPECT_EQ(log.find(pidTag + "capture engine started"), std::string::npos) << log;

  ChildProcess readiness(ChildProcess::Options{.arguments = {daemonProgram().string(), "readiness"},
                                               .environment = daemonEnvironment(),
                                               .pipeStandardOutput = true});
  std::string report;
  while (auto line = readiness.readLine(30s)) report += *line + "\n";
  EXPECT_EQ(readiness.wait(), 1);
  EXPECT_NE(report.find("capture: \u26A0 WAITING \u2014 the keyring is locked: "), std::string::npos) << report;

  keyring_->unlock();
  EXPECT_TRUE(testing::waitForCondition(
      [&] { return readText(logPath()).find(pidTag + "capture engine started \u2192 ") != std::string::npos; }, 5s,
      50ms))
      << readText(logPath());
  ASSERT_TRUE(testing::waitForCondition([&] { return wordIndexed(word); }, 20s, 500ms)) << readText(logPath());
  EXPECT_TRUE(testing::waitForCondition(
      [&] {
        const auto state = ReadinessStateFile::read(readinessPath());
        return state && !state->captureWaiting;
      },
      10s, 250ms));
  daemon->stop(30s);
  EXPECT_EQ(daemon->wait(), 0);
}

// The password-field rule on a real desktop: an accessibility bus (at-spi2-core) and a GTK
// password entry. While the entry has focus nothing of the screen is kept (the dialog appearing
// is a change of screen that would otherwise be captured) and audio pauses; once the entry is
// gone capture resumes.
TEST_F(DaemonIntegrationTest, AFocusedPasswordEntryKeepsNothingAndPausesAudioUntilFocusLeaves) {
  testing::PrivateAccessibilityBus accessibility(*bus_, x_->display());
  const std::string word = uniqueWord({"albatross", "blueberry", "chestnut", "dandelion"});
  auto window = showWord(word, 200);
  touchInput();
  auto daemon = startDaemon();
  ASSERT_TRUE(testing::waitForCondition([&] { return wordIndexed(word); }, 30s, 500ms)) << readText(logPath());
  const auto recordingSound = [&] {
    const std::set<std::string> audio = plaintextFilesIn(audioFolder());
    return std::any_of(audio.begin(), audio.end(), [](const std::string& name) { return name.rfind("mic-", 0) == 0; });
  };
  ASSERT_TRUE(testing::waitForCondition(recordingSound, 20s, 250ms)) << readText(logPath());

  // The dialog's title is drawn on the screen by the window manager: had a frame been kept,
  // the recogniser would have stored it.
  const std::string title = "Vaultwarden" + uniqueWord({"Kestrel", "Marigold", "Nightjar", "Osprey"});
  ChildProcess::Environment environment = x_->environment();
  environment["DBUS_SESSION_BUS_ADDRESS"] = bus_->address();
  environment["XDG_RUNTIME_DIR"] = (folder_ / "runtime").string();
  const std::set<int64_t> momentsBefore = ids("moment");
  auto dialog = std::make_unique<ChildProcess>(ChildProcess::Options{
      .arguments = {"zenity", "--password", "--title=" + title}, .environment = environment});
  const auto skippedEvents = [&] {
    return withReader([](DatabaseConnection& db) {
      return db.scalar<int64_t>("SELECT count(*) FROM capture_state_event WHERE kind = 'password_field_skipped'")
          .value_or(0);
    });
  };
  ASSERT_TRUE(testing::waitForCondition([&] { return skippedEvents() > 0; }, 30s, 250ms)) << readText(logPath());
  // Audio pauses: the open segments are closed and sealed, and none is opened while the
  // entry has focus.
  EXPECT_TRUE(testing::waitForCondition([&] { return plaintextFilesIn(audioFolder()).empty(); }, 20s, 250ms))
      << readText(logPath());
  const std::set<int64_t> momentsWhileFocused = ids("moment");
  touchInput();
  // Two more capture cycles' worth with the entry focused and the user present.
  EXPECT_FALSE(testing::waitForCondition(
      [&] { return ids("moment") != momentsWhileFocused || !plaintextFilesIn(audioFolder()).empty(); }, 6s, 250ms));
  // At most the cycle that ran as the dialog came up may have kept a frame of the screen
  // before it; nothing of the dialog itself is kept.
  EXPECT_LE(momentsWhileFocused.size(), momentsBefore.size() + 1);
  EXPECT_FALSE(wordIndexed(title));

  dialog.reset();  // the entry and its focus go
  window->activate();
  touchInput();
  EXPECT_TRUE(testing::waitForCondition([&] { return ids("moment").size() > momentsWhileFocused.size(); }, 30s, 250ms))
      << readText(logPath());
  EXPECT_TRUE(testing::waitForCondition(recordingSound, 30s, 250ms)) << readText(logPath());
  daemon->stop(30s);
  EXPECT_EQ(daemon->wait(), 0);
}

// A desktop PC with speakers and no microphone: the sound server's default source is the
// speakers' own monitor. The daemon records what plays as system sound only: no microphone file
// or row, readiness and the log say "no microphone" once and raise no alarm. A headset plugged
// in later is recorded as the microphone within the controller's retry.
TEST_F(DaemonIntegrationTest, WithSpeakersAndNoMicrophoneOnlySystemSoundIsRecordedUntilAnInputAppears) {
  sound_ = std::make_unique<testing::PrivateSoundServer>(testing::PrivateSoundServer::Input::none);
  const std::string speakerMonitor = std::string(testing::PrivateSoundServer::speakerSink) + ".monitor";
  ASSERT_EQ(sound_->pactl({"set-default-source", speakerMonitor}), 0);
  const fs::path speech = sound_->speak("The speakers play the evening news for everyone in the room.", "speech");
  const std::string word = uniqueWord({"juniper", "quince", "saffron", "tarragon"});
  auto window = showWord(word, 200);
  touchInput();
  auto daemon = startDaemon();
  const auto filesStartingWith = [&](const char* prefix) {
    const std::set<std::string> audio = plaintextFilesIn(audioFolder());
    return std::count_if(audio.begin(), audio.end(), [&](const std::string& name) { return name.rfind(prefix, 0) == 0; });
  };
  // Something plays until system sound is being recorded; the microphone records none of it.
  ASSERT_TRUE(testing::waitForCondition(
      [&] {
        EXPECT_EQ(sound_->play(speech, testing::PrivateSoundServer::speakerSink), 0);
        touchInput();
        return filesStartingWith("system-") > 0;
      },
      60s, 100ms))
      << readText(logPath());
  EXPECT_EQ(sound_->play(speech, testing::PrivateSoundServer::speakerSink), 0);
  touchInput();
  EXPECT_EQ(filesStartingWith("mic-"), 0) << readText(logPath());
  const std::string pidTag = "] orlumed[" + std::to_string(daemon->pid()) + "] ";
  const std::string noMicrophone = pidTag + "capture: audio: no microphone \u2014 the sound server's default source \"" +
                                   speakerMonitor + "\" is the monitor of an output";
  ASSERT_TRUE(testing::waitForCondition(
      [&] { return readText(logPath()).find(noMicrophone) != std::string::npos; }, 10s, 250ms))
      << readText(logPath());
  const auto readiness = ReadinessStateFile::read(readinessPath());
  ASSERT_TRUE(readiness.has_value());
  EXPECT_EQ(readiness->permissions.microphone, PermissionState::denied);

  // A headset is plugged in: within the controller's back-off (30 s at most) it is recorded.
  const int64_t pluggedIn = CaptureClock::wallclockNanosNow();
  ASSERT_EQ(sound_->pactl({"load-module", "module-null-source", "source_name=headset"}), 0);
  ASSERT_EQ(sound_->pactl({"set-default-source", "headset"}), 0);
  ASSERT_TRUE(testing::waitForCondition([&] { touchInput(); return filesStartingWith("mic-") > 0; }, 60s, 500ms))
      << readText(logPath());
  daemon->stop(60s);
  EXPECT_EQ(daemon->wait(), 0);

  const std::string log = readText(logPath());
  // Said once, though the microphone was tried again and again meanwhile.
  const size_t first = log.find(noMicrophone);
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find(noMicrophone, first + 1), std::string::npos) << log;
  EXPECT_NE(log.find(pidTag + "capture: audio: microphone \u2014 input \"headset\" appeared: recording it"), std::string::npos)
      << log;
  EXPECT_EQ(log.find("\u26A0\uFE0F microphone"), std::string::npos) << log;
  EXPECT_EQ(log.find("audio cross-channel"), std::string::npos) << log;
  const auto [systemRows, earliestMicrophone] = withReader([](DatabaseConnection& db) {
    return std::make_pair(
        db.scalar<int64_t>("SELECT count(*) FROM audio_segment WHERE source = 'system'").value_or(0),
        db.scalar<int64_t>("SELECT min(captured_wallclock) FROM audio_segment WHERE source = 'microphone'"));
  });
  EXPECT_GE(systemRows, 1);
  ASSERT_TRUE(earliestMicrophone.has_value()) << log;
  EXPECT_GE(*earliestMicrophone, pluggedIn);  // nothing of the speakers was ever stored as the microphone
}

// The microphone is unplugged while the daemon records it (its input removed from the sound
// server mid-segment), on PulseAudio and on PipeWire's PulseAudio server: the segment under way
// is in the database at once, while no input comes back, sealed, as long as the sound it holds
// and with its transcription job; the daemon stopped later changes nothing about it.
TEST_F(DaemonIntegrationTest, AMicrophoneUnpluggedMidSegmentIsFinishedAtOnceWithTheSoundItHolds) {
  unplugMicrophoneMidSegment();
}

TEST_F(DaemonIntegrationTest, OnPipeWireAMicrophoneUnpluggedMidSegmentIsFinishedAtOnceWithTheSoundItHolds) {
  sound_ = std::make_unique<testing::PrivateSoundServer>(testing::PrivateSoundServer::Input::hearsRoom,
                                                         testing::PrivateSoundServer::Kind::pipeWire);
  unplugMicrophoneMidSegment();
}

void DaemonIntegrationTest::unplugMicrophoneMidSegment() {
  const fs::path speech = sound_->speak("The quarterly review starts at ten. Please bring your notes.", "speech");
  auto window = showWord(uniqueWord({"juniper", "quince", "saffron", "tarragon"}), 200);
  touchInput();
  auto daemon = startDaemon();
  const auto micFiles = [&] {
    const std::set<std::string> audio = filesIn(audioFolder());
    return std::count_if(audio.begin(), audio.end(), [](const std::string& name) { return name.rfind("mic-", 0) == 0; });
  };
  ASSERT_TRUE(testing::waitForCondition([&] { touchInput(); return micFiles() > 0; }, 60s, 250ms))
      << readText(logPath());
  EXPECT_EQ(sound_->play(speech, testing::PrivateSoundServer::roomSink), 0);
  touchInput();

  const int64_t unplugged = CaptureClock::wallclockNanosNow();
  ASSERT_EQ(sound_->pactl({"unload-module", "module-remap-source"}), 0);
  struct Row {
    int64_t id = 0;
    int64_t durationMs = 0;
    int64_t ended = 0;
    std::string filePath;
    int64_t jobs = 0;
    bool operator==(const Row&) const = default;
  };
  const auto microphoneRows = [&] {
    return withReader([](DatabaseConnection& db) {
      std::vector<Row> rows;
      db.forEach(
          "SELECT s.id, s.duration_ms, s.ended_wallclock, s.file_path, "
          "(SELECT count(*) FROM job j WHERE j.type = 'transcription' AND j.idempotency_key = 'transcribe-' || s.id) "
          "FROM audio_segment s WHERE s.source = 'microphone' ORDER BY s.id",
          [&](const Statement& row) {
            rows.push_back(Row{row.get<int64_t>(0), row.get<int64_t>(1), row.get<int64_t>(2), row.get<std::string>(3),
                               row.get<int64_t>(4)});
          });
      return rows;
    });
  };
  // The segment under way at the unplug is the last one; on a busy machine a segment may have
  // ended before it (the room heard nothing for a while), and that one is not what is looked at.
  const auto underWayFinished = [&] {
    const std::vector<Row> found = microphoneRows();
    return !found.empty() && found.back().ended >= unplugged - 2'000'000'000;
  };
  ASSERT_TRUE(testing::waitForCondition([&] { touchInput(); return underWayFinished(); }, 10s, 250ms))
      << "the segment under way was left open\n" << readText(logPath());
  const std::vector<Row> rows = microphoneRows();
  const Row& row = rows.back();
  for (size_t i = 0; i + 1 < rows.size(); ++i) {
    EXPECT_LT(rows[i].ended, unplugged - 2'000'000'000) << "one segment only for the unplug\n" << readText(logPath());
  }
  EXPECT_EQ(row.filePath, "audio/mic-" + std::to_string(row.id) + ".caf.enc");
  EXPECT_TRUE(fs::exists(audioFolder() / ("mic-" + std::to_string(row.id) + ".caf.enc")));
  EXPECT_EQ(row.jobs, 1);
  // It ends where its sound ended, about when the input went, not when that was noticed.
  EXPECT_LE(row.ended, unplugged + 500'000'000);
  EXPECT_GE(row.ended, unplugged - 2'000'000'000);
  const std::string pidTag = "] orlumed[" + std::to_string(daemon->pid()) + "] ";
  EXPECT_NE(readText(logPath()).find(pidTag + "capture: audio: \u26A0\uFE0F microphone stopped recording"),
            std::string::npos)
      << readText(logPath());

  // Some time without the input, then a clean stop: the row stays as it was.
  for (int i = 0; i < 10; ++i) {
    touchInput();
    std::this_thread::sleep_for(500ms);
  }
  daemon->stop(60s);
  EXPECT_EQ(daemon->wait(), 0);
  EXPECT_EQ(microphoneRows(), rows) << readText(logPath());
  expectNothingPlaintextAtRest();
}

// Accessibility turned on while the daemon runs (the bus appears, a GTK sign-in window with it):
// the daemon restarts by itself within seconds, as systemd then starts it again, and the
// focused password field is skipped from then on.
TEST_F(DaemonIntegrationTest, AnAccessibilityBusThatAppearsWhileRunningIsReadWithinSeconds) {
  const std::string word = uniqueWord({"albatross", "blueberry", "chestnut", "dandelion"});
  auto window = showWord(word, 200);
  touchInput();
  auto daemon = startDaemon();
  ASSERT_TRUE(testing::waitForCondition([&] { return wordIndexed(word); }, 30s, 500ms)) << readText(logPath());

  testing::PrivateAccessibilityBus accessibility(*bus_, x_->display());
  ChildProcess::Environment environment = x_->environment();
  environment["DBUS_SESSION_BUS_ADDRESS"] = bus_->address();
  environment["XDG_RUNTIME_DIR"] = (folder_ / "runtime").string();
  auto dialog = std::make_unique<ChildProcess>(ChildProcess::Options{
      .arguments = {"zenity", "--password", "--title=Sign in"}, .environment = environment});
  ASSERT_TRUE(testing::waitForCondition(
      [&] { return readText(logPath()).find("accessibility bus appeared AFTER boot") != std::string::npos; }, 20s,
      250ms))
      << readText(logPath());
  EXPECT_EQ(daemon->wait(), 0) << "it ends cleanly, for systemd to start it again";

  daemon = startDaemon();
  touchInput();
  const auto skippedEvents = [&] {
    return withReader([](DatabaseConnection& db) {
      return db.scalar<int64_t>("SELECT count(*) FROM capture_state_event WHERE kind = 'password_field_skipped'")
          .value_or(0);
    });
  };
  EXPECT_TRUE(testing::waitForCondition([&] { return skippedEvents() > 0; }, 30s, 250ms)) << readText(logPath());
  daemon->stop(30s);
  EXPECT_EQ(daemon->wait(), 0);
}

// The bus runs at boot with no program on it; a GTK window joins it while the daemon runs. A stop
// signal then stops the daemon: it says so, finalises, and says nothing of a restart, though the
// stop lets go of its accessibility reader while passes of its loops still run.
TEST_F(DaemonIntegrationTest, AStopAfterAProgramJoinedTheAccessibilityBusSaysItStops) {
  testing::PrivateAccessibilityBus accessibility(*bus_, x_->display());
  const std::string word = uniqueWord({"elderberry", "foxglove", "gooseberry", "hawthorn"});
  auto window = showWord(word, 200);
  touchInput();
  auto daemon = startDaemon();
  ASSERT_TRUE(testing::waitForCondition([&] { return wordIndexed(word); }, 30s, 500ms)) << readText(logPath());
  const auto accessibilityRead = [&] {
    const auto readiness = ReadinessStateFile::read(readinessPath());
    return readiness && readiness->permissions.accessibility == PermissionState::granted;
  };
  ASSERT_FALSE(accessibilityRead()) << "no program is on the bus at boot";

  ChildProcess::Environment environment = x_->environment();
  environment["DBUS_SESSION_BUS_ADDRESS"] = bus_->address();
  environment["XDG_RUNTIME_DIR"] = (folder_ / "runtime").string();
  auto dialog = std::make_unique<ChildProcess>(ChildProcess::Options{
      .arguments = {"zenity", "--password", "--title=Sign in"}, .environment = environment});
  ASSERT_TRUE(testing::waitForCondition(accessibilityRead, 30s, 250ms)) << readText(logPath());
  // A few passes of the readiness loop with the program on the bus: the reader connected at boot.
  const std::string pidTag = "] orlumed[" + std::to_string(daemon->pid()) + "] ";
  for (int i = 0; i < 6; ++i) {
    touchInput();
    std::this_thread::sleep_for(500ms);
  }
  ASSERT_EQ(readText(logPath()).find("restarting"), std::string::npos) << readText(logPath());

  daemon->stop(60s);
  EXPECT_EQ(daemon->wait(), 0);
  const std::string log = readText(logPath());
  EXPECT_NE(log.find(pidTag + "signal 15 \u2014 clean stop, finalizing open media"), std::string::npos) << log;
  EXPECT_NE(log.find(pidTag + "finalized; exiting"), std::string::npos) << log;
  EXPECT_EQ(log.find("restarting"), std::string::npos) << log;
  EXPECT_EQ(log.find(pidTag + "signal 15 \u2014 clean stop\n"), std::string::npos) << "one stop signal, not two\n" << log;
}

}  // namespace
}  // namespace orlume
