// The daemon on Xvfb with openbox keeps what the user saw, and only that, in its text and in its
// video: a blocked application's window beside the window that has the keyboard is masked out of
// the recognised text and of the stored frames, and a window caught while it draws is kept again
// once finished. The stored text is searched and the stored frames are decoded (and kept as
// pictures among the test's artefacts).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "OrlumeCore/Capture/FrameLocator.hpp"
#include "OrlumeCore/Capture/MaskingFrameGrabber.hpp"
#include "OrlumeCore/Crypto/MediaVault.hpp"
#include "OrlumeCore/Crypto/SecretServiceKeyStore.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "OrlumeCore/Video/AVFrameExtractor.hpp"
#include "Support/ApplicationWindow.hpp"
#include "Support/ChildProcess.hpp"
#include "Support/PrivateSessionBus.hpp"
#include "Support/ScreenPicture.hpp"
#include "Support/WaitForCondition.hpp"
#include "Support/X11TestWindow.hpp"
#include "Support/X11DaemonTest.hpp"
#include "Support/XvfbServer.hpp"

namespace orlume {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::waitForCondition;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void savePicture(const PixelImage& image, const std::string& name) {
  testing::saveScreenPicture(image, "what-shows-is-stored", name);
}

// Whether the pixel is the mask's flat grey, as the video's compression leaves it.
bool maskGrey(const PixelImage& image, int64_t x, int64_t y) {
  const uint8_t* p = image.row(y) + x * PixelImage::bytesPerPixel;
  const auto near = [](uint8_t value) { return std::abs(int{value} - int{MaskingFrameGrabber::maskTone}) <= 10; };
  return near(p[0]) && near(p[1]) && near(p[2]);
}

class WhatShowsIsStoredIntegrationTest : public testing::X11DaemonTest {
 protected:
  fs::path databasePath() const { return folder_ / "data" / "cc.zunt.orlume" / "orlume.sqlite"; }
  std::string daemonLog() const { return readFile(folder_ / "state" / "cc.zunt.orlume" / "orlume-daemon.log"); }

  // A reader kept open across polls (opening one derives the key anew), once the daemon's
  // database holds text: the database it first creates is replaced by its encrypted form.
  std::shared_ptr<DatabaseReadOnlyPool> reader() {
    if (!reader_) reader_ = OrlumeStore::openReader(databasePath(), makeProductKeyStore()->load());
    return reader_;
  }

  bool wordIndexed(const std::string& word) {
    try {
      const bool found = reader()
                             ->read([&](DatabaseConnection& db) {
                               return db.scalar<int64_t>("SELECT count(*) FROM ocr_fts WHERE ocr_fts MATCH ?", word);
                             })
                             .value_or(0) > 0;
      if (!found && !holdsText_) reader_.reset();
      holdsText_ = holdsText_ || found;
      return found;
    } catch (const std::exception&) {
      reader_.reset();
      return false;  // not created yet
    }
  }

  struct Stored {
    int64_t momentId = 0;
    std::string text;
    std::string locator;
  };
  std::vector<Stored> stored() {
    try {
      return reader()->read([](DatabaseConnection& db) {
        std::vector<Stored> rows;
        db.forEach(
            "SELECT o.moment_id, o.text, m.frame_locator FROM ocr_observation o JOIN moment m ON m.id = o.moment_id "
            "ORDER BY o.moment_id",
            [&](Statement& row) {
              rows.push_back({row.get<int64_t>(0), row.get<std::string>(1),
                              row.get<std::optional<std::string>>(2).value_or("")});
            });
        return rows;
      });
    } catch (const std::exception&) {
      reader_.reset();
      return {};
    }
  }
  std::string storedText() {
    std::string all;
    for (const Stored& row : stored()) all += "[" + std::to_string(row.momentId) + "] " + row.text + "\n";
    return all;
  }

  // The stored video's picture of a moment, decoded from its chunk.
  std::shared_ptr<const PixelImage> storedFrame(const std::string& locator) {
    const auto decoded = FrameLocator::decode(locator);
    if (!decoded) return nullptr;
    auto key = makeProductKeyStore()->load();
    auto vault = std::make_shared<const MediaVault>(*key, folder_ / "runtime");
    AVFrameExtractor extractor(databasePath().parent_path(), reader(), vault);
    return extractor.extract(*decoded);
  }

