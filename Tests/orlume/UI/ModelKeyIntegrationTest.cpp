// The language-model key as the user keeps it in Settings, against the daemon program: Xvfb, a
// private session bus with a keyring, a private sound server, orlumed with its folders in a
// temporary folder, a local stand-in for the model service that records every request, and the
// app's Settings window over the same keyring. A key saved in Settings while the daemon runs is
// used without a restart; once the key is removed in Settings the stand-in receives nothing
// more, though the daemon is asked to write a day's summary again.
#include <gtest/gtest.h>

#include <QApplication>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "OrlumeCore/Control/ControlChannel.hpp"
#include "OrlumeCore/Crypto/SecretServiceKeyStore.hpp"
#include "OrlumeCore/OSLifecycle/DaemonLifecycle.hpp"
#include "OrlumeCore/Search/FireworksLLMClient.hpp"
#include "OrlumeCore/Search/KeychainAPIKeySource.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/ChildProcess.hpp"
#include "Support/DirectoriesFrom.hpp"
#include "Support/EnvironmentVariable.hpp"
#include "Support/FakeServiceControl.hpp"
#include "Support/LocalHttpServer.hpp"
#include "Support/PrivateKeyring.hpp"
#include "Support/PrivateSessionBus.hpp"
#include "Support/PrivateSoundServer.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "Support/WaitForCondition.hpp"
#include "Support/XvfbServer.hpp"
#include "orlume/AppCore/OnboardingSystemServices.hpp"
#include "orlume/AppCore/SettingsModel.hpp"
#include "orlume/UI/QtAppExecutor.hpp"
#include "orlume/UI/SettingsView.hpp"
#include "orlumed/ConsolidationLoop.hpp"

namespace orlume {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ChildProcess;
using Clock = std::chrono::steady_clock;

constexpr int64_t kMinute = 60'000'000'000;
constexpr int64_t kDayStart = 1'741'910'400'000'000'000;  // 2025-03-14 00:00 UTC
constexpr const char* kDay = "2025-03-14";
constexpr const char* kScreenText = "Harbor budget review with Priya, see https://wiki.example.org/harbor";
// The loop's cadence for this daemon: every wait below covers several passes.
constexpr int kCadenceSeconds = 2;

std::string readText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

size_t occurrences(const std::string& text, const std::string& part) {
  size_t found = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++found;
  return found;
}

std::string reply(const std::string& content) {
  return nlohmann::json{{"choices", {{{"index", 0}, {"message", {{"role", "assistant"}, {"content", content}}}}}}}
      .dump();
}

class ModelKeyIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bus_ = std::make_unique<testing::PrivateSessionBus>();
    bus_->becomeSessionBusOfThisProcess();
    keyring_ = std::make_unique<testing::PrivateKeyring>(*bus_);
    x_ = std::make_unique<testing::XvfbServer>();
    sound_ = std::make_unique<testing::PrivateSoundServer>();
    fs::create_directories(folder_ / "runtime");
    fs::permissions(folder_ / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    if (!QApplication::instance()) {
      ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
      static int argc = 1;
      static char name[] = "orlumeIntegrationTests";
      static char* argv[] = {name, nullptr};
      new QApplication(argc, argv);  // lives for the rest of the test program
    }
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
    environment["TZ"] = "UTC";
    // The boot's model download must never leave the machine: port 9 refuses at once.
    environment["ORLUME_MODEL_BASE_URL"] = "http://127.0.0.1:9";
    environment[FireworksLLMClient::baseURLVariable] = server_.baseURL();
    environment[daemon::consolidationCadenceVariable] = std::to_string(kCadenceSeconds);
    environment.erase(KeychainAPIKeySource::defaultEnvFallback);
    return environment;
  }

  static std::string program() { return (fs::path(ChildProcess::currentExecutable()).parent_path() / "orlumed").string(); }

  fs::path databasePath() const { return folder_ / "data" / "cc.zunt.orlume" / "orlume.sqlite"; }
  fs::path logPath() const { return folder_ / "state" / "cc.zunt.orlume" / "orlume-daemon.log"; }
  fs::path commandsFolder() const {
    ChildProcess::Environment environment = daemonEnvironment();
    return ControlChannel::commandsDirectoryURL(
        testing::directoriesFrom(std::map<std::string, std::string>(environment.begin(), environment.end())));
  }

