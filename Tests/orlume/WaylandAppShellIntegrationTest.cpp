// The tray app end to end in a headless Wayland desktop (sway with its bar and tray, the desktop
// portal): the real app, drawn through Wayland, registers its StatusNotifierItem with the
// desktop's watcher; activating the item over the bus opens and closes the status popover;
// the wizard, the recall panel and the settings window open and close as on X11; and the
// desktop's missing global shortcuts are logged with the tray as the way to recall. The
// windows are read from the compositor's own tree.
#include <gtest/gtest.h>
#include <systemd/sd-bus.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <string>

#include "OrlumeCore/OSLifecycle/Linux/SessionBusConnection.hpp"
#include "Support/ChildProcess.hpp"
#include "Support/TemporaryDirectory.hpp"
#include "Support/WaitForCondition.hpp"
#include "Support/WaylandSession.hpp"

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

struct BusCloser {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};

class WaylandAppShellIntegrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!WaylandSession::isAvailable()) GTEST_SKIP() << "the headless Wayland desktop is not installed";
    if (::access("/usr/bin/swaybar", X_OK) != 0) GTEST_SKIP() << "the desktop's bar is not installed";
    session_ = std::make_unique<WaylandSession>(WaylandSession::Options{.portal = true, .trayBar = true});
    bus_.reset(session_bus::connect(session_->busAddress()));
    ASSERT_TRUE(bus_) << "cannot reach the session's bus";
    // The app keeps its log where the session's user may write it.
    logFile_ = session_->home() / "app.log";
  }

  std::unique_ptr<ChildProcess> launch(const fs::path& logFile, const std::optional<std::string>& open = std::nullopt) {
    auto environment = session_->environment();
    environment["QT_QPA_PLATFORM"] = "wayland";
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
  int activate(const std::string& item) const {
    const size_t slash = item.find('/');
    const std::string service = item.substr(0, slash);
    const std::string path = slash == std::string::npos ? "/StatusNotifierItem" : item.substr(slash);
    sd_bus_error error = SD_BUS_ERROR_NULL;
    const int r = sd_bus_call_method(bus_.get(), service.c_str(), path.c_str(), "org.kde.StatusNotifierItem", "Activate",
                                     &error, nullptr, "ii", 10, 10);
    sd_bus_error_free(&error);
    return r;
  }

  std::unique_ptr<WaylandSession> session_;
  std::unique_ptr<sd_bus, BusCloser> bus_;
  fs::path logFile_;
  std::unique_ptr<ChildProcess> app_;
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

  // This desktop's portal has no global shortcuts: the app says so and points at the tray.
  EXPECT_NE(log().find("Orlume: the recall hot key is not available on this desktop (no global shortcut portal) — "
                       "use the tray icon to open recall."),
            std::string::npos)
      << log();
  EXPECT_EQ(log().find("Alt+Space global hotkey"), std::string::npos) << log();

  // Later launches hand their window over to the running app, which shows it.
  for (const auto& [open, title] : {std::pair{"recall", "Orlume Recall"}, std::pair{"settings", "Orlume Settings"}}) {
    const fs::path secondLog = session_->home() / (std::string(open) + ".log");
    EXPECT_EQ(launch(secondLog, open)->wait(), 0) << readFile(secondLog);
    EXPECT_TRUE(shows(title)) << log();
  }

  app_->stop();
  for (const char* title : {"Set up Orlume", "Orlume Recall", "Orlume Settings"}) EXPECT_TRUE(hides(title)) << title;
  EXPECT_TRUE(waitForCondition([&] { return registeredItems().empty(); }, 15s));
}

}  // namespace
}  // namespace orlume
