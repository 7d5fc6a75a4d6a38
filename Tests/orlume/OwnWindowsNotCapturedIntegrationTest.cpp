// The daemon and the app together on Xvfb with openbox: while one of the app's own windows has
// focus (the recall panel with a typed query, the browse window), the daemon records no moment
// of it and reads none of its text; it skips the screen as it skips a blocked application, and
// captures again as soon as another window has focus. While another window has focus, the app's
// windows behind it or beside it (the browse window, the status popover, which never takes focus)
// are masked out of the frames, and the rest of the screen is still read. The status popover
// opened from the tray over a focused password dialog leaves the dialog skipped and its keyboard
// to it: what the user types reaches the password field, Escape closes the popover, and no frame
// of the dialog is kept.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "OrlumeCore/Crypto/SecretServiceKeyStore.hpp"
#include "OrlumeCore/Observability/ReadinessStateFile.hpp"
#include "OrlumeCore/Storage/CaptureClock.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/ChildProcess.hpp"
#include "Support/PrivateAccessibilityBus.hpp"
#include "Support/PrivateSessionBus.hpp"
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

fs::path programBeside(const std::string& name) {
  return fs::path(ChildProcess::currentExecutable()).parent_path() / name;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class OwnWindowsNotCapturedIntegrationTest : public testing::X11DaemonTest {
 protected:
  // The app without a session bus: no service manager to restart a daemon from it.
  std::unique_ptr<ChildProcess> startApp(const std::string& open, const std::string& logName) {
    ChildProcess::Environment environment = this->environment();
    environment.erase("DBUS_SESSION_BUS_ADDRESS");
    environment["QT_QPA_PLATFORM"] = "xcb";
    environment["ORLUME_OPEN"] = open;
    return std::make_unique<ChildProcess>(ChildProcess::Options{.arguments = {programBeside("orlume").string()},
                                                                .environment = environment,
                                                                .standardErrorFile = (folder_ / logName).string()});
  }

  std::unique_ptr<testing::X11TestWindow> showWord(const std::string& word, int16_t x = 200, int16_t y = 300,
                                                    uint16_t width = 1100) {
    auto window = std::make_unique<testing::X11TestWindow>(testing::X11TestWindow::Options{
        .display = x_.display(), .x = x, .y = y, .width = width, .height = 220, .title = "Notes",
        .textLines = {"Remember " + word + " today"}, .fontPixels = 48});
    EXPECT_TRUE(waitForCondition([&] { return window->isViewable(); }, 10s));
    window->activate();
    touchInput();
    return window;
  }

  // The tray host at the screen's top right edge, in which the app's icon appears. It is waited
  // for only when the app starts (which must find a tray), so that it maps while the daemon
  // starts: beside other tests' servers a tray host may take well over half a minute.
  std::unique_ptr<ChildProcess> startTrayHost() {
    return std::make_unique<ChildProcess>(ChildProcess::Options{
        .arguments = {"trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "28",
                      "--SetDockType", "true", "--transparent", "false"},
        .environment = x_.environment(),
        .standardErrorFile = (folder_ / "trayer.log").string()});
  }
  bool trayHostShown() {
    return waitForCondition([&] { return visible("--class", "trayer"); }, 90s, 250ms);
  }

  bool visible(const std::string& by, const std::string& pattern) {
    return x_.run({"xdotool", "search", "--onlyvisible", by, pattern}) == 0;
  }

  // Gives focus to the visible window with this exact title; false when there is none yet.
  bool activate(const std::string& title) {
    return x_.run({"xdotool", "search", "--onlyvisible", "--name", "^" + title + "$", "windowactivate", "--sync"}) == 0;
  }

  fs::path databasePath() const { return folder_ / "data" / "cc.zunt.orlume" / "orlume.sqlite"; }
  std::optional<ReadinessState> readiness() const {
    return ReadinessStateFile::read(databasePath().parent_path() / "state" / "readiness.json");
  }
  std::string daemonLog() const { return readFile(folder_ / "state" / "cc.zunt.orlume" / "orlume-daemon.log"); }

  template <class Body>
  auto withReader(Body body) {
    auto reader = OrlumeStore::openReader(databasePath(), makeProductKeyStore()->load());
    return reader->read([&](DatabaseConnection& db) { return body(db); });
  }

  int64_t count(const std::string& sql, const std::string& argument) {
    try {
      return withReader([&](DatabaseConnection& db) { return db.scalar<int64_t>(sql, argument); }).value_or(0);
    } catch (const std::exception&) {
      return 0;  // not created yet
    }
  }

  // Any of the words (a full-text OR query) in the text read off the screen.
  int64_t appWordsIndexed(const std::string& words) { return count("SELECT count(*) FROM ocr_fts WHERE ocr_fts MATCH ?", words); }

  // Everything read off the screen so far, one moment's text a line, for failure messages.
  std::string textRead() {
    try {
      return withReader([&](DatabaseConnection& db) {
        std::string all = "text read so far:\n";
        db.forEach("SELECT app_bundle_id, text FROM ocr_observation ORDER BY moment_id",
                   [&](Statement& row) {
                     const auto app = row.get<std::optional<std::string>>(0);
                     all += "[" + app.value_or("-") + "] " + row.get<std::string>(1) + "\n";
                   });
        return all;
      });
    } catch (const std::exception& error) {
      return std::string("no text read: ") + error.what();
    }
  }

  int64_t moments() {
    try {
      return withReader([](DatabaseConnection& db) { return db.scalar<int64_t>("SELECT count(*) FROM moment"); })
          .value_or(0);
    } catch (const std::exception&) {
      return 0;
    }
  }

  // Clicks the app's icon in the tray host until the status popover shows.
  bool openThePopoverFromTheTray() {
    return waitForCondition(
        [&] {
          if (visible("--name", "^Orlume Status$")) return true;
          x_.run({"xdotool", "search", "--onlyvisible", "--class", "trayer", "mousemove", "--window", "%1", "14", "14",
                  "click", "1"});
          return false;
        },
        30s, 3s);
  }

  bool wordIndexed(const std::string& word) {
    return count("SELECT count(*) FROM ocr_fts WHERE ocr_fts MATCH ?", word) > 0;
  }
  int64_t skipsOf(const std::string& kind) {
    return count("SELECT count(*) FROM capture_state_event WHERE kind = ?", kind);
  }
};

TEST_F(OwnWindowsNotCapturedIntegrationTest, TheAppsOwnWindowsAreSkippedLikeABlockedApplication) {
  auto notes = showWord("cormorant");
  auto daemon = startDaemon();
  ASSERT_TRUE(waitForCondition([&] { return wordIndexed("cormorant"); }, 60s, 500ms)) << daemonLog();

  // The recall panel, with a query typed into it.
  auto app = startApp("recall", "app.log");
  ASSERT_TRUE(waitForCondition([&] { return activate("Orlume Recall"); }, 20s, 250ms)) << readFile(folder_ / "app.log");
  x_.run({"xdotool", "type", "--delay", "50", "falcon"});
  touchInput();
  ASSERT_TRUE(waitForCondition([&] { return skipsOf("app_excluded") >= 1; }, 30s, 500ms)) << daemonLog();
  // The panel stays on top of other windows until it is dismissed.
  x_.run({"xdotool", "key", "Escape"});
  ASSERT_TRUE(waitForCondition(
      [&] { return x_.run({"xdotool", "search", "--onlyvisible", "--name", "^Orlume Recall$"}) != 0; }, 10s, 250ms));

  // Another window has focus: capture goes on.
  notes = showWord("lighthouse");
  ASSERT_TRUE(waitForCondition([&] { return wordIndexed("lighthouse"); }, 30s, 500ms)) << textRead() << daemonLog();

  EXPECT_TRUE(waitForCondition([&] { return readiness() && !readiness()->screenSkip; }, 15s, 250ms))
      << "the screen is read again";

  // The browse window, handed to the running app by a second launch. The running app may show
  // it, with the focus, before the second process has ended: the skip starts after the launch.
  const int64_t focusedFrom = CaptureClock::wallclockNanosNow();
  auto second = startApp("browse", "second.log");
  EXPECT_EQ(second->wait(), 0) << readFile(folder_ / "second.log");
  ASSERT_TRUE(waitForCondition([&] { return activate("Orlume"); }, 20s, 250ms)) << readFile(folder_ / "app.log");
  touchInput();
  ASSERT_TRUE(waitForCondition([&] { return skipsOf("app_excluded") >= 2; }, 30s, 500ms)) << daemonLog();
  // The daemon says why it skips the screen, and since when, for every surface of the app.
  std::optional<ReadinessState> said;
  ASSERT_TRUE(waitForCondition([&] { return (said = readiness()) && said->screenSkip; }, 15s, 250ms)) << daemonLog();
  EXPECT_EQ(said->screenSkip->reason, ScreenSkip::Reason::ownWindow);
  EXPECT_GE(said->screenSkip->sinceNs, focusedFrom);
  EXPECT_LE(said->screenSkip->sinceNs, said->writtenAtNs);

  daemon->stop(30s);
  EXPECT_EQ(daemon->wait(), 0);
  app->stop();
  EXPECT_EQ(count("SELECT count(*) FROM moment WHERE window_title LIKE ?", "Orlume%"), 0) << daemonLog();
  EXPECT_EQ(count("SELECT count(*) FROM moment WHERE app_bundle_id = ?", "cc.zunt.orlume"), 0);
  EXPECT_FALSE(wordIndexed("falcon"));
}

TEST_F(OwnWindowsNotCapturedIntegrationTest, TheAppsWindowsBesideTheFocusedOneAreMaskedAndTheRestIsRead) {
  // Words that only the app's windows show: the browse window's sidebar and the status popover.
  const std::string browseWords = "Entities OR Meetings OR Orlume";
  const std::string popoverWords = "Screens OR Spoken OR backlog OR Displays";
  auto trayer = startTrayHost();
  auto notes = showWord("cormorant", 20, 60, 900);
  auto daemon = startDaemon();
  ASSERT_TRUE(waitForCondition([&] { return wordIndexed("cormorant"); }, 60s, 500ms)) << textRead() << daemonLog();

  // The browse window, on the right half of the screen, behind the notes.
  ASSERT_TRUE(trayHostShown()) << readFile(folder_ / "trayer.log");
  auto app = startApp("browse", "app.log");
  ASSERT_TRUE(waitForCondition([&] { return visible("--name", "^Orlume$"); }, 20s, 250ms)) << readFile(folder_ / "app.log");
  x_.run({"xdotool", "search", "--onlyvisible", "--name", "^Orlume$", "windowmove", "%@", "960", "340"});
  notes = showWord("lighthouse", 20, 60, 900);
  ASSERT_TRUE(waitForCondition([&] { return wordIndexed("lighthouse"); }, 60s, 500ms)) << textRead() << daemonLog();
  EXPECT_TRUE(visible("--name", "^Orlume$")) << "the browse window stayed open behind the notes";

  // The status popover, opened from the tray icon; it never takes focus from the notes.
  ASSERT_TRUE(waitForCondition(
      [&] {
        if (visible("--name", "^Orlume Status$")) return true;
        x_.run({"xdotool", "search", "--onlyvisible", "--class", "trayer", "mousemove", "--window", "%1", "14", "14",
                "click", "1"});
        return false;
      },
      30s, 3s))
      << readFile(folder_ / "app.log");
  // New text beside the popover, in a window placed outside the manager so that nothing changes
  // focus: the daemon captures the screen with the popover on it.
  testing::X11TestWindow sign({.display = x_.display(), .x = 20, .y = 400, .width = 900, .height = 220,
                               .instance = "sign", .className = "Sign", .title = "Sign",
                               .textLines = {"Remember heron today"}, .fontPixels = 48, .overrideRedirect = true});
  ASSERT_TRUE(waitForCondition([&] { return sign.isViewable(); }, 10s));
  touchInput();
  ASSERT_TRUE(waitForCondition([&] { return wordIndexed("heron"); }, 60s, 500ms)) << textRead() << daemonLog();
  EXPECT_TRUE(visible("--name", "^Orlume Status$")) << "the popover stayed open while the screen was read";

  daemon->stop(30s);
  EXPECT_EQ(daemon->wait(), 0);
  app->stop();
  EXPECT_EQ(appWordsIndexed(browseWords), 0) << "the browse window behind the notes was read";
  EXPECT_EQ(appWordsIndexed(popoverWords), 0) << "the status popover was read";
  EXPECT_EQ(count("SELECT count(*) FROM moment WHERE app_bundle_id = ?", "cc.zunt.orlume"), 0);
}

// A password dialog has the focus when the user opens the status popover from the tray over it
// (a sign-in prompt is where one checks that nothing is recorded). The popover takes neither the
// focus nor the keyboard from the field: the daemon goes on skipping everything, says so, and
// keeps no frame of the dialog; the password typed meanwhile reaches the field, and Escape
// closes the popover without cancelling the dialog. The recall panel opened over the dialog does
// take the keyboard, and the field's skip holds through it too.
TEST_F(OwnWindowsNotCapturedIntegrationTest, TheStatusPopoverOverAFocusedPasswordFieldLeavesItSkippedAndItsKeyboard) {
  testing::PrivateAccessibilityBus accessibility(*bus_, x_.display());
  auto trayer = startTrayHost();
  auto notes = showWord("cormorant", 20, 60, 900);
  auto daemon = startDaemon();
  ASSERT_TRUE(waitForCondition([&] { return wordIndexed("cormorant"); }, 60s, 500ms)) << textRead() << daemonLog();
  ASSERT_TRUE(trayHostShown()) << readFile(folder_ / "trayer.log");
  auto app = startApp("", "app.log");

  // The dialog's title is drawn on the screen by the window manager: a frame kept of it would be
  // found by its words.
  const std::string title = "Kestrel Sign-in";
  ChildProcess::Environment environment = x_.environment();
  environment["DBUS_SESSION_BUS_ADDRESS"] = bus_->address();
  environment["XDG_RUNTIME_DIR"] = (folder_ / "runtime").string();
  ChildProcess dialog(ChildProcess::Options{.arguments = {"zenity", "--password", "--title=" + title},
                                            .environment = environment,
                                            .pipeStandardOutput = true});
  const auto skippedForTheField = [&] {
    const auto state = readiness();
    return state && state->screenSkip && state->screenSkip->reason == ScreenSkip::Reason::passwordField;
  };
  // The app's setup window may come up after the dialog: the user goes back to the dialog.
  ASSERT_TRUE(waitForCondition(
      [&] {
        activate(title);
        touchInput();
        return skippedForTheField();
      },
      30s, 500ms))
      << daemonLog();
  const int64_t momentsWhileSkipped = moments();

  ASSERT_TRUE(openThePopoverFromTheTray()) << readFile(folder_ / "app.log");
  // Capture cycles go on under the popover; each one still finds the field with the focus.
  const auto leftTheField = [&] { return !skippedForTheField() || moments() != momentsWhileSkipped; };
  EXPECT_FALSE(waitForCondition(leftTheField, 6s, 250ms)) << "the popover took the field's focus";
  x_.run({"xdotool", "type", "--delay", "60", "hunter2"});
  touchInput();
  EXPECT_TRUE(visible("--name", "^Orlume Status$")) << "typing elsewhere is no reason to close the popover";
  EXPECT_FALSE(waitForCondition(leftTheField, 4s, 250ms)) << "the typing took the field's skip away";

  x_.run({"xdotool", "key", "Escape"});
  EXPECT_TRUE(waitForCondition([&] { return !visible("--name", "^Orlume Status$"); }, 10s, 250ms))
      << "Escape left the popover open";
  EXPECT_TRUE(visible("--name", "^" + title + "$")) << "Escape reached the dialog and cancelled it";

  // The recall panel, handed to the running app by a second launch, takes the keyboard to be
  // typed into: the field was not left for another program, and its skip holds meanwhile.
  auto second = startApp("recall", "second.log");
  EXPECT_EQ(second->wait(), 0) << readFile(folder_ / "second.log");
  ASSERT_TRUE(waitForCondition([&] { return activate("Orlume Recall"); }, 20s, 250ms)) << readFile(folder_ / "app.log");
  touchInput();
  EXPECT_FALSE(waitForCondition(leftTheField, 6s, 250ms)) << "the recall panel ended the field's skip";
  x_.run({"xdotool", "key", "Escape"});
  ASSERT_TRUE(waitForCondition([&] { return !visible("--name", "^Orlume Recall$"); }, 10s, 250ms));
  ASSERT_TRUE(waitForCondition([&] { return activate(title); }, 10s, 250ms));
  // Counted while the dialog still has the focus. Once Return sends the password the field has
  // the focus no more, and the screen may be read again while the dialog closes: the daemon is
  // stopped first, so that what is kept is what was kept while the dialog was up.
  EXPECT_EQ(moments(), momentsWhileSkipped) << "a frame was kept while the password field had the focus";
  daemon->stop(30s);
  EXPECT_EQ(daemon->wait(), 0);
  EXPECT_FALSE(wordIndexed("Kestrel")) << textRead();
  EXPECT_EQ(count("SELECT count(*) FROM moment WHERE window_title = ?", title), 0) << daemonLog();

  x_.run({"xdotool", "key", "Return"});
  const std::optional<std::string> typed = dialog.readLine(20s);
  EXPECT_EQ(typed.value_or("(nothing)"), "hunter2") << "the keys typed while the popover showed went elsewhere";
  EXPECT_EQ(dialog.wait(), 0);
  app->stop();
}

}  // namespace
}  // namespace orlume