  // A day of screen text before the daemon first starts, in the store it will open with the
  // keyring's master key.
  void seedDay() {
    fs::create_directories(databasePath().parent_path());
    fs::permissions(folder_ / "data", fs::perms::owner_all, fs::perm_options::replace);
    fs::permissions(databasePath().parent_path(), fs::perms::owner_all, fs::perm_options::replace);
    const auto keys = makeProductKeyStore();
    auto db = OrlumeStore::openWriterAutoKey(databasePath(), *keys);
    db->write([](DatabaseConnection& c) {
      for (int64_t minute = 9 * 60; minute < 11 * 60; minute += 20) {
        const int64_t at = kDayStart + minute * kMinute;
        c.execute("INSERT INTO moment (id, captured_monotonic, captured_wallclock, tz_offset) VALUES (?,?,?,0)", at,
                  at, at);
        c.execute("INSERT INTO ocr_observation (id, moment_id, captured_monotonic, captured_wallclock, tz_offset, "
                  "text, app_bundle_id) VALUES (?,?,?,?,0,?,?)",
                  at, at, at, at, kScreenText, "org.example.notes");
      }
    });
  }

  // The Settings window over this keyring, as the app builds it.
  void openSettings() {
    const ChildProcess::Environment environment = daemonEnvironment();
    const XdgDirectories directories =
        testing::directoriesFrom(std::map<std::string, std::string>(environment.begin(), environment.end()));
    auto lifecycle = std::make_shared<const DaemonLifecycle>(
        DaemonLifecycle::Setup{.serviceControl = std::make_shared<testing::FakeServiceControl>(),
                               .directories = directories,
                               .daemonProgram = program(),
                               .appProgram = "/usr/bin/orlume",
                               .unitStatusReader = nullptr});
    model_ = app::OnboardingModel::make(app::systemOnboardingServices(executor_, lifecycle, directories));
    settings_ = app::SettingsModel::make(model_, executor_, program(), false);
    view_ = std::make_unique<ui::SettingsView>(settings_, [] {}, [] {});
    view_->show();
    ASSERT_TRUE(until([&] { return view_->keyField()->isVisible(); }));
  }

  // Types the key into Settings' key field and presses "Save key".
  void saveKeyInSettings(const std::string& key) {
    ASSERT_TRUE(until([&] { return view_->keyField()->isVisible(); }));
    view_->keyField()->setText(QString::fromStdString(key));
    Q_EMIT view_->keyField()->textEdited(view_->keyField()->text());
    ASSERT_TRUE(view_->saveKeyButton()->isEnabled());
    view_->saveKeyButton()->click();
    ASSERT_TRUE(until([&] { return view_->removeKeyButton()->isVisible(); }));
    ASSERT_EQ(KeychainAPIKeySource().apiKey(), key);
  }

  // Turns the event loop until `holds`, or fails after `timeout`.
  template <class Predicate>
  bool until(Predicate&& holds, std::chrono::milliseconds timeout = 30s) {
    return testing::waitForCondition(
        [&] {
          QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
          return holds();
        },
        timeout, 10ms);
  }

  // Asks the running daemon to write the day's summary again, as a user does from a terminal.
  void reconsolidate() {
    ChildProcess command({.arguments = {program(), "reconsolidate", kDay}, .environment = daemonEnvironment()});
    ASSERT_EQ(command.wait(), 0);
  }

  std::vector<fs::path> pendingCommands() const {
    std::vector<fs::path> files;
    std::error_code ignored;
    for (const auto& entry : fs::directory_iterator(commandsFolder(), ignored)) {
      if (entry.path().filename().string().starts_with("consolidation-")) files.push_back(entry.path());
    }
    return files;
  }

  testing::EnvironmentVariable noKeyHere_{KeychainAPIKeySource::defaultEnvFallback, std::nullopt};
  testing::TemporaryDirectory folder_;
  std::unique_ptr<testing::PrivateSessionBus> bus_;
  std::unique_ptr<testing::PrivateKeyring> keyring_;
  std::unique_ptr<testing::XvfbServer> x_;
  std::unique_ptr<testing::PrivateSoundServer> sound_;
  testing::LocalHttpServer server_{reply("<summary>Reviewed the harbor budget with Priya.</summary>")};
  std::shared_ptr<app::AppExecutor> executor_ = std::make_shared<app::QtAppExecutor>();
  std::shared_ptr<app::OnboardingModel> model_;
  std::shared_ptr<app::SettingsModel> settings_;
  std::unique_ptr<ui::SettingsView> view_;
};

