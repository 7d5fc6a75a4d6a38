// The tray app end to end on a private X server: a tray host (trayer) embeds its icon, a click
// opens the status popover, Alt+Space shows and hides the recall panel (Escape hides it too), a
// second launch hands its request to the running app, a combination already taken by another
// client leaves the app working from its tray icon, the hot key brings a panel that lost the
// keyboard back to the front, and each window that ORLUME_OPEN names
// shows its own view, read back off the screen by our text recogniser. Screenshots of each
// state are kept in the build folder under artefacts/app-shell/.
#include <xcb/xcb.h>

#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <cstdlib>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OrlumeCore/Capture/OwnWindowsFlag.hpp"
#include "OrlumeCore/Capture/PixelImage.hpp"
#include "OrlumeCore/Capture/TesseractOCREngine.hpp"
#include "Support/ChildProcess.hpp"
#include "Support/FixedDate.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "Support/TestArtefacts.hpp"
#include "Support/WaitForCondition.hpp"
#include "Support/X11TestWindow.hpp"
#include "Support/XvfbServer.hpp"

namespace orlume {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::artefactFolder;
using testing::ChildProcess;
using testing::waitForCondition;

fs::path programBeside(const std::string& name) {
  return fs::path(ChildProcess::currentExecutable()).parent_path() / name;
}

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// The test's own view of the display's windows.
class Display {
 public:
  explicit Display(const std::string& name) : connection_(xcb_connect(name.c_str(), nullptr)) {
    if (xcb_connection_has_error(connection_)) throw std::runtime_error("cannot open display " + name);
    root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
  }
  ~Display() { xcb_disconnect(connection_); }
  Display(const Display&) = delete;
  Display& operator=(const Display&) = delete;

  xcb_connection_t* connection() const { return connection_; }
  xcb_window_t root() const { return root_; }

  std::vector<xcb_window_t> children(xcb_window_t window) const {
    std::vector<xcb_window_t> result;
    auto* reply = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr);
    if (!reply) return result;
    const xcb_window_t* list = xcb_query_tree_children(reply);
    result.assign(list, list + xcb_query_tree_children_length(reply));
    std::free(reply);
    return result;
  }

  // Every window below `top`, depth first.
  void walk(xcb_window_t top, const std::function<void(xcb_window_t)>& visit) const {
    for (const xcb_window_t child : children(top)) {
      visit(child);
      walk(child, visit);
    }
  }

  std::string text(xcb_window_t window, xcb_atom_t property) const {
    auto* reply = xcb_get_property_reply(
        connection_, xcb_get_property(connection_, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
    if (!reply) return {};
    std::string value(static_cast<const char*>(xcb_get_property_value(reply)),
                      static_cast<size_t>(xcb_get_property_value_length(reply)));
    std::free(reply);
    return value;
  }
  std::string title(xcb_window_t window) const {
    const std::string net = text(window, atom("_NET_WM_NAME"));
    return net.empty() ? text(window, XCB_ATOM_WM_NAME) : net;
  }
  // WM_CLASS holds the instance and the class, each ending in a NUL.
  std::string windowClass(xcb_window_t window) const { return text(window, XCB_ATOM_WM_CLASS); }

  bool isViewable(xcb_window_t window) const {
    auto* reply = xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, window), nullptr);
    const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
    std::free(reply);
    return viewable;
  }

  std::pair<int, int> size(xcb_window_t window) const {
    auto* geometry = xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
    const std::pair<int, int> result{geometry ? geometry->width : 0, geometry ? geometry->height : 0};
    std::free(geometry);
    return result;
  }

  // The window's centre in root coordinates.
  std::pair<int, int> centre(xcb_window_t window) const {
    auto* geometry = xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
    if (!geometry) return {0, 0};
    auto* moved = xcb_translate_coordinates_reply(
        connection_, xcb_translate_coordinates(connection_, window, root_, 0, 0), nullptr);
    const std::pair<int, int> result{moved ? moved->dst_x + geometry->width / 2 : 0,
                                     moved ? moved->dst_y + geometry->height / 2 : 0};
    std::free(geometry);
    std::free(moved);
    return result;
  }

