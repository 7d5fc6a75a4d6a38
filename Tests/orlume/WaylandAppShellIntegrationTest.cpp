// The tray app end to end in a headless Wayland desktop (sway with its bar and tray, the desktop
// portal): the real app, drawn through Wayland, registers its StatusNotifierItem with the
// desktop's watcher; activating the item over the bus, or asking it for its menu (a right
// click), opens and closes the status popover; the wizard, the recall panel and the settings
// window open and close as on X11, and a later plain launch shows the popover; the desktop's
// missing global shortcuts are logged with the tray as the way to recall. Left to choose its
// platform itself beside an X display, the app opens no X connection, and the tiling
// compositor floats each of its windows at the window's own size, the browse window too. With
// both platforms named the popover counts the monitors through the compositor, never through
// the X display. The windows are read from the compositor's own tree, the popover's words off
// the screen. On GNOME, which shows no tray, the app's words point at a new launch instead.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <systemd/sd-bus.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <nlohmann/json.hpp>

#include <QImage>
#include <algorithm>
#include <cctype>

#include <cerrno>
#include <csignal>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "OrlumeCore/Capture/OwnWindowsFlag.hpp"
#include "OrlumeCore/Capture/PixelImage.hpp"
#include "OrlumeCore/Capture/TesseractOCREngine.hpp"
#include "OrlumeCore/Crypto/SecretServiceKeyStore.hpp"
#include "OrlumeCore/OSLifecycle/Linux/SessionBusConnection.hpp"
#include "OrlumeCore/Storage/CaptureClock.hpp"
#include "OrlumeCore/Storage/OrlumeStore.hpp"
#include "Support/ChildProcess.hpp"
#include "Support/FullFolder.hpp"
#include "Support/PrivateKeyring.hpp"
#include "Support/TestArtefacts.hpp"
#include "Support/TextRows.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "Support/WaitForCondition.hpp"
#include "Support/WaylandSession.hpp"
#include "Support/X11ConnectionTrap.hpp"
#include "orlume/AppCore/RecallPanelGeometry.hpp"
#include "orlume/UI/BrowseWindowController.hpp"
#include "orlume/UI/EscapeWindow.hpp"
#include "orlume/UI/OnboardingWindowController.hpp"
#include "orlume/UI/SettingsWindowController.hpp"

namespace orlume {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::waitForCondition;
using testing::WaylandSession;

fs::path programBeside(const std::string& name) {
  return fs::path(ChildProcess::currentExecutable()).parent_path() / name;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// A child that has ended (a zombie until reaped) or is gone.
bool hasEnded(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string pidText, name, state;
  if (!(stat >> pidText >> name >> state)) return true;
  return state == "Z";
}

struct BusCloser {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};

// Run inside the session as its user: the store and the keyring serve that user alone.
class WaylandAppShellInSession : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!WaylandSession::isInsideSession()) GTEST_SKIP() << "runs only inside a test's Wayland session";
  }
};

// One screen text read just now, in the user's own store, as the daemon would have kept it.
TEST_F(WaylandAppShellInSession, KeepsOneScreenTextOfNow) {
  const auto writer = OrlumeStore::openWriterAutoKey(OrlumeStore::defaultDatabaseURL(), *makeProductKeyStore());
  writer->write([](DatabaseConnection& db) {
    testing::insertScreenText(db, 1, "heron", CaptureClock::wallclockNanosNow());
  });
}

class WaylandAppShellIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (WaylandSession::isInsideSession()) GTEST_SKIP() << "starts sessions; not inside one";
    if (!WaylandSession::isAvailable()) GTEST_SKIP() << "the headless Wayland desktop is not installed";
    if (::access("/usr/bin/swaybar", X_OK) != 0) GTEST_SKIP() << "the desktop's bar is not installed";
    session_ = std::make_unique<WaylandSession>(WaylandSession::Options{.portal = true, .trayBar = true});
    bus_.reset(session_bus::connect(session_->busAddress()));
    ASSERT_TRUE(bus_) << "cannot reach the session's bus";
    // The app keeps its log where the session's user may write it.
    logFile_ = session_->home() / "app.log";
  }

  // `display`: an X display beside the compositor's, as a desktop with XWayland gives its
  // programs. The app is then left to choose its platform itself, in a session started from a
  // console as sway often is, where the login manager's session type says "tty".
  std::unique_ptr<ChildProcess> launch(const fs::path& logFile, const std::optional<std::string>& open = std::nullopt,
                                       const std::optional<std::string>& display = std::nullopt,
                                       const std::optional<std::string>& platforms = std::nullopt) {
    auto environment = session_->environment();
    if (platforms) {
      // The platforms the user named, the X display beside them.
      environment["QT_QPA_PLATFORM"] = *platforms;
      if (display) environment["DISPLAY"] = *display;
    } else if (display) {
      environment["DISPLAY"] = *display;
      environment["XDG_SESSION_TYPE"] = "tty";
      environment.erase("QT_QPA_PLATFORM");
    } else {
      environment["QT_QPA_PLATFORM"] = "wayland";
    }
    if (open) environment["ORLUME_OPEN"] = *open;
    return std::make_unique<ChildProcess>(
        ChildProcess::Options{.arguments = session_->asSessionUser({programBeside("orlume").string()}),
                              .environment = environment,
                              .standardErrorFile = logFile.string()});
  }
  void startApp() { app_ = launch(logFile_); }
  std::string log() const { return readFile(logFile_); }

  // The compositor's window tree, as JSON text.
  std::string tree() const {
    ChildProcess swaymsg(ChildProcess::Options{.arguments = session_->asSessionUser({"swaymsg", "-r", "-t", "get_tree"}),
                                               .environment = session_->environment(),
                                               .pipeStandardOutput = true});
    std::string text;
    while (const auto line = swaymsg.readLine(5s)) text += *line + "\n";
    swaymsg.wait();
    return text;
  }
  bool shows(const std::string& title) const {
    return waitForCondition([&] { return tree().find("\"name\": \"" + title + "\"") != std::string::npos; }, 15s, 200ms);
  }
  bool hides(const std::string& title) const {
    return waitForCondition([&] { return tree().find("\"name\": \"" + title + "\"") == std::string::npos; }, 15s, 200ms);
  }

  // The compositor's node of the window with this title, with whether it floats; nothing while
  // there is none.
  struct Placed {
    bool floating = false;
    int width = 0;
    int height = 0;
    int x = 0;  // on the screen
    int y = 0;
  };
  std::optional<Placed> placed(const std::string& title) const {
    const nlohmann::json root = nlohmann::json::parse(tree(), nullptr, false);
    std::optional<Placed> found;
    const std::function<void(const nlohmann::json&, bool)> visit = [&](const nlohmann::json& node, bool floating) {
      if (found || !node.is_object()) return;
      if (node.value("name", nlohmann::json()).is_string() && node["name"] == title && node.contains("pid")) {
        // The window itself, without the title bar and border the compositor may draw round it.
        const nlohmann::json& rect = node.value("window_rect", nlohmann::json::object());
        const nlohmann::json& outer = node.value("rect", nlohmann::json::object());
        found = Placed{floating || node.value("type", "") == "floating_con", rect.value("width", 0),
                       rect.value("height", 0), outer.value("x", 0) + rect.value("x", 0),
                       outer.value("y", 0) + rect.value("y", 0)};
        return;
      }
      for (const auto& child : node.value("nodes", nlohmann::json::array())) visit(child, floating);
      for (const auto& child : node.value("floating_nodes", nlohmann::json::array())) visit(child, true);
    };
    if (!root.is_discarded()) visit(root, false);
    return found;
  }
  // The screen as it is now, kept as `name`.png among the test's artefacts.
  void keepScreen(const std::string& name) const {
    if (::access("/usr/bin/grim", X_OK) != 0) return;
    const fs::path shot = session_->userFolder("shots") / (name + ".png");
    if (session_->run({"grim", shot.string()}) != 0) return;
    fs::copy_file(shot, testing::artefactFolder("wayland-app-shell") / (name + ".png"), fs::copy_options::overwrite_existing);
  }
  // The words our recogniser reads in the window with this title now, lower-cased, spaces
  // dropped, and a one read as an ell or a bar taken for the digit; the screen is kept as
  // `name`.png.
  std::string windowWords(const std::string& title, const std::string& name) {
    const std::optional<Placed> window = placed(title);
    if (!window) return {};
    const fs::path shot = session_->userFolder("shots") / (name + ".png");
    if (session_->run({"grim", shot.string()}) != 0) return {};
    QImage screen(QString::fromStdString(shot.string()));
    if (screen.isNull()) return {};
    screen.save(QString::fromStdString((testing::artefactFolder("wayland-app-shell") / (name + ".png")).string()));
    const QImage image =
        screen.copy(window->x, window->y, window->width, window->height).convertToFormat(QImage::Format_ARGB32);
    std::vector<uint8_t> bytes(image.constBits(), image.constBits() + image.sizeInBytes());
    const auto pixels =
        PixelImage::make(image.width(), image.height(), static_cast<size_t>(image.bytesPerLine()), std::move(bytes));
    std::string words;
    for (const OCRLine& line : ocr_.recognizeText(*pixels)) words += line.text + "\n";
    std::string squeezed;
    for (const char c : words) {
      if (c == ' ') continue;
      const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      squeezed += lower == 'l' || lower == '|' ? '1' : lower;
    }
    return squeezed;
  }

  // The largest window of the app, found by the app's id (a covered window's title is blank).
  std::optional<Placed> placedApp() const {
    const nlohmann::json root = nlohmann::json::parse(tree(), nullptr, false);
    std::optional<Placed> found;
    const std::function<void(const nlohmann::json&, const nlohmann::json*)> visit = [&](const nlohmann::json& node,
                                                                                        const nlohmann::json*) {
      if (!node.is_object()) return;
      if (node.value("app_id", nlohmann::json()).is_string() && node["app_id"] == "cc.zunt.orlume") {
        const nlohmann::json& rect = node.value("window_rect", nlohmann::json::object());
        const nlohmann::json& outer = node.value("rect", nlohmann::json::object());
        const Placed window{true, rect.value("width", 0), rect.value("height", 0),
                            outer.value("x", 0) + rect.value("x", 0), outer.value("y", 0) + rect.value("y", 0)};
        if (!found || window.width * window.height > found->width * found->height) found = window;
      }
      for (const auto& child : node.value("nodes", nlohmann::json::array())) visit(child, &node);
      for (const auto& child : node.value("floating_nodes", nlohmann::json::array())) visit(child, &node);
    };
    if (!root.is_discarded()) visit(root, nullptr);
    return found;
  }

  // The words our recogniser reads inside `window` on the screen now, lower-cased, spaces
  // dropped; the screen is kept as `name`.png.
  std::string wordsIn(const Placed& window, const std::string& name) {
    const fs::path shot = session_->userFolder("shots") / (name + ".png");
    if (session_->run({"grim", shot.string()}) != 0) return "(no screenshot)";
    QImage screen(QString::fromStdString(shot.string()));
    if (screen.isNull()) return "(no screenshot)";
    screen.save(QString::fromStdString((testing::artefactFolder("wayland-app-shell") / (name + ".png")).string()));
    const QImage image =
        screen.copy(window.x, window.y, window.width, window.height).convertToFormat(QImage::Format_ARGB32);
    std::vector<uint8_t> bytes(image.constBits(), image.constBits() + image.sizeInBytes());
    const auto pixels =
        PixelImage::make(image.width(), image.height(), static_cast<size_t>(image.bytesPerLine()), std::move(bytes));
    std::string words;
    for (const OCRLine& line : ocr_.recognizeText(*pixels)) words += line.text;
    std::erase(words, ' ');
    return words;
  }

  // How many windows of the app the compositor shows now.
  int appWindows() const {
    const nlohmann::json root = nlohmann::json::parse(tree(), nullptr, false);
    int count = 0;
    const std::function<void(const nlohmann::json&)> visit = [&](const nlohmann::json& node) {
      if (!node.is_object()) return;
      if (node.value("app_id", nlohmann::json()).is_string() && node["app_id"] == "cc.zunt.orlume") ++count;
      for (const auto& child : node.value("nodes", nlohmann::json::array())) visit(child);
      for (const auto& child : node.value("floating_nodes", nlohmann::json::array())) visit(child);
    };
    if (!root.is_discarded()) visit(root);
    return count;
  }

  // The words our recogniser reads on the whole screen now, lower-cased, spaces dropped; the
  // screen is kept as `name`.png. Nothing when no screenshot could be taken.
  std::optional<std::string> screenWords(const std::string& name) {
    const fs::path shot = session_->userFolder("shots") / (name + ".png");
    if (session_->run({"grim", shot.string()}) != 0) return std::nullopt;
    const QImage image = QImage(QString::fromStdString(shot.string())).convertToFormat(QImage::Format_ARGB32);
    if (image.isNull()) return std::nullopt;
    image.save(QString::fromStdString((testing::artefactFolder("wayland-app-shell") / (name + ".png")).string()));
    std::vector<uint8_t> bytes(image.constBits(), image.constBits() + image.sizeInBytes());
    const auto pixels =
        PixelImage::make(image.width(), image.height(), static_cast<size_t>(image.bytesPerLine()), std::move(bytes));
    std::string words;
    for (const OCRLine& line : ocr_.recognizeText(*pixels)) words += line.text + " ";
    std::string squeezed;
    for (const char c : words) {
      if (c != ' ') squeezed += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return squeezed;
  }

  // Waits until the window shows and has settled (its size the same twice in a row).
  std::optional<Placed> settled(const std::string& title) const {
    std::optional<Placed> last;
    std::optional<Placed> now;
    waitForCondition(
        [&] {
          now = placed(title);
          const bool same = now && last && now->width == last->width && now->height == last->height &&
                            now->floating == last->floating;
          last = now;
          return same;
        },
        15s, 300ms);
    return now;
  }

  // The items the desktop's watcher holds, as it was told them.
  std::vector<std::string> registeredItems() const {
    sd_bus_error error = SD_BUS_ERROR_NULL;
    char** items = nullptr;
    const int r = sd_bus_get_property_strv(bus_.get(), "org.kde.StatusNotifierWatcher", "/StatusNotifierWatcher",
                                           "org.kde.StatusNotifierWatcher", "RegisteredStatusNotifierItems", &error,
                                           &items);
    sd_bus_error_free(&error);
    std::vector<std::string> found;
    if (r < 0 || items == nullptr) return found;
    for (char** item = items; *item != nullptr; ++item) {
      found.emplace_back(*item);
      free(*item);
    }
    free(items);
    return found;
  }

  // Activates an item as a tray host does on a click; `item` as the watcher holds it (a bus
  // name, with the object's path after it or without one for the usual path).
  int activate(const std::string& item) const { return callItem(item, "Activate"); }
  // Asks the item for its menu, as a tray host does on a right click.
  int contextMenu(const std::string& item) const { return callItem(item, "ContextMenu"); }
  int callItem(const std::string& item, const char* method) const {
    const size_t slash = item.find('/');
    const std::string service = item.substr(0, slash);
    const std::string path = slash == std::string::npos ? "/StatusNotifierItem" : item.substr(slash);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const int r = sd_bus_call_method(bus_.get(), service.c_str(), path.c_str(), "org.kde.StatusNotifierItem", method,
                                     &error, nullptr, "ii", 10, 10);
    sd_bus_error_free(&error);
    return r;
  }
  std::string onlyItem() const {
    std::vector<std::string> items;
    waitForCondition([&] { return !(items = registeredItems()).empty(); }, 20s);
    return items.size() == 1 ? items.front() : std::string();
  }

  std::unique_ptr<WaylandSession> session_;
  std::unique_ptr<sd_bus, BusCloser> bus_;
  fs::path logFile_;
  std::unique_ptr<ChildProcess> app_;
  TesseractOCREngine ocr_;
};

