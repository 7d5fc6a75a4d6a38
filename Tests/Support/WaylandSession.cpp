#include "Support/WaylandSession.hpp"

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "Support/WaitForCondition.hpp"

namespace orlume::testing {

namespace fs = std::filesystem;

namespace {

constexpr const char* sessionUser = "orlume-session-test";
constexpr const char* portalDirectory = "/usr/libexec";
// Where the portal's front end finds the back-ends installed on the system.
constexpr const char* installedPortalBackends = "/usr/share/xdg-desktop-portal/portals";
// The interpreter that Debian's GObject-introspection bindings belong to.
constexpr const char* pythonProgram = "/usr/bin/python3";
// The Wayland socket mutter is told to make in the session's runtime folder.
constexpr const char* mutterDisplay = "wayland-0";
// mutter counts its user as idle after a minute without input.
constexpr auto keyboardTapInterval = std::chrono::seconds(10);

// The description of the one portal back-end a session of `desktop` uses.
fs::path portalBackendFile(WaylandSession::Desktop desktop) {
  return fs::path(installedPortalBackends) / (desktop == WaylandSession::Desktop::gnome ? "gnome.portal" : "wlr.portal");
}

bool onPath(const std::string& program) {
  if (program.find('/') != std::string::npos) return ::access(program.c_str(), X_OK) == 0;
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/local/bin:/usr/bin:/bin";
  size_t start = 0;
  while (start <= folders.size()) {
    const size_t end = folders.find(':', start);
    const std::string folder = folders.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!folder.empty() && ::access((folder + "/" + program).c_str(), X_OK) == 0) return true;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return false;
}

// The test user under root, created on first use. Sessions of tests running side by side may
// race to create it: useradd refuses while another holds the user database's lock, and the user
// may appear only once the other has finished, so both are tried again for a while.
passwd* ensureSessionUser() {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  for (;;) {
    if (passwd* user = ::getpwnam(sessionUser)) return user;
    runProgram({"useradd", "--system", "--no-create-home", "--home-dir", "/nonexistent", "--shell",
                "/usr/sbin/nologin", sessionUser});
    if (passwd* user = ::getpwnam(sessionUser)) return user;
    if (std::chrono::steady_clock::now() > deadline) throw std::runtime_error("the Wayland test user cannot be created");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

}  // namespace

std::string WaylandSession::missingPrograms(Desktop desktop) {
  std::vector<std::string> programs = {"dbus-daemon", "busctl", "pipewire", "wireplumber", "foot",
                                       std::string(portalDirectory) + "/xdg-desktop-portal",
                                       std::string(portalDirectory) + "/xdg-permission-store"};
  if (desktop == Desktop::sway) {
    programs.insert(programs.end(), {"sway", "swaymsg", std::string(portalDirectory) + "/xdg-desktop-portal-wlr"});
  } else {
    programs.insert(programs.end(), {"mutter", std::string(portalDirectory) + "/xdg-desktop-portal-gnome",
                                     std::string(portalDirectory) + "/at-spi-bus-launcher", pythonProgram});
  }
  std::string missing;
  const auto add = [&](const std::string& what) { missing += (missing.empty() ? "" : ", ") + what; };
  for (const auto& program : programs) {
    if (!onPath(program)) add(program);
  }
  if (::access(portalBackendFile(desktop).c_str(), R_OK) != 0) add(portalBackendFile(desktop).string());
  // The share dialog's answering script reads the accessibility bus through GObject introspection.
  if (desktop == Desktop::gnome && onPath(pythonProgram) &&
      runProgram({pythonProgram, "-c", "import gi; gi.require_version('Atspi', '2.0')"}) != 0) {
    add("the Atspi bindings of python3 (python3-gi, gir1.2-atspi-2.0)");
  }
  return missing;
}

bool WaylandSession::isAvailable(Desktop desktop) { return missingPrograms(desktop).empty(); }

WaylandSession::WaylandSession() : WaylandSession(Options{}) {}

WaylandSession::WaylandSession(Options options) : options_(std::move(options)) {
  if (::geteuid() == 0) {
    const passwd* user = ensureSessionUser();
    uid_ = user->pw_uid;
    gid_ = user->pw_gid;
    dropPrivileges_ = true;
  } else {
    uid_ = ::geteuid();
    gid_ = ::getegid();
  }
  runtime_ = folder_.path() / "runtime";
  fs::create_directories(reportFolder());
  home_ = folder_.path() / "home";
  fs::create_directories(runtime_);
  fs::create_directories(home_ / ".config");
  ::chmod(runtime_.c_str(), 0700);
  // The portal's front end picks a back-end per interface among the ones it finds described,
  // falling back to any that offers the interface: it is shown this session's back-end alone.
  portalBackends_ = folder_.path() / "portals";
  fs::create_directories(portalBackends_);
  fs::copy_file(portalBackendFile(options_.desktop), portalBackends_ / portalBackendFile(options_.desktop).filename());
  if (options_.desktop == Desktop::sway) {
    fs::create_directories(home_ / ".config/sway");
    fs::create_directories(home_ / ".config/xdg-desktop-portal-wlr");
    std::ofstream sway(home_ / ".config/sway/config");
    sway << "xwayland disable\n"
         << "output HEADLESS-1 resolution " << options_.outputSize << " position 0 0\n"
         << "default_border none\n";
    if (options_.trayBar) sway << "bar {\n  position top\n  tray_output *\n}\n";
    // Share the one headless output without a chooser: nobody is there to pick it.
    std::ofstream portal(home_ / ".config/xdg-desktop-portal-wlr/config");
    portal << "[screencast]\nchooser_type=none\noutput_name=HEADLESS-1\n";
  }
  const fs::path busSocket = runtime_ / "bus";
  {
    // A session bus without activation (every service on it is one this object started and
    // stops), open to this process as well as to the session's user.
    std::ofstream bus(folder_.path() / "bus.conf");
    bus << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>unix:path=" << busSocket.string() << "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow user=\"*\"/>\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "    <allow own=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
  }
  ::chmod(folder_.path().c_str(), 0755);
  chownToSessionUser(folder_.path());
  busAddress_ = "unix:path=" + busSocket.string();

  try {
    startPart({"dbus-daemon", "--config-file=" + (folder_.path() / "bus.conf").string(), "--nofork", "--nosyslog"},
              "dbus");
    if (!waitForCondition([&] { return fs::exists(busSocket); }, std::chrono::seconds(20))) {
      throw std::runtime_error("the Wayland session's bus did not start");
    }
    startPart({"pipewire"}, "pipewire");
    if (!waitForCondition([&] { return fs::exists(runtime_ / "pipewire-0"); }, std::chrono::seconds(20))) {
      throw std::runtime_error("pipewire did not start");
    }
    startPart({"wireplumber"}, "wireplumber");
    if (options_.desktop == Desktop::sway) {
      startSway();
    } else {
      startMutter();
      // The share dialog is answered through it, and GTK looks for it when the dialog's
      // process starts: before the portal.
      if (options_.accessibilityBus) startAccessibilityBus();
    }
    if (options_.portal) startPortal();
  } catch (...) {
    keyboard_.reset();
    while (!parts_.empty()) parts_.pop_back();
    throw;
  }
}

void WaylandSession::startSway() {
  startPart({"sway", "-c", (home_ / ".config/sway/config").string()}, "sway");
  const bool swayUp = waitForCondition(
      [&] {
        for (const auto& entry : fs::directory_iterator(runtime_)) {
          const std::string name = entry.path().filename().string();
          if (name.rfind("wayland-", 0) == 0 && name.find(".lock") == std::string::npos) waylandDisplay_ = name;
          if (name.rfind("sway-ipc.", 0) == 0) swaySocket_ = entry.path().string();
        }
        return !waylandDisplay_.empty() && !swaySocket_.empty();
      },
      std::chrono::seconds(30));
  if (!swayUp) throw std::runtime_error("sway did not start");
  if (!waitForCondition([&] { return swaymsg({"-t", "get_outputs"}) == 0; }, std::chrono::seconds(20))) {
    throw std::runtime_error("sway does not answer");
  }
}

void WaylandSession::startMutter() {
  startPart({"mutter", "--wayland", "--headless", "--no-x11", "--virtual-monitor", options_.outputSize,
             "--wayland-display", mutterDisplay},
            "mutter");
  // Its screen-cast and remote-desktop services come up with the virtual monitor.
  const bool mutterUp = waitForCondition(
      [&] {
        return fs::exists(runtime_ / mutterDisplay) && busHasName("org.gnome.Mutter.ScreenCast") &&
               busHasName("org.gnome.Mutter.RemoteDesktop");
      },
      std::chrono::seconds(60), std::chrono::milliseconds(200));
  if (!mutterUp) throw std::runtime_error("mutter did not start (its log: " + (folder_.path() / "mutter.log").string() + ")");
  waylandDisplay_ = mutterDisplay;
  keyboard_ = std::make_unique<RemoteDesktopKeyboard>(busAddress_, keyboardTapInterval);
}

void WaylandSession::startAccessibilityBus() {
  // Turning the bus on writes a setting, kept in memory here.
  startPart({std::string(portalDirectory) + "/at-spi-bus-launcher", "--launch-immediately"}, "accessibility",
            {{"GSETTINGS_BACKEND", "memory"}});
  if (!waitForCondition([&] { return busHasName("org.a11y.Bus"); }, std::chrono::seconds(20),
                        std::chrono::milliseconds(100))) {
    throw std::runtime_error("the accessibility bus did not start");
  }
}

void WaylandSession::startPortal() {
  // The permission store keeps the screen cast's restore data.
  startPart({std::string(portalDirectory) + "/xdg-permission-store", "--replace"}, "permission-store");
  const bool gnome = options_.desktop == Desktop::gnome;
  startPart({std::string(portalDirectory) + (gnome ? "/xdg-desktop-portal-gnome" : "/xdg-desktop-portal-wlr")},
            gnome ? "portal-gnome" : "portal-wlr");
  // Without activation the front end finds only back-ends already on the bus.
  const std::string backend =
      gnome ? "org.freedesktop.impl.portal.desktop.gnome" : "org.freedesktop.impl.portal.desktop.wlr";
  if (!waitForCondition([&] { return busHasName(backend); }, std::chrono::seconds(30), std::chrono::milliseconds(100))) {
    throw std::runtime_error(std::string("the portal's ") + (gnome ? "GNOME" : "wlroots") + " back-end did not start");
  }
  startPart({std::string(portalDirectory) + "/xdg-desktop-portal", "--replace"}, "portal");
  const bool portalUp = waitForCondition(
      [&] {
        return runProgram({"busctl", "--address=" + busAddress_, "--timeout=2", "get-property",
                           "org.freedesktop.portal.Desktop", "/org/freedesktop/portal/desktop",
                           "org.freedesktop.portal.ScreenCast", "AvailableSourceTypes"},
                          {}) == 0;
      },
      std::chrono::seconds(30));
  if (!portalUp) throw std::runtime_error("the desktop portal offers no screen cast");
}

bool WaylandSession::busHasName(const std::string& name) const {
  return runProgram({"busctl", "--address=" + busAddress_, "status", name}, {}) == 0;
}

WaylandSession::~WaylandSession() {
  // Clients first, the compositor and its services after, the bus last.
  keyboard_.reset();
  while (!parts_.empty()) parts_.pop_back();
}

void WaylandSession::chownToSessionUser(const fs::path& path) const {
  if (!dropPrivileges_) return;
  if (::chown(path.c_str(), uid_, gid_) != 0) throw std::runtime_error("cannot hand " + path.string() + " to the test user");
  if (fs::is_directory(path)) {
    for (const auto& entry : fs::recursive_directory_iterator(path)) {
      if (::lchown(entry.path().c_str(), uid_, gid_) != 0) throw std::runtime_error("cannot hand the session folder over");
    }
  }
}

ChildProcess::Environment WaylandSession::environment() const {
  ChildProcess::Environment environment;
  const auto current = ChildProcess::currentEnvironment();
  for (const char* kept : {"PATH", "LANG", "LC_ALL"}) {
    if (const auto found = current.find(kept); found != current.end()) environment.insert(*found);
  }
  if (!environment.count("PATH")) environment["PATH"] = "/usr/local/bin:/usr/bin:/bin";
  environment["HOME"] = home_.string();
  environment["XDG_CONFIG_HOME"] = (home_ / ".config").string();
  environment["XDG_DATA_HOME"] = (home_ / ".local/share").string();
  environment["XDG_STATE_HOME"] = (home_ / ".local/state").string();
  environment["XDG_CACHE_HOME"] = (home_ / ".cache").string();
  environment["XDG_RUNTIME_DIR"] = runtime_.string();
  environment["DBUS_SESSION_BUS_ADDRESS"] = busAddress_;
  environment["XDG_SESSION_TYPE"] = "wayland";
  environment["XDG_DESKTOP_PORTAL_DIR"] = portalBackends_.string();
  if (options_.desktop == Desktop::sway) {
    environment["XDG_CURRENT_DESKTOP"] = "sway";
    environment["WLR_BACKENDS"] = "headless";
    environment["WLR_RENDERER"] = "pixman";
    environment["WLR_LIBINPUT_NO_DEVICES"] = "1";
  } else {
    environment["XDG_CURRENT_DESKTOP"] = "GNOME";
  }
  environment["DISPLAY"] = "";
  if (!waylandDisplay_.empty()) environment["WAYLAND_DISPLAY"] = waylandDisplay_;
  if (!swaySocket_.empty()) environment["SWAYSOCK"] = swaySocket_;
  return environment;
}

std::vector<std::string> WaylandSession::asSessionUser(std::vector<std::string> arguments) const {
  if (!dropPrivileges_) return arguments;
  // The kernel forgets a parent-death signal when the credentials change, so setpriv sets one
  // after the change: whatever the test started as the session's user (the parts of the session
  // as well as the app) dies with whatever started it, however that ends. Left behind, an app
  // would hold the test's output open, and the test runner would wait for it for ever.
  std::vector<std::string> wrapped{"setpriv", "--reuid=" + std::to_string(uid_), "--regid=" + std::to_string(gid_),
                                   "--clear-groups", "--pdeathsig=KILL", "--"};
  wrapped.insert(wrapped.end(), arguments.begin(), arguments.end());
  return wrapped;
}

void WaylandSession::startPart(std::vector<std::string> arguments, const std::string& name,
                               const ChildProcess::Environment& extra) {
  ServerProcess::Options options;
  options.arguments = asSessionUser(std::move(arguments));
  options.environment = environment();
  for (const auto& [variable, value] : extra) options.environment[variable] = value;
  if (waylandDisplay_.empty()) options.environment.erase("WAYLAND_DISPLAY");
  options.outputFile = (folder_.path() / (name + ".log")).string();
  parts_.push_back(std::make_unique<ServerProcess>(std::move(options)));
}

ServerProcess& WaylandSession::start(std::vector<std::string> arguments, const std::string& name) {
  startPart(std::move(arguments), name);
  return *parts_.back();
}

int WaylandSession::run(std::vector<std::string> arguments) const {
  return runProgram(asSessionUser(std::move(arguments)), environment());
}

int WaylandSession::runThisTestInSession(const std::string& filter) const {
  auto environment = this->environment();
  environment[inSessionVariable] = "1";
  environment[reportFolderVariable] = reportFolder().string();
  ChildProcess::Options options;
  options.arguments = asSessionUser({ChildProcess::currentExecutable(), "--gtest_filter=" + filter});
  options.environment = std::move(environment);
  ChildProcess child(std::move(options));  // its report goes to this test's own output
  return child.wait();
}

bool WaylandSession::isInsideSession() {
  const char* value = std::getenv(inSessionVariable);
  return value != nullptr && std::string(value) == "1";
}

int WaylandSession::swaymsg(std::vector<std::string> arguments) const {
  arguments.insert(arguments.begin(), "swaymsg");
  return run(std::move(arguments));
}

namespace {

// The answering script, installed beside the test programs.
std::string shareDialogScript() {
  return (fs::path(ChildProcess::currentExecutable()).parent_path() / "answer-share-dialog.py").string();
}

}  // namespace

bool WaylandSession::answerShareDialog(const std::string& answer, std::chrono::seconds within) const {
  return run({shareDialogScript(), answer, "--within", std::to_string(within.count())}) == 0;
}

bool WaylandSession::shareDialogIsOpen() const { return run({shareDialogScript(), "--look"}) == 0; }

bool WaylandSession::portalBackEndAnswers() const {
  return busHasName(options_.desktop == Desktop::gnome ? "org.freedesktop.impl.portal.desktop.gnome"
                                                       : "org.freedesktop.impl.portal.desktop.wlr");
}

void WaylandSession::type(const std::string& text) {
  if (!keyboard_) throw std::runtime_error("only a GNOME session has a keyboard to type with");
  keyboard_->type(text);
}

void WaylandSession::click(int x, int y) {
  if (!keyboard_) throw std::runtime_error("only a GNOME session has a pointer to click with");
  keyboard_->click(x, y);
}

void WaylandSession::press(const std::vector<uint32_t>& keysyms) {
  if (!keyboard_) throw std::runtime_error("only a GNOME session has a keyboard to type with");
  keyboard_->press(keysyms);
}

fs::path WaylandSession::userFolder(const std::string& name) const {
  const fs::path folder = home_ / name;
  fs::create_directories(folder);
  ::chmod(folder.c_str(), 0700);
  chownToSessionUser(folder);
  return folder;
}

}  // namespace orlume::testing