  // Whether the window shows something other than the black of an unpainted window, at its
  // centre and near its top-left corner.
  bool isPainted(xcb_window_t window) const {
    auto* geometry = xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
    if (!geometry) return false;
    const std::pair<int16_t, int16_t> points[] = {
        {static_cast<int16_t>(geometry->width / 2), static_cast<int16_t>(geometry->height / 2)},
        {static_cast<int16_t>(std::min<int>(geometry->width / 2, 20)), static_cast<int16_t>(std::min<int>(geometry->height / 2, 20))}};
    std::free(geometry);
    for (const auto& [x, y] : points) {
      auto* image = xcb_get_image_reply(
          connection_, xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, x, y, 1, 1, ~0u), nullptr);
      if (!image) return false;
      const uint8_t* data = xcb_get_image_data(image);
      const bool painted = xcb_get_image_data_length(image) >= 3 && (data[0] | data[1] | data[2]) != 0;
      std::free(image);
      if (!painted) return false;
    }
    return true;
  }

  // What the window shows now (the parts of other windows above it included), as 32-bit BGRA.
  std::optional<QImage> image(xcb_window_t window) const {
    auto* geometry = xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
    if (!geometry) return std::nullopt;
    const uint16_t width = geometry->width;
    const uint16_t height = geometry->height;
    const uint8_t depth = geometry->depth;
    std::free(geometry);
    auto* reply = xcb_get_image_reply(
        connection_, xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, width, height, ~0u), nullptr);
    // Only the 32-bit pixels of a 24- or 32-bit window are read as they are.
    if (!reply || (depth != 24 && depth != 32) ||
        xcb_get_image_data_length(reply) < static_cast<int>(width) * height * 4) {
      std::free(reply);
      return std::nullopt;
    }
    QImage image(xcb_get_image_data(reply), width, height, width * 4, QImage::Format_RGB32);
    QImage copy = image.convertToFormat(QImage::Format_ARGB32);  // opaque, and owning its bytes
    std::free(reply);
    return copy;
  }

  std::optional<xcb_window_t> find(const std::function<bool(xcb_window_t)>& matches) const {
    std::optional<xcb_window_t> found;
    walk(root_, [&](xcb_window_t window) {
      if (!found && matches(window)) found = window;
    });
    return found;
  }

  // A visible, painted window with this exact title.
  bool showsWindow(const std::string& title) const {
    return find([&](xcb_window_t w) { return isViewable(w) && this->title(w) == title && isPainted(w); }).has_value();
  }
  bool hasVisibleWindow(const std::string& title) const {
    return find([&](xcb_window_t w) { return isViewable(w) && this->title(w) == title; }).has_value();
  }

  // The window that has the keyboard now.
  xcb_window_t focus() const {
    auto* reply = xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr);
    const xcb_window_t window = reply ? reply->focus : static_cast<xcb_window_t>(XCB_WINDOW_NONE);
    std::free(reply);
    return window;
  }

  xcb_atom_t atom(const std::string& name) const {
    auto* reply = xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<uint16_t>(name.size()), name.c_str()), nullptr);
    const xcb_atom_t value = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return value;
  }

 private:
  xcb_connection_t* connection_;
  xcb_window_t root_ = 0;
};

class AppShellIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    environment_ = xvfb_.environment();
    const fs::path home = folder_.path() / "home";
    const fs::path runtime = folder_.path() / "run";
    fs::create_directories(home);
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    environment_["HOME"] = home.string();
    environment_["XDG_DATA_HOME"] = (home / "data").string();
    environment_["XDG_CONFIG_HOME"] = (home / "config").string();
    environment_["XDG_STATE_HOME"] = (home / "state").string();
    // The app's socket lives here; no service manager or session bus is reachable from it.
    environment_["XDG_RUNTIME_DIR"] = runtime.string();
    environment_.erase("DBUS_SESSION_BUS_ADDRESS");
    environment_["QT_QPA_PLATFORM"] = "xcb";
    display_ = std::make_unique<Display>(xvfb_.display());
    artefacts_ = artefactFolder("app-shell");
  }

  void startTrayHost() {
    trayer_ = std::make_unique<ChildProcess>(ChildProcess::Options{
        .arguments = {"trayer", "--edge", "top", "--align", "right", "--widthtype", "request", "--height", "28",
                      "--SetDockType", "true", "--transparent", "false"},
        .environment = environment_});
    ASSERT_TRUE(waitForCondition(
        [&] {
          return display_->find([&](xcb_window_t w) {
            return display_->isViewable(w) && display_->windowClass(w).find("trayer") != std::string::npos;
          }).has_value();
        },
        // Beside other tests' servers on a busy machine a tray host has taken over half a minute.
        60s));
  }

  std::unique_ptr<ChildProcess> startApp(const std::string& logName,
                                          const std::optional<std::string>& open = std::nullopt) {
    ChildProcess::Environment environment = environment_;
    if (open) environment["ORLUME_OPEN"] = *open;
    // The windows read back below show today's date; at a fixed one they read alike every day.
    testing::startAtFixedDate(environment);
    return std::make_unique<ChildProcess>(ChildProcess::Options{.arguments = {programBeside("orlume").string()},
                                                                .environment = environment,
                                                                .standardErrorFile = (folder_.path() / logName).string()});
  }

  std::string log(const std::string& logName) const { return readFile(folder_.path() / logName); }

  // The app's tray icon: a window of the app's class that the tray host took in.
  std::optional<xcb_window_t> trayIcon() const {
    std::optional<xcb_window_t> icon;
    display_->walk(display_->root(), [&](xcb_window_t tray) {
      if (icon || display_->windowClass(tray).find("trayer") == std::string::npos) return;
      display_->walk(tray, [&](xcb_window_t w) {
        if (!icon && display_->isViewable(w) && display_->windowClass(w).find("orlume") != std::string::npos) icon = w;
      });
    });
    return icon;
  }

  // The whole screen, or only the window with this title (a capture of the root leaves out
  // windows drawn with another visual), as `name`.png.
  void screenshot(const std::string& name, const std::optional<std::string>& title = std::nullopt) const {
    const auto window =
        title ? display_->find([&](xcb_window_t w) { return display_->isViewable(w) && display_->title(w) == *title; })
              : std::nullopt;
    if (const auto shot = display_->image(window.value_or(display_->root()))) {
      shot->save(QString::fromStdString((artefacts_ / (name + ".png")).string()));
    }
  }

  int xdotool(std::vector<std::string> arguments) const {
    arguments.insert(arguments.begin(), "xdotool");
    return xvfb_.run(arguments);
  }

  // The text our recogniser reads in the window with this title, lower-cased, once it holds
  // every one of `words` (or the deadline passes); the picture is kept as `name`.png.
  std::string windowText(const std::string& title, const std::vector<std::string>& words, const std::string& name) {
    const auto window =
        display_->find([&](xcb_window_t w) { return display_->isViewable(w) && display_->title(w) == title; });
    if (!window) return {};
    xdotool({"windowraise", std::to_string(*window)});
    // A window that opens with a zoom is read once it has come to rest.
    std::pair<int, int> last{-1, -1};
    waitForCondition(
        [&] {
          const auto size = display_->size(*window);
          const bool still = size == last;
          last = size;
          return still;
        },
        10s, 200ms);
    std::string text;
    std::optional<QImage> shot;
    waitForCondition(
        [&] {
          shot = display_->image(*window);
          if (!shot) return false;
          std::vector<uint8_t> bytes(shot->constBits(), shot->constBits() + shot->sizeInBytes());
          const auto pixels = PixelImage::make(shot->width(), shot->height(), static_cast<size_t>(shot->bytesPerLine()),
                                               std::move(bytes));
          text.clear();
          for (const OCRLine& line : ocr_.recognizeText(*pixels)) text += line.text + "\n";
          std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
          return std::all_of(words.begin(), words.end(),
                             [&](const std::string& word) { return text.find(word) != std::string::npos; });
        },
        20s, 250ms);
    if (shot) shot->save(QString::fromStdString((artefacts_ / (name + ".png")).string()));
    return text;
  }

  // An app starting on a machine busy with other tests may take a while to paint its first
  // window; the limit only ends a wait for one that never comes.
  bool shows(const std::string& title) const {
    return waitForCondition([&] { return display_->showsWindow(title); }, 30s);
  }
  bool hides(const std::string& title) const {
    return waitForCondition([&] { return !display_->hasVisibleWindow(title); }, 10s);
  }

  testing::TemporaryDirectory folder_;
  // No window manager: the usual ones bind Alt+Space to their own window menu.
  testing::XvfbServer xvfb_{testing::XvfbServer::Options{"1920x1080x24", false}};
  ChildProcess::Environment environment_;
  std::unique_ptr<Display> display_;
  std::unique_ptr<ChildProcess> trayer_;
  fs::path artefacts_;
  TesseractOCREngine ocr_;
};

