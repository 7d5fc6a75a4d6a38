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

bool WaylandSession::isAvailable() {
  if (::access((std::string(portalDirectory) + "/xdg-permission-store").c_str(), X_OK) != 0) return false;
  for (const char* program : {"sway", "swaymsg", "pipewire", "wireplumber", "dbus-daemon", "foot"}) {
    if (!onPath(program)) return false;
  }
  return ::access((std::string(portalDirectory) + "/xdg-desktop-portal").c_str(), X_OK) == 0 &&
         ::access((std::string(portalDirectory) + "/xdg-desktop-portal-wlr").c_str(), X_OK) == 0;
}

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
  fs::create_directories(home_ / ".config/sway");
  fs::create_directories(home_ / ".config/xdg-desktop-portal-wlr");
  ::chmod(runtime_.c_str(), 0700);
  {
    std::ofstream sway(home_ / ".config/sway/config");
    sway << "xwayland disable\n"
         << "output HEADLESS-1 resolution " << options_.outputSize << " position 0 0\n"
         << "default_border none\n";
    if (options_.trayBar) sway << "bar {\n  position top\n  tray_output *\n}\n";
  }
  {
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
    if (options_.portal) {
      // The permission store keeps the screen cast's restore data.
      startPart({std::string(portalDirectory) + "/xdg-permission-store", "--replace"}, "permission-store");
      startPart({std::string(portalDirectory) + "/xdg-desktop-portal-wlr"}, "portal-wlr");
      // Without activation the front end finds only back-ends already on the bus.
      const bool backendUp = waitForCondition(
          [&] {
            return runProgram({"busctl", "--address=" + busAddress_, "status", "org.freedesktop.impl.portal.desktop.wlr"}) == 0;
          },
          std::chrono::seconds(20));
      if (!backendUp) throw std::runtime_error("the portal's wlroots back-end did not start");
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
  } catch (...) {
    while (!parts_.empty()) parts_.pop_back();
    throw;
  }
}

WaylandSession::~WaylandSession() {
  // Clients first, the compositor and its services after, the bus last.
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
  environment["XDG_CURRENT_DESKTOP"] = "sway";
  environment["WLR_BACKENDS"] = "headless";
  environment["WLR_RENDERER"] = "pixman";
  environment["WLR_LIBINPUT_NO_DEVICES"] = "1";
  environment["DISPLAY"] = "";
  if (!waylandDisplay_.empty()) environment["WAYLAND_DISPLAY"] = waylandDisplay_;
  if (!swaySocket_.empty()) environment["SWAYSOCK"] = swaySocket_;
  return environment;
}

std::vector<std::string> WaylandSession::asSessionUser(std::vector<std::string> arguments) const {
  if (!dropPrivileges_) return arguments;
  std::vector<std::string> wrapped{"setpriv", "--reuid=" + std::to_string(uid_), "--regid=" + std::to_string(gid_),
                                   "--clear-groups", "--"};
  wrapped.insert(wrapped.end(), arguments.begin(), arguments.end());
  return wrapped;
}

void WaylandSession::startPart(std::vector<std::string> arguments, const std::string& name) {
  ServerProcess::Options options;
  options.arguments = asSessionUser(std::move(arguments));
  options.environment = environment();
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

}  // namespace orlume::testing
