#include "Support/XvfbServer.hpp"

#include <xcb/xcb.h>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>

#include "Support/WaitForCondition.hpp"

namespace orlume::testing {

namespace {

// Whether an EWMH window manager announced itself on the display's root window and is still there.
bool windowManagerAnnounced(const std::string& display) {
  xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
  bool running = false;
  if (xcb_connection_has_error(c) == 0) {
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const char name[] = "_NET_SUPPORTING_WM_CHECK";
    xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof name - 1, name), nullptr);
    if (atom != nullptr && atom->atom != XCB_ATOM_NONE) {
      xcb_get_property_reply_t* property = xcb_get_property_reply(
          c, xcb_get_property(c, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
      if (property != nullptr && xcb_get_property_value_length(property) == 4) {
        // The property outlives a window manager that died; its check window does not.
        const xcb_window_t check = *static_cast<const xcb_window_t*>(xcb_get_property_value(property));
        xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(c, xcb_get_geometry(c, check), nullptr);
        running = geometry != nullptr;
        std::free(geometry);
      }
      std::free(property);
    }
    std::free(atom);
  }
  xcb_disconnect(c);
  return running;
}

}  // namespace

XvfbServer::XvfbServer() : XvfbServer(Options{}) {}

XvfbServer::XvfbServer(Options options) {
  ChildProcess::Options server;
  // -displayfd picks a free display number and prints it once the server accepts clients.
  server.arguments = {"Xvfb", "-displayfd", "1", "-screen", "0", options.screen, "+extension", "RANDR",
                      "-nolisten", "tcp", "-noreset"};
  server.environment = environment();
  server.environment.erase("DISPLAY");
  server.pipeStandardOutput = true;
  server_ = std::make_unique<ChildProcess>(std::move(server));
  const auto number = server_->readLine(std::chrono::seconds(30));
  if (!number || number->empty()) {
    server_.reset();
    throw std::runtime_error("Xvfb printed no display number");
  }
  display_ = ":" + *number;
  if (!options.windowManager) return;
  ChildProcess::Options manager;
  manager.arguments = {"openbox", "--sm-disable"};
  manager.environment = environment();
  windowManager_ = std::make_unique<ChildProcess>(std::move(manager));
  if (!waitForCondition([&] { return windowManagerAnnounced(display_); }, std::chrono::seconds(20))) {
    windowManager_.reset();
    server_.reset();
    throw std::runtime_error("openbox did not start on " + display_);
  }
}

XvfbServer::~XvfbServer() {
  windowManager_.reset();
  server_.reset();
}

bool XvfbServer::windowManagerRunning() const {
  return windowManager_ != nullptr && windowManagerAnnounced(display_);
}

ChildProcess::Environment XvfbServer::environment() const {
  ChildProcess::Environment environment;
  const auto current = ChildProcess::currentEnvironment();
  for (const char* kept : {"PATH", "LANG", "LC_ALL"}) {
    if (const auto found = current.find(kept); found != current.end()) environment.insert(*found);
  }
  if (!environment.count("PATH")) environment["PATH"] = "/usr/local/bin:/usr/bin:/bin";
  const auto home = folder_.path() / "home";
  std::filesystem::create_directories(home);
  environment["HOME"] = home.string();
  environment["XDG_CONFIG_HOME"] = (home / ".config").string();
  environment["XDG_CACHE_HOME"] = (home / ".cache").string();
  if (!display_.empty()) environment["DISPLAY"] = display_;
  return environment;
}

int XvfbServer::run(std::vector<std::string> arguments) const {
  ChildProcess::Options options;
  options.arguments = std::move(arguments);
  options.environment = environment();
  ChildProcess program(std::move(options));
  return program.wait();
}

}  // namespace orlume::testing