// A child that has ended (a zombie until reaped) or is gone.
bool hasEnded(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string pidText, name, state;
  if (!(stat >> pidText >> name >> state)) return true;
  return state == "Z";
}

TEST_F(AppShellIntegrationTest, TrayPopoverHotKeyPanelAndHandOver) {
  startTrayHost();
  auto app = startApp("app.log");

  // Setup is not complete (no daemon has written its readiness file): the wizard opens.
  EXPECT_TRUE(shows("Set up Orlume")) << log("app.log");
  std::optional<xcb_window_t> icon;
  ASSERT_TRUE(waitForCondition([&] { return (icon = trayIcon()).has_value(); }, 15s)) << log("app.log");
  screenshot("1-tray-icon");

  const auto [x, y] = display_->centre(*icon);
  xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"});
  EXPECT_TRUE(shows("Orlume Status")) << log("app.log");
  // The capture status with its controls: no daemon runs here, so it offers to start one.
  EXPECT_NE(windowText("Orlume Status", {"start the service"}, "2-popover").find("start the service"), std::string::npos);
  xdotool({"key", "Escape"});
  EXPECT_TRUE(hides("Orlume Status"));
  // A right click on the icon opens the same popover.
  xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "3"});
  EXPECT_TRUE(shows("Orlume Status")) << log("app.log");
  xdotool({"key", "Escape"});
  EXPECT_TRUE(hides("Orlume Status"));

  xdotool({"key", "alt+space"});
  EXPECT_TRUE(shows("Orlume Recall")) << log("app.log");
  screenshot("3-recall-panel", "Orlume Recall");
  xdotool({"key", "alt+space"});
  EXPECT_TRUE(hides("Orlume Recall"));
  screenshot("4-recall-panel-hidden");

  xdotool({"key", "alt+space"});
  ASSERT_TRUE(shows("Orlume Recall"));
  xdotool({"key", "Escape"});
  EXPECT_TRUE(hides("Orlume Recall"));

  // A plain second launch (a launcher's click) shows the running app's popover. A broken
  // instance lock would keep a later launch running as an app of its own: that fails here, with
  // its log, instead of hanging.
  auto plain = startApp("plain.log");
  ASSERT_TRUE(waitForCondition([&] { return hasEnded(plain->pid()); }, 30s))
      << "the plain second launch still runs after 30 s: it did not find the first app and hand over\n"
      << log("plain.log");
  EXPECT_EQ(plain->wait(), 0) << log("plain.log");
  EXPECT_TRUE(shows("Orlume Status")) << log("app.log");
  screenshot("5-popover-from-plain-launch", "Orlume Status");
  xdotool({"key", "Escape"});
  EXPECT_TRUE(hides("Orlume Status"));

  // A second launch that names a surface hands its request over and ends at once.
  auto second = startApp("second.log", "settings");
  ASSERT_TRUE(waitForCondition([&] { return hasEnded(second->pid()); }, 30s))
      << "the second launch still runs after 30 s: it did not find the first app and hand over\n"
      << log("second.log");
  EXPECT_EQ(second->wait(), 0) << log("second.log");
  EXPECT_TRUE(shows("Orlume Settings")) << log("app.log");
  screenshot("5-settings-from-second-launch", "Orlume Settings");
  EXPECT_NE(log("second.log").find("already running"), std::string::npos);

  app->stop();
  EXPECT_EQ(log("app.log").find("could not register"), std::string::npos) << log("app.log");
}