TEST_F(ModelKeyIntegrationTest, AfterRemoveInSettingsNothingIsSentAndAKeySavedLaterIsUsedWithoutARestart) {
  seedDay();
  openSettings();
  saveKeyInSettings("first-key");
  ChildProcess daemon({.arguments = {program()}, .environment = daemonEnvironment()});
  reconsolidate();
  // The day's wrap-up and its check, with the key saved in Settings.
  ASSERT_TRUE(testing::waitForCondition([&] { return server_.requests().size() >= 2; }, 120s, 200ms))
      << readText(logPath());
  ASSERT_TRUE(testing::waitForCondition(
      [&] { return readText(logPath()).find("consolidation: reconsolidated 1 day(s)") != std::string::npos; }, 60s,
      200ms))
      << readText(logPath());
  const auto before = server_.requests();
  for (const auto& request : before) EXPECT_EQ(request.headers.at("authorization"), "Bearer first-key");
  EXPECT_NE(before[0].body.find("Harbor budget review"), std::string::npos) << before[0].body;

  view_->removeKeyButton()->click();
  ASSERT_TRUE(until([&] { return view_->keyField()->isVisible(); })) << "Settings shows the key gone";
  const Clock::time_point removed = Clock::now();
  EXPECT_FALSE(KeychainAPIKeySource().hasStoredKey());
  reconsolidate();
  // The loop's next pass finds no key and says so once; then a few more passes go by.
  EXPECT_TRUE(testing::waitForCondition(
      [&] { return readText(logPath()).find("consolidation loop DISABLED") != std::string::npos; },
      std::chrono::seconds(10 * kCadenceSeconds), 200ms))
      << readText(logPath());
  EXPECT_FALSE(testing::waitForCondition([&] { return server_.requests().size() > before.size(); },
                                         std::chrono::seconds(4 * kCadenceSeconds), 200ms));
  const auto afterRemove = server_.requests();
  std::cout << "stand-in: " << before.size() << " request(s) before Remove, " << afterRemove.size() - before.size()
            << " in the "
            << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - removed).count()
            << " ms after it\n";
  for (size_t i = before.size(); i < afterRemove.size(); ++i) {
    std::cout << "  after Remove: request at +"
              << std::chrono::duration_cast<std::chrono::milliseconds>(afterRemove[i].receivedAt - removed).count()
              << " ms, " << afterRemove[i].headers.at("authorization") << "\n";
  }
  EXPECT_EQ(afterRemove.size(), before.size()) << "sent after Remove";
  EXPECT_EQ(pendingCommands().size(), 1u) << "the request waits for a key";

  saveKeyInSettings("second-key");
  const Clock::time_point saved = Clock::now();
  ASSERT_TRUE(testing::waitForCondition([&] { return server_.requests().size() >= before.size() + 2; },
                                        std::chrono::seconds(10 * kCadenceSeconds), 200ms))
      << readText(logPath());
  const auto afterSave = server_.requests();
  std::cout << "stand-in: first request with the key saved again at +"
            << std::chrono::duration_cast<std::chrono::milliseconds>(afterSave[before.size()].receivedAt - saved).count()
            << " ms after Save\n";
  for (size_t i = before.size(); i < afterSave.size(); ++i) {
    EXPECT_EQ(afterSave[i].headers.at("authorization"), "Bearer second-key");
  }
  EXPECT_TRUE(testing::waitForCondition([&] { return pendingCommands().empty(); }, 30s, 200ms));
  const std::string log = readText(logPath());
  EXPECT_EQ(occurrences(log, "consolidation loop ready (daily wrap-up via "), 2u) << log;
  EXPECT_EQ(occurrences(log, "consolidation loop DISABLED"), 1u) << log;
  daemon.stop(60s);
  EXPECT_EQ(daemon.wait(), 0);
}

}  // namespace
}  // namespace orlume