TEST_F(WaylandAppShellIntegrationTest, TheTrayItemRegistersAndOpensThePopoverAndWindowsOpenAndClose) {
  startApp();
  // Setup is not complete (no daemon has written its readiness file): the wizard opens.
  EXPECT_TRUE(shows("Set up Orlume")) << log();

  std::vector<std::string> items;
  ASSERT_TRUE(waitForCondition([&] { return !(items = registeredItems()).empty(); }, 20s)) << log();
  ASSERT_EQ(items.size(), 1u);

  ASSERT_GE(activate(items.front()), 0);
  EXPECT_TRUE(shows("Orlume Status")) << log();
  ASSERT_GE(activate(items.front()), 0);
  EXPECT_TRUE(hides("Orlume Status")) << log();
  // A right click asks the item for its menu: the same popover.
  ASSERT_GE(contextMenu(items.front()), 0);
  EXPECT_TRUE(shows("Orlume Status")) << log();
  ASSERT_GE(contextMenu(items.front()), 0);
  EXPECT_TRUE(hides("Orlume Status")) << log();

  // This desktop's portal has no global shortcuts: the app says so and points at the tray.
  EXPECT_NE(log().find("Orlume: the recall hot key is not available on this desktop (no global shortcut portal) — "
                       "use the tray icon to open recall."),
            std::string::npos)
      << log();
  EXPECT_EQ(log().find("Alt+Space global hotkey"), std::string::npos) << log();

  // Later launches hand their window over to the running app, which shows it; a plain one (a
  // launcher's click) shows the status popover.
  const fs::path plainLog = session_->home() / "plain.log";
  EXPECT_EQ(launch(plainLog)->wait(), 0) << readFile(plainLog);
  EXPECT_TRUE(shows("Orlume Status")) << log();
  ASSERT_GE(activate(items.front()), 0);
  EXPECT_TRUE(hides("Orlume Status")) << log();
  for (const auto& [open, title] : {std::pair{"recall", "Orlume Recall"}, std::pair{"settings", "Orlume Settings"}}) {
    const fs::path secondLog = session_->home() / (std::string(open) + ".log");
    EXPECT_EQ(launch(secondLog, open)->wait(), 0) << readFile(secondLog);
    EXPECT_TRUE(shows(title)) << log();
  }

  app_->stop();
  for (const char* title : {"Set up Orlume", "Orlume Recall", "Orlume Settings"}) EXPECT_TRUE(hides(title)) << title;
  EXPECT_TRUE(waitForCondition([&] { return registeredItems().empty(); }, 15s));
}