// Two launches at the same moment (a double click on the launcher): before either listens,
// each would find no app and both would run on. Exactly one may stay.
TEST_F(AppShellIntegrationTest, TwoLaunchesAtTheSameMomentLeaveOneApp) {
  const auto ended = hasEnded;
  auto first = startApp("first.log");
  auto second = startApp("second.log");
  ASSERT_TRUE(waitForCondition([&] { return ended(first->pid()) || ended(second->pid()); }, 30s))
      << log("first.log") << log("second.log");
  const bool firstLeft = ended(first->pid());
  auto& stayed = firstLeft ? second : first;
  auto& left = firstLeft ? first : second;
  const std::string leftLog = firstLeft ? "first.log" : "second.log";
  EXPECT_EQ(left->wait(), 0) << log(leftLog);
  EXPECT_NE(log(leftLog).find("already running"), std::string::npos) << log(leftLog);
  EXPECT_FALSE(waitForCondition([&] { return ended(stayed->pid()); }, 2s)) << "the other one runs on";
  stayed->stop();
}

// A runtime folder the app cannot use (a read-only file system, which binds root too): the app
// holds its one-app lock by name instead, so that a second launch hands over rather than running
// as a second app, the capture service's watch finds the app running (and holds the screen back
// while it does), and the log gives the real reason.
TEST_F(AppShellIntegrationTest, AReadOnlyRuntimeFolderStillLeavesOneAppThatTheServiceSees) {
  if (std::system("unshare -m true 2>/dev/null") != 0) GTEST_SKIP() << "no mount namespace of its own here";
  // Each launch sees its runtime folder as an empty read-only file system.
  const auto startReadOnly = [&](const std::string& logName, const std::optional<std::string>& open) {
    ChildProcess::Environment environment = environment_;
    if (open) environment["ORLUME_OPEN"] = *open;
    testing::startAtFixedDate(environment);
    return std::make_unique<ChildProcess>(ChildProcess::Options{
        .arguments = {"unshare", "-m", "--propagation", "private", "sh", "-c",
                      "mount -t tmpfs -o ro,mode=0700 tmpfs \"$XDG_RUNTIME_DIR\" && exec \"$0\"",
                      programBeside("orlume").string()},
        .environment = environment,
        .standardErrorFile = (folder_.path() / logName).string()});
  };
  const fs::path appFolder = fs::path(environment_.at("XDG_RUNTIME_DIR")) / "orlume";
  auto app = startReadOnly("app.log", std::nullopt);
  EXPECT_TRUE(shows("Set up Orlume")) << log("app.log");
  EXPECT_NE(log("app.log").find("Read-only file system"), std::string::npos) << log("app.log");
  EXPECT_EQ(log("app.log").find("cannot be made private"), std::string::npos) << log("app.log");
  EXPECT_TRUE(OwnWindowsWatch(appFolder).check().mayShow) << "the service would not see that the app runs";

  auto second = startReadOnly("second.log", "settings");
  ASSERT_TRUE(waitForCondition([&] { return hasEnded(second->pid()); }, 30s))
      << "the second launch still runs after 30 s: it started as a second app\n"
      << log("second.log");
  EXPECT_EQ(second->wait(), 0) << log("second.log");
  EXPECT_NE(log("second.log").find("already running"), std::string::npos) << log("second.log");
  EXPECT_TRUE(shows("Orlume Settings")) << log("app.log");
  screenshot("read-only-runtime-settings", "Orlume Settings");

  app->stop();
  EXPECT_TRUE(waitForCondition([&] { return !OwnWindowsWatch(appFolder).check().mayShow; }, 10s))
      << "the app has gone, and the service still holds the screen back";
}