  std::shared_ptr<DatabaseReadOnlyPool> reader_;
  bool holdsText_ = false;
};

// A password manager's window beside the notes that have the keyboard: the notes are read, the
// password manager is not, in the text and in the video.
TEST_F(WhatShowsIsStoredIntegrationTest, ABlockedApplicationsWindowBesideTheFocusedOneIsMaskedInTextAndVideo) {
  testing::X11TestWindow vault({.display = x_.display(), .x = 980, .y = 400, .width = 860, .height = 220,
                                .instance = "keepassxc", .className = "KeePassXC", .title = "Passwords",
                                .textLines = {"Entry wombat mail"}, .fontPixels = 48});
  testing::X11TestWindow notes({.display = x_.display(), .x = 40, .y = 100, .width = 860, .height = 220,
                                .title = "Notes", .textLines = {"Remember heron today"}, .fontPixels = 48});
  ASSERT_TRUE(waitForCondition([&] { return vault.isViewable() && notes.isViewable(); }, 10s));
  notes.activate();
  touchInput();
  auto daemon = startDaemon();
  ASSERT_TRUE(waitForCondition([&] { return wordIndexed("heron"); }, 90s, 500ms)) << storedText() << daemonLog();

  // The password manager takes the keyboard for a moment, and gives it back.
  vault.activate();
  touchInput();
  ASSERT_TRUE(waitForCondition(
      [&] {
        return reader()->read([](DatabaseConnection& db) {
          return db.scalar<int64_t>("SELECT count(*) FROM capture_state_event WHERE kind = 'app_excluded'").value_or(0);
        }) > 0;
      },
      30s, 500ms))
      << daemonLog();
  notes.activate();
  touchInput();
  const size_t before = stored().size();
  ASSERT_TRUE(waitForCondition([&] { return stored().size() > before; }, 30s, 500ms)) << storedText() << daemonLog();

  daemon->stop(30s);
  EXPECT_EQ(daemon->wait(), 0);
  EXPECT_FALSE(wordIndexed("wombat")) << storedText();
  const std::vector<Stored> rows = stored();
  ASSERT_FALSE(rows.empty());
  int looked = 0;
  for (const Stored& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(row.text.find("ombat"), std::string::npos);
    const auto frame = storedFrame(row.locator);
    if (!frame) continue;
    savePicture(*frame, "blocked-beside-notes-" + std::to_string(++looked));
    EXPECT_TRUE(maskGrey(*frame, 1400, 500)) << "the password manager's window is masked in the video";
    EXPECT_TRUE(maskGrey(*frame, 1000, 430));
    EXPECT_FALSE(maskGrey(*frame, 300, 200)) << "the notes are kept";
  }
  EXPECT_GT(looked, 0) << "no stored frame could be decoded";
}

// Linux's own password managers, under the names their windows give on X11: GNOME's Passwords
// and Keys (its application id and WM_CLASS), KDE's wallet manager (its desktop file) and KeePass 2
// under Mono (its WM_CLASS alone). Beside the notes that have the keyboard they are masked; with
// the keyboard each one skips the screen; none of their words is stored.
TEST_F(WhatShowsIsStoredIntegrationTest, LinuxPasswordManagersAreSkippedByTheNamesTheirWindowsGive) {
  testing::X11TestWindow seahorse({.display = x_.display(), .x = 980, .y = 100, .width = 860, .height = 220,
                                   .instance = "seahorse", .className = "Seahorse", .title = "Passwords and Keys",
                                   .applicationId = "org.gnome.seahorse.Application",
                                   .textLines = {"Garage door otter"}, .fontPixels = 48});
  testing::X11TestWindow wallet({.display = x_.display(), .x = 980, .y = 400, .width = 860, .height = 220,
                                 .instance = "kwalletmanager5", .className = "kwalletmanager5",
                                 .title = "KDE Wallet Manager", .desktopFile = "org.kde.kwalletmanager5.desktop",
                                 .textLines = {"Alarm code badger"}, .fontPixels = 48});
  testing::X11TestWindow keepass({.display = x_.display(), .x = 980, .y = 700, .width = 860, .height = 220,
                                  .instance = "keepass2", .className = "KeePass2", .title = "Database.kdbx - KeePass",
                                  .textLines = {"Entry walrus mail"}, .fontPixels = 48});
  testing::X11TestWindow notes({.display = x_.display(), .x = 40, .y = 100, .width = 860, .height = 220,
                                .title = "Notes", .textLines = {"Remember heron today"}, .fontPixels = 48});
  ASSERT_TRUE(waitForCondition(
      [&] { return seahorse.isViewable() && wallet.isViewable() && keepass.isViewable() && notes.isViewable(); }, 10s));
  notes.activate();
  touchInput();
  auto daemon = startDaemon();
  ASSERT_TRUE(waitForCondition([&] { return wordIndexed("heron"); }, 90s, 500ms)) << storedText() << daemonLog();

  // What the screen's latest state event says: skipped for a blocked application, or not.
  const auto excludedNow = [&] {
    return reader()->read([](DatabaseConnection& db) {
      return db.scalar<std::string>("SELECT kind FROM capture_state_event WHERE kind NOT LIKE 'audio%' "
                                    "ORDER BY id DESC LIMIT 1")
                 .value_or("") == "app_excluded";
    });
  };
  for (testing::X11TestWindow* manager : {&seahorse, &wallet, &keepass}) {
    manager->activate();
    touchInput();
    EXPECT_TRUE(waitForCondition([&] { return excludedNow(); }, 30s, 500ms)) << manager->id() << daemonLog();
    notes.activate();
    touchInput();
    EXPECT_TRUE(waitForCondition([&] { return !excludedNow(); }, 30s, 500ms)) << daemonLog();
  }

  daemon->stop(30s);
  EXPECT_EQ(daemon->wait(), 0);
  for (const char* word : {"otter", "badger", "walrus"}) EXPECT_FALSE(wordIndexed(word)) << word << "\n" << storedText();
  int looked = 0;
  for (const Stored& row : stored()) {
    const auto frame = storedFrame(row.locator);
    if (!frame) continue;
    savePicture(*frame, "linux-password-managers-" + std::to_string(++looked));
    EXPECT_TRUE(maskGrey(*frame, 1400, 200)) << "Passwords and Keys is masked";
    EXPECT_TRUE(maskGrey(*frame, 1400, 500)) << "the wallet manager is masked";
    EXPECT_TRUE(maskGrey(*frame, 1400, 800)) << "KeePass 2 is masked";
    EXPECT_FALSE(maskGrey(*frame, 300, 200)) << "the notes are kept";
  }
  EXPECT_GT(looked, 0) << "no stored frame could be decoded";
}

// A terminal-like window opened while the daemon runs shows its line without the word's first
// letter at first, and the letter a moment later: the finished word is stored, and so is a frame
// that shows it.
TEST_F(WhatShowsIsStoredIntegrationTest, AWindowCaughtWhileItDrawsIsStoredOnceFinished) {
  testing::X11TestWindow background({.display = x_.display(), .x = 40, .y = 700, .width = 700, .height = 160,
                                     .title = "Notes", .textLines = {"Remember heron today"}, .fontPixels = 40});
  ASSERT_TRUE(waitForCondition([&] { return background.isViewable(); }, 10s));
  background.activate();
  touchInput();
  auto daemon = startDaemon();
  ASSERT_TRUE(waitForCondition([&] { return wordIndexed("heron"); }, 90s, 500ms)) << storedText() << daemonLog();

  const nlohmann::json content = {{"kind", "drawing"}, {"title", "Terminal"}, {"line", "$ echo KESTREL marsh"},
                                  {"late", "KESTREL"}};
  auto window = testing::showApplicationWindow(
      *bus_, x_, content, {"--x", "40", "--y", "80", "--width", "900", "--height", "300"}, "the terminal-like window",
      {{"NO_AT_BRIDGE", "1"}}, true);
  touchInput();
  // The half-drawn line is stored first: its word lacks its first letter.
  // Ceilings for a reading on a busy machine, where it is slower, not wrong.
  ASSERT_TRUE(waitForCondition([&] { return storedText().find("ESTREL") != std::string::npos; }, 120s, 50ms))
      << storedText() << daemonLog();
  window->writeStandardInput("finish\n");
  ASSERT_EQ(window->readLine(10s).value_or(""), "finished");
  EXPECT_TRUE(waitForCondition([&] { return wordIndexed("KESTREL"); }, 120s, 250ms)) << storedText() << daemonLog();

  daemon->stop(30s);
  EXPECT_EQ(daemon->wait(), 0);
  std::shared_ptr<const PixelImage> finished, halfDrawn;
  for (const Stored& row : stored()) {
    if (row.text.find("KESTREL") != std::string::npos) {
      if (!finished) finished = storedFrame(row.locator);
    } else if (row.text.find("ESTREL") != std::string::npos && !halfDrawn) {
      halfDrawn = storedFrame(row.locator);
    }
  }
  ASSERT_TRUE(finished) << "the finished window's frame is in the video\n" << storedText();
  ASSERT_TRUE(halfDrawn) << storedText();
  savePicture(*finished, "finished-window");
  savePicture(*halfDrawn, "half-drawn-window");
  // The letter drawn late is in the finished window's frame, where the half-drawn one has paper.
  EXPECT_FALSE(std::ranges::equal(finished->bytes(), halfDrawn->bytes()))
      << "the video shows the half-drawn window for the finished one";
}

}  // namespace
}  // namespace orlume