// The recall panel open with the keyboard, and the user clicks another program's window beside
// it: the panel goes, and the app's flag lets the screen be read again.
TEST_F(WaylandAppShellIntegrationTest, TheRecallPanelHidesWhenAClickGivesAnotherWindowTheKeyboard) {
  testing::ServerProcess& terminal = session_->start({"foot", "--title=beside", "--", "cat"}, "foot");
  ASSERT_TRUE(shows("beside")) << tree();
  startApp();
  ASSERT_TRUE(shows("Set up Orlume")) << log();
  const fs::path recallLog = session_->home() / "recall.log";
  EXPECT_EQ(launch(recallLog, "recall")->wait(), 0) << readFile(recallLog);
  ASSERT_TRUE(shows("Orlume Recall")) << log();
  const fs::path flag = session_->runtimeDirectory() / "orlume" / OwnWindowsFlag::fileName;
  ASSERT_TRUE(waitForCondition([&] { return readFile(flag) == "shown recall\n"; }, 15s)) << readFile(flag);
  ASSERT_EQ(appWindows(), 2) << "setup and the recall panel\n" << tree();
  keepScreen("recall-panel-before-the-click");

  // A click with the seat's pointer, on the terminal at the screen's left edge (the app's windows
  // float in the middle).
  ASSERT_EQ(session_->swaymsg({"seat", "seat0", "cursor", "set", "30", "400"}), 0);
  ASSERT_EQ(session_->swaymsg({"seat", "seat0", "cursor", "press", "button1"}), 0);
  ASSERT_EQ(session_->swaymsg({"seat", "seat0", "cursor", "release", "button1"}), 0);
  // Gone from the compositor's windows (a covered window shows no title: they are counted).
  EXPECT_TRUE(waitForCondition([&] { return appWindows() == 1; }, 15s, 200ms)) << "only setup is left\n" << tree();
  EXPECT_TRUE(waitForCondition([&] { return readFile(flag).starts_with("hidden "); }, 15s)) << readFile(flag);
  keepScreen("recall-panel-after-the-click");
  // The setup window left in sight beside the terminal shows its cover: as the daemon would read
  // the screen, nothing of the app's, its name in the title bar the compositor draws included.
  std::string shown;
  EXPECT_TRUE(waitForCondition(
      [&] {
        const std::optional<std::string> words = screenWords("recall-panel-left");
        shown = words.value_or("(no screenshot)");
        return words && words->find("orlume") == std::string::npos;
      },
      15s, 1s))
      << shown;
  app_->stop();
  terminal.stop();
}