// A runtime folder that is there but read-only (made before, then the file system turned
// read-only) holds neither the lock nor the app's socket: the app listens by name as it holds its
// lock, and says so. With no tray to click, a plain second launch is how the user reaches it: it
// hands over and the running app shows its status popover; once it ends, the service reads the
// screen again.
TEST_F(AppShellIntegrationTest, AReadOnlyRuntimeFolderThatIsThereLeavesAnAppASecondLaunchReachesAndQuits) {
  if (std::system("unshare -m true 2>/dev/null") != 0) GTEST_SKIP() << "no mount namespace of its own here";
  const fs::path runtime = environment_.at("XDG_RUNTIME_DIR");
  const fs::path appFolder = runtime / "orlume";
  fs::create_directories(appFolder);
  fs::permissions(appFolder, fs::perms::owner_all, fs::perm_options::replace);
  // Every launch sees the same folder, read-only.
  const auto startReadOnly = [&](const std::string& logName) {
    ChildProcess::Environment environment = environment_;
    testing::startAtFixedDate(environment);
    return std::make_unique<ChildProcess>(ChildProcess::Options{
        .arguments = {"unshare", "-m", "--propagation", "private", "sh", "-c",
                      "mount --bind \"$XDG_RUNTIME_DIR\" \"$XDG_RUNTIME_DIR\" && "
                      "mount -o remount,bind,ro \"$XDG_RUNTIME_DIR\" && exec \"$0\"",
                      programBeside("orlume").string()},
        .environment = environment,
        .standardErrorFile = (folder_.path() / logName).string()});
  };
  auto app = startReadOnly("app.log");
  EXPECT_TRUE(shows("Set up Orlume")) << log("app.log");
  ASSERT_TRUE(waitForCondition([&] { return log("app.log").find("finds this one by name") != std::string::npos; }, 30s))
      << log("app.log");
  EXPECT_EQ(log("app.log").find("will not find this one"), std::string::npos) << log("app.log");
  EXPECT_FALSE(fs::exists(appFolder / "app.socket"));
  EXPECT_TRUE(OwnWindowsWatch(appFolder).check().mayShow) << "the service would not see that the app runs";

  auto second = startReadOnly("second.log");
  ASSERT_TRUE(waitForCondition([&] { return hasEnded(second->pid()); }, 30s))
      << "the second launch still runs after 30 s: it did not reach the first app\n"
      << log("second.log");
  EXPECT_EQ(second->wait(), 0) << log("second.log");
  EXPECT_NE(log("second.log").find("already running"), std::string::npos) << log("second.log");
  ASSERT_TRUE(shows("Orlume Status")) << log("app.log");

  // The app is ended as the session ends it (SIGTERM runs the same quit as the popover's Quit,
  // held by the termination tests); what this test holds is that it can be reached and then lets
  // go of the screen.
  ASSERT_EQ(::kill(app->pid(), SIGTERM), 0);
  ASSERT_TRUE(waitForCondition([&] { return hasEnded(app->pid()); }, 30s)) << "SIGTERM did not end the app\n"
                                                                             << log("app.log");
  EXPECT_EQ(app->wait(), 0) << log("app.log");
  EXPECT_TRUE(waitForCondition([&] { return !OwnWindowsWatch(appFolder).check().mayShow; }, 10s))
      << "the app has gone, and the service still holds the screen back";
}

TEST_F(AppShellIntegrationTest, HotKeyHeldByAnotherClientLeavesTheTrayWorking) {
  // Another program owns Alt+Space (every lock variant, as the app would ask for it).
  xcb_connection_t* other = display_->connection();
  auto* symbols = xcb_get_keyboard_mapping_reply(
      other, xcb_get_keyboard_mapping(other, xcb_get_setup(other)->min_keycode,
                                      static_cast<uint8_t>(xcb_get_setup(other)->max_keycode - xcb_get_setup(other)->min_keycode + 1)),
      nullptr);
  ASSERT_NE(symbols, nullptr);
  const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(symbols);
  const int perCode = symbols->keysyms_per_keycode;
  const int count = xcb_get_keyboard_mapping_keysyms_length(symbols);
  for (int i = 0; i < count; ++i) {
    if (keysyms[i] != 0x20) continue;
    const auto keycode = static_cast<xcb_keycode_t>(xcb_get_setup(other)->min_keycode + i / perCode);
    xcb_grab_key(other, 1, display_->root(), XCB_MOD_MASK_ANY, keycode, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
  }
  std::free(symbols);
  xcb_flush(other);

  startTrayHost();
  auto app = startApp("app.log");
  std::optional<xcb_window_t> icon;
  ASSERT_TRUE(waitForCondition([&] { return (icon = trayIcon()).has_value(); }, 15s)) << log("app.log");
  EXPECT_TRUE(waitForCondition(
      [&] {
        return log("app.log").find("Orlume: could not register Alt+Space global hotkey (already in use?) — use the "
                                   "tray icon.") != std::string::npos;
      },
      10s))
      << log("app.log");
  const auto [x, y] = display_->centre(*icon);
  xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"});
  EXPECT_TRUE(shows("Orlume Status")) << log("app.log");
  screenshot("6-popover-without-hot-key", "Orlume Status");
}

// The user clicked into another program while the panel stayed up: Alt+Space then brings the
// panel back to the front with the keyboard, so that what is typed next goes into the panel and
// not into the program behind it; only a panel that has the keyboard goes away.
TEST_F(AppShellIntegrationTest, HotKeyFocusesAShownPanelThatLostTheKeyboardAndHidesAFocusedOne) {
  auto app = startApp("app.log");
  ASSERT_TRUE(shows("Set up Orlume")) << log("app.log");
  const auto panel = [&] {
    return display_->find([&](xcb_window_t w) { return display_->isViewable(w) && display_->title(w) == "Orlume Recall"; });
  };
  const auto panelHasTheKeyboard = [&] {
    const auto window = panel();
    return window && display_->focus() == *window;
  };
  xdotool({"key", "alt+space"});
  ASSERT_TRUE(shows("Orlume Recall")) << log("app.log");
  ASSERT_TRUE(waitForCondition(panelHasTheKeyboard, 10s));

  // Another program takes the keyboard; the panel still shows.
  testing::X11TestWindow other({.display = xvfb_.display(), .x = 0, .y = 0, .width = 1920, .height = 1080,
                                .title = "Another program"});
  xdotool({"windowfocus", std::to_string(other.id())});
  ASSERT_TRUE(waitForCondition([&] { return display_->focus() == other.id(); }, 10s));
  ASSERT_TRUE(display_->hasVisibleWindow("Orlume Recall"));

  xdotool({"key", "alt+space"});
  EXPECT_TRUE(waitForCondition(panelHasTheKeyboard, 10s))
      << (display_->hasVisibleWindow("Orlume Recall") ? "the panel shows without the keyboard" : "the panel went away");
  // What is typed next lands in the panel's search field.
  xdotool({"type", "--delay", "60", "kingfisher"});
  const std::string text = windowText("Orlume Recall", {"kingfisher"}, "8-panel-refocused");
  EXPECT_NE(text.find("kingfisher"), std::string::npos) << text;

  // Now it has the keyboard: the hot key puts it away.
  xdotool({"key", "alt+space"});
  EXPECT_TRUE(hides("Orlume Recall"));
  app->stop();
}

TEST_F(AppShellIntegrationTest, EachWindowThatOrlumeOpenNamesShowsItsOwnView) {
  struct Case {
    std::string open;
    std::string title;
    std::vector<std::string> words;
  };
  // Without a readiness file the wizard opens first in every case; the named window comes
  // after it, on top.
  const Case cases[] = {
      {"setup", "Set up Orlume", {"welcome to orlume", "download models"}},
      {"settings", "Orlume Settings", {"capture service", "sound server"}},
      {"browse", "Orlume", {"entities", "days yet"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.open);
    const std::string logName = c.open + ".log";
    auto app = startApp(logName, c.open);
    ASSERT_TRUE(shows(c.title)) << log(logName);
    const std::string text = windowText(c.title, c.words, "7-open-" + c.open);
    for (const std::string& word : c.words) EXPECT_NE(text.find(word), std::string::npos) << word << " in:\n" << text;
    app->stop();
  }
}

}  // namespace
}  // namespace orlume