// The app started while its runtime folder is full (a small file system of its own, filled up;
// only root can mount one): it cannot write the flag that tells the daemon when its windows
// show, so its windows stay covered, and what shows on the screen, read as the daemon reads it,
// holds no word of the app's, neither its content nor a reason on the cover. The log says why. A
// second launch reaches it all the same (the folder holds no socket either): the popover it opens
// is covered too, and, the app's lock held so that a daemon would read no screen meanwhile, its
// cover says in words that screen recording waits while the app runs, and why.
TEST_F(WaylandAppShellIntegrationTest, AnAppWhoseRuntimeFolderIsFullCoversItsWindowsWithoutAWordAndLogsWhy) {
  if (::geteuid() != 0) GTEST_SKIP() << "a full runtime folder needs a small file system of its own, which only root mounts";
  if (::access("/usr/bin/grim", X_OK) != 0) GTEST_SKIP() << "no screenshot tool";
  const testing::FullFolder full(session_->runtimeDirectory() / "orlume");

  startApp();
  ASSERT_TRUE(waitForCondition([&] { return log().find("its windows stay covered") != std::string::npos; }, 30s)) << log();
  EXPECT_NE(log().find("No space left on device"), std::string::npos) << log();
  // The covered window's title is blank: it is found by the app's id, and read once it settled.
  ASSERT_TRUE(waitForCondition([&] { return tree().find("\"app_id\": \"cc.zunt.orlume\"") != std::string::npos; }, 30s))
      << tree();
  std::this_thread::sleep_for(2s);
  const std::string shown = screenWords("full-runtime-folder").value_or("no screenshot");
  EXPECT_EQ(shown.find("recorder"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("nospace"), std::string::npos) << shown;
  EXPECT_EQ(shown.find("getstarted"), std::string::npos) << "the setup window's content shows: " << shown;
  EXPECT_EQ(shown.find("quit"), std::string::npos) << shown;
  const std::optional<Placed> setup = placedApp();
  ASSERT_TRUE(setup.has_value()) << tree();
  EXPECT_EQ(wordsIn(*setup, "full-runtime-folder-cover"), "") << "the cover reads as words";

  const fs::path secondLog = session_->home() / "second.log";
  EXPECT_EQ(launch(secondLog)->wait(), 0) << readFile(secondLog);
  EXPECT_TRUE(waitForCondition([&] { return appWindows() == 2; }, 15s, 200ms)) << "no popover came\n" << tree();

  // The popover's cover over it says why, read as the daemon would read it, once it is drawn.
  std::string popover;
  EXPECT_TRUE(waitForCondition(
      [&] {
        popover = wordsIn(*setup, "full-runtime-folder-popover");
        return popover.find("Screenrecordingwaitswhile") != std::string::npos;
      },
      30s, 1s))
      << popover;
  EXPECT_NE(popover.find("Nospaceleftondevice"), std::string::npos) << popover;
  app_->stop();
}

TEST_F(WaylandAppShellIntegrationTest, TheAppOpensNoXConnectionAndItsWindowsFloatAtTheirOwnSize) {
  // Where XWayland's display would be: it counts every client that comes.
  testing::X11ConnectionTrap xDisplay;
  app_ = launch(logFile_, std::nullopt, xDisplay.display());
  const std::string item = onlyItem();
  ASSERT_FALSE(item.empty()) << log();

  struct Case {
    std::string title;
    std::function<void()> open;
    std::optional<int> width;  // the window's own width, where the app fixes one
    std::optional<int> height;
  };
  const Case cases[] = {
      // Each window holds the screen back here, and says so in a line of its own above its content.
      {"Set up Orlume", [] {}, ui::OnboardingWindowController::contentWidth,
       ui::OnboardingWindowController::contentHeight + ui::kScreenHeldBackLineHeight},
      {"Orlume Status", [&] { ASSERT_GE(activate(item), 0); }, std::nullopt, std::nullopt},
      {"Orlume Recall",
       [&] {
         const fs::path handOver = session_->home() / "recall.log";
         EXPECT_EQ(launch(handOver, "recall", xDisplay.display())->wait(), 0) << readFile(handOver);
       },
       app::RecallPanelGeometry::initialWidth, std::nullopt},
      {"Orlume Settings",
       [&] {
         const fs::path handOver = session_->home() / "settings.log";
         EXPECT_EQ(launch(handOver, "settings", xDisplay.display())->wait(), 0) << readFile(handOver);
       },
       ui::SettingsWindowController::contentWidth,
       ui::SettingsWindowController::contentHeight + ui::kScreenHeldBackLineHeight},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    c.open();
    const std::optional<Placed> window = settled(c.title);
    ASSERT_TRUE(window.has_value()) << log();
    EXPECT_TRUE(window->floating) << tree();
    if (c.width) {
      EXPECT_EQ(window->width, *c.width);
    }
    if (c.height) {
      EXPECT_EQ(window->height, *c.height);
    }
    // Not tiled across the screen: narrower than half the output and not its whole height.
    EXPECT_LT(window->width, 1280 / 2 + 100);
    EXPECT_LT(window->height, 720 - 40);
  }

  EXPECT_EQ(xDisplay.connections(), 0) << "the app (or a launch handing over to it) opened the X display\n" << log();
  // The trap does catch a client that connects.
  xcb_connection_t* client = xcb_connect(xDisplay.display().c_str(), nullptr);
  xcb_disconnect(client);
  EXPECT_TRUE(waitForCondition([&] { return xDisplay.connections() == 1; }, 10s));
  app_->stop();
}

// Users often name both platforms ("wayland;xcb"), which keeps the X display within the app's
// reach: the status popover still counts the monitors through the compositor, so XWayland is
// never started for it, and "Displays" tells how many of them were recorded today.
TEST_F(WaylandAppShellIntegrationTest, ThePopoverCountsTheMonitorsWithoutTheXDisplay) {
  if (::access("/usr/bin/grim", X_OK) != 0) GTEST_SKIP() << "grim, to read the screen back, is not installed";
  testing::PrivateKeyring keyring(*session_);
  ASSERT_EQ(session_->runThisTestInSession("WaylandAppShellInSession.KeepsOneScreenTextOfNow"), 0);
  testing::X11ConnectionTrap xDisplay;
  app_ = launch(logFile_, std::nullopt, xDisplay.display(), "wayland;xcb");
  const std::string item = onlyItem();
  ASSERT_FALSE(item.empty()) << log();
  ASSERT_GE(activate(item), 0);
  ASSERT_TRUE(shows("Orlume Status")) << log();
  // One monitor, recorded today.
  std::string words;
  EXPECT_TRUE(waitForCondition(
      [&] {
        words = windowWords("Orlume Status", "popover-displays");
        // The recogniser reads the card's last digit, at its edge, as an "i" at times.
        return words.find("disp1ays") != std::string::npos &&
               (words.find("1of1") != std::string::npos || words.find("1ofi") != std::string::npos);
      },
      40s, 1s))
      << words << log();
  EXPECT_EQ(xDisplay.connections(), 0) << "the app opened the X display\n" << log();
  app_->stop();
}

// What a test starts as the session's user ends when whatever started it ends, however it ends:
// a program left behind (the app above all) would keep the test's output open and the test
// runner waiting for it. A shell starts a sleep as the session's user, says its number and is
// gone a second later.
TEST_F(WaylandAppShellIntegrationTest, WhatRunsAsTheSessionsUserEndsWithWhatStartedIt) {
  std::vector<std::string> arguments{"sh", "-c", "\"$@\" & echo $!; sleep 1", "sh"};
  for (const std::string& word : session_->asSessionUser({"sleep", "30"})) arguments.push_back(word);
  ChildProcess starter(ChildProcess::Options{
      .arguments = arguments, .environment = session_->environment(), .pipeStandardOutput = true});
  const std::optional<std::string> number = starter.readLine(10s);
  ASSERT_TRUE(number.has_value());
  EXPECT_EQ(starter.wait(), 0);
  const fs::path status = fs::path("/proc") / *number / "stat";
  // Gone, or dead and not yet reaped by whoever took it over.
  const auto ended = [&] {
    const std::string text = readFile(status);
    const size_t close = text.rfind(')');
    return text.empty() || (close != std::string::npos && text.compare(close, 4, ") Z ") == 0);
  };
  EXPECT_TRUE(waitForCondition(ended, 10s)) << readFile(status);
  if (!ended()) ::kill(std::stoi(*number), SIGKILL);
}

// The browse window floats at its own size, within the screen, instead of being tiled into half
// of it with its content cut off; the user can still resize it.
TEST_F(WaylandAppShellIntegrationTest, TheBrowseWindowFloatsAtItsOwnSizeAndStaysResizable) {
  app_ = launch(logFile_, "browse");
  const std::optional<Placed> window = settled("Orlume");
  ASSERT_TRUE(window.has_value()) << log();
  EXPECT_TRUE(window->floating) << tree();
  // Wide enough for the browse content (920 pixels at least), and all of it on the screen.
  EXPECT_GE(window->width, 920);
  EXPECT_LE(window->width, ui::BrowseWindowController::contentWidth);
  // All of it on the screen, below the bar.
  EXPECT_GE(window->x, 0);
  EXPECT_LE(window->x + window->width, 1280);
  EXPECT_GT(window->y, 0);
  EXPECT_LE(window->y + window->height, 720);

  // The compositor's size counts its border round the window.
  ASSERT_EQ(session_->swaymsg({"[title=\"^Orlume$\"]", "resize", "set", "1000", "640"}), 0);
  std::optional<Placed> resized;
  EXPECT_TRUE(waitForCondition(
      [&] {
        resized = placed("Orlume");
        return resized && resized->floating && resized->width != window->width && std::abs(resized->width - 1000) <= 8;
      },
      15s, 200ms))
      << tree();
  app_->stop();
}

// Closed, the window is only hidden, and the compositor maps it anew each time it shows again:
// each opening in one run floats at the window's size, never tiled into half the screen with its
// tabs cut off.
TEST_F(WaylandAppShellIntegrationTest, TheBrowseWindowFloatsEachTimeItOpensInARun) {
  app_ = launch(logFile_, "browse");
  for (int opening = 1; opening <= 3; ++opening) {
    const std::optional<Placed> window = settled("Orlume");
    ASSERT_TRUE(window.has_value()) << "opening " << opening << "\n" << log();
    EXPECT_TRUE(window->floating) << "opening " << opening << "\n" << tree();
    EXPECT_GE(window->width, 920) << "opening " << opening;
    EXPECT_LE(window->x + window->width, 1280) << "opening " << opening;
    if (opening == 3) break;
    // Closed as the user closes it, then asked for again by a new launch of the app.
    ASSERT_EQ(session_->swaymsg({"[title=\"^Orlume$\"]", "kill"}), 0);
    ASSERT_TRUE(hides("Orlume")) << tree();
    const fs::path again = session_->home() / ("again-" + std::to_string(opening) + ".log");
    EXPECT_EQ(launch(again, "browse")->wait(), 0) << readFile(again);
  }
  app_->stop();
}

// Asked for again while it stood open behind another window, the window was mapped anew as a
// window free to resize: tiled into half the screen, and from then on floating at that squeezed
// size. Brought forward it floats at its own size, then and at its next opening.
TEST_F(WaylandAppShellIntegrationTest, TheBrowseWindowBroughtForwardFromBehindAnotherKeepsFloatingAtItsSize) {
  app_ = launch(logFile_, "browse");
  const std::optional<Placed> first = settled("Orlume");
  ASSERT_TRUE(first.has_value()) << log();
  ASSERT_TRUE(first->floating) << tree();
  const auto sameWindow = [&](const std::optional<Placed>& now) {
    return now && now->floating && std::abs(now->width - first->width) <= 8 && std::abs(now->height - first->height) <= 8;
  };
  // Settings opens in front of it and takes the focus.
  EXPECT_EQ(launch(session_->home() / "settings.log", "settings")->wait(), 0);
  ASSERT_TRUE(shows("Orlume Settings")) << tree();
  ASSERT_TRUE(settled("Orlume Settings").has_value()) << tree();
  for (int launchNumber = 1; launchNumber <= 2; ++launchNumber) {
    const fs::path again = session_->home() / ("again-" + std::to_string(launchNumber) + ".log");
    EXPECT_EQ(launch(again, "browse")->wait(), 0) << readFile(again);
    const std::optional<Placed> brought = settled("Orlume");
    EXPECT_TRUE(sameWindow(brought)) << "launch " << launchNumber << "\n" << tree();
    keepScreen("browse-brought-forward-" + std::to_string(launchNumber));
  }
  // Closed and opened again: its own size, not a squeezed one kept from before.
  ASSERT_EQ(session_->swaymsg({"[title=\"^Orlume$\"]", "kill"}), 0);
  ASSERT_TRUE(hides("Orlume")) << tree();
  const fs::path reopened = session_->home() / "reopened.log";
  EXPECT_EQ(launch(reopened, "browse")->wait(), 0) << readFile(reopened);
  EXPECT_TRUE(sameWindow(settled("Orlume"))) << tree();
  app_->stop();
}

// The app started as the session's user on its Wayland platform, its log written to `log`.
std::unique_ptr<ChildProcess> launchOnWayland(const WaylandSession& session, const fs::path& log) {
  auto environment = session.environment();
  environment["QT_QPA_PLATFORM"] = "wayland";
  return std::make_unique<ChildProcess>(
      ChildProcess::Options{.arguments = session.asSessionUser({programBeside("orlume").string()}),
                            .environment = environment,
                            .standardErrorFile = log.string()});
}

// GNOME shows no tray without an extension and its portal may give no hot key: the app's words
// send the user nowhere that does not exist there, but to what does work, a new launch that
// opens the running app's status popover.
TEST(GnomeAppShellIntegrationTest, WithoutATrayTheAppPointsAtANewLaunchNotAtATrayOrAHotKey) {
  const std::string missing = WaylandSession::missingPrograms(WaylandSession::Desktop::gnome);
  if (!missing.empty()) GTEST_SKIP() << "the headless GNOME desktop is not installed, missing: " << missing;
  WaylandSession session(WaylandSession::Options{.desktop = WaylandSession::Desktop::gnome});
  const fs::path logFile = session.home() / "app.log";
  const auto launch = [&](const fs::path& log) { return launchOnWayland(session, log); };
  auto app = launch(logFile);
  const std::string launchAgain = "launch Orlume again: its status popover opens, with recall.";
  // The first words, and the desktop's answer about the hot key, once both are in.
  ASSERT_TRUE(waitForCondition(
      [&] {
        const std::string log = readFile(logFile);
        return log.find("Orlume: no system tray is running yet") != std::string::npos &&
               log.find("Orlume: the recall hot key ") != std::string::npos;
      },
      60s))
      << readFile(logFile);
  const std::string log = readFile(logFile);
  EXPECT_NE(log.find("Orlume: no system tray is running yet \u2014 the icon appears when one starts; " + launchAgain),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("Alt+Space opens recall"), std::string::npos) << log;
  EXPECT_EQ(log.find("use the tray icon"), std::string::npos) << log;
  // Where the desktop gives no hot key, its line says the same; where it gives one, it names it.
  const size_t hotKeyLine = log.find("Orlume: the recall hot key ");
  const std::string hotKey = log.substr(hotKeyLine, log.find('\n', hotKeyLine) - hotKeyLine);
  EXPECT_TRUE(hotKey.ends_with("\u2014 " + launchAgain) ||
              hotKey.find("bound through the desktop's global shortcuts") != std::string::npos)
      << hotKey;

  // And the way it names works: a new launch hands over to the running app and ends.
  const fs::path again = session.home() / "again.log";
  EXPECT_EQ(launch(again)->wait(), 0) << readFile(again);
  EXPECT_NE(readFile(again).find("already running"), std::string::npos) << readFile(again);
  app->stop();
}

// A new user on GNOME closes the setup window that the first launch opened (the bus may never
// carry any program they run). Closing it sets setup aside: the next launch opens no window by
// itself, which on Wayland would hold the screen back unseen behind their terminal.
TEST(GnomeAppShellIntegrationTest, SetupClosedOnceOpensNoWindowAtTheNextLaunch) {
  const std::string missing = WaylandSession::missingPrograms(WaylandSession::Desktop::gnome);
  if (!missing.empty()) GTEST_SKIP() << "the headless GNOME desktop is not installed, missing: " << missing;
  WaylandSession session(WaylandSession::Options{.desktop = WaylandSession::Desktop::gnome});
  const auto launch = [&](const fs::path& log) { return launchOnWayland(session, log); };
  const auto flag = [&] {
    std::ifstream in(session.runtimeDirectory() / "orlume" / OwnWindowsFlag::fileName);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  };

  const fs::path firstLog = session.home() / "first.log";
  auto first = launch(firstLog);
  ASSERT_TRUE(waitForCondition([&] { return flag().starts_with("shown setup"); }, 60s, 200ms))
      << "the first launch opens setup; the flag says: " << flag() << "\n" << readFile(firstLog);
  // The user closes it as any window: Alt+F4.
  ASSERT_TRUE(waitForCondition(
      [&] {
        session.press({0xffe9, 0xffc1});
        return waitForCondition([&] { return flag().starts_with("hidden"); }, 3s, 200ms);
      },
      30s, 0ms))
      << "the flag says: " << flag();
  first->stop();

  const fs::path secondLog = session.home() / "second.log";
  auto second = launch(secondLog);
  ASSERT_TRUE(waitForCondition(
      [&] { return readFile(secondLog).find("Orlume: no system tray is running yet") != std::string::npos; }, 60s))
      << readFile(secondLog);
  EXPECT_FALSE(waitForCondition([&] { return flag().starts_with("shown"); }, 10s, 200ms))
      << "a window opened by itself; the flag says: " << flag() << "\n" << readFile(secondLog);
  second->stop();
}

// On GNOME, which shows no tray, an app whose runtime folder is full keeps every window covered
// for as long as it runs: nothing of it can be used, and nothing but its covers is in reach. A
// second launch still reaches it, and a click in the middle of a cover, where its Quit button
// is, ends it.
TEST(GnomeAppShellIntegrationTest, AnAppWhoseRuntimeFolderIsFullIsQuitFromItsCover) {
  if (::geteuid() != 0) GTEST_SKIP() << "a full runtime folder needs a small file system of its own, which only root mounts";
  const std::string missing = WaylandSession::missingPrograms(WaylandSession::Desktop::gnome);
  if (!missing.empty()) GTEST_SKIP() << "the headless GNOME desktop is not installed, missing: " << missing;
  WaylandSession session(WaylandSession::Options{.desktop = WaylandSession::Desktop::gnome});
  const testing::FullFolder full(session.runtimeDirectory() / "orlume");
  const auto launch = [&](const fs::path& log) { return launchOnWayland(session, log); };
  const fs::path logFile = session.home() / "app.log";
  auto app = launch(logFile);
  ASSERT_TRUE(waitForCondition(
      [&] {
        const std::string log = readFile(logFile);
        return log.find("its windows stay covered") != std::string::npos &&
               log.find("Orlume: no system tray is running yet") != std::string::npos;
      },
      60s))
      << readFile(logFile);
  const fs::path again = session.home() / "again.log";
  EXPECT_EQ(launch(again)->wait(), 0) << readFile(again);
  EXPECT_NE(readFile(again).find("already running"), std::string::npos) << readFile(again);

  // The compositor places the setup window where it finds room, and a program on Wayland cannot
  // learn where: the user's pointer goes along the middle band of the screen, clicking, as a
  // user's eye finds the symbol. A click elsewhere on a cover, or beside it, does nothing.
  bool ended = false;
  for (int y = 300; y <= 420 && !ended; y += 30) {
    for (int x = 300; x <= 980 && !ended; x += 30) {
      session.click(x, y);
      ended = waitForCondition([&] { return hasEnded(app->pid()); }, 300ms, 50ms);
    }
  }
  EXPECT_TRUE(ended || waitForCondition([&] { return hasEnded(app->pid()); }, 10s))
      << "no click on a cover quit the app\n"
      << readFile(logFile);
  if (!hasEnded(app->pid())) app->stop();
  EXPECT_EQ(app->wait(), 0) << readFile(logFile);
}

}  // namespace
}  // namespace orlume
