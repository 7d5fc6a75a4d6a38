#include "Support/PrivateSessionBus.hpp"

#include <gio/gio.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace orlume::testing {

namespace fs = std::filesystem;

PrivateSessionBus::PrivateSessionBus() {
  const fs::path socket = folder() / "bus";
  const fs::path config = folder() / "session.conf";
  {
    // The session policy of a desktop bus, without <servicedir> and so without activation.
    std::ofstream out(config);
    out << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n"
           "  <type>session</type>\n"
           "  <listen>unix:path=" << socket.string() << "</listen>\n"
           "  <auth>EXTERNAL</auth>\n"
           "  <policy context=\"default\">\n"
           "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n"
           "    <allow own=\"*\"/>\n"
           "  </policy>\n"
           "</busconfig>\n";
  }
  ChildProcess::Options options;
  options.arguments = {"dbus-daemon", "--config-file=" + config.string(), "--nofork", "--nosyslog",
                       "--print-address=1"};
  options.environment = serviceEnvironment();
  options.environment.erase("DBUS_SESSION_BUS_ADDRESS");
  options.pipeStandardOutput = true;
  daemon_ = std::make_unique<ChildProcess>(std::move(options));
  const auto line = daemon_->readLine(std::chrono::seconds(20));
  if (!line || line->empty()) {
    daemon_.reset();
    throw std::runtime_error("dbus-daemon printed no address");
  }
  address_ = *line;
}

PrivateSessionBus::~PrivateSessionBus() { daemon_.reset(); }

ChildProcess::Environment PrivateSessionBus::serviceEnvironment() const {
  ChildProcess::Environment environment;
  const auto current = ChildProcess::currentEnvironment();
  for (const char* kept : {"PATH", "LANG", "LC_ALL"}) {
    if (const auto found = current.find(kept); found != current.end()) environment.insert(*found);
  }
  if (!environment.count("PATH")) environment["PATH"] = "/usr/local/bin:/usr/bin:/bin";
  const fs::path home = folder() / "home";
  const fs::path runtime = folder() / "runtime";
  fs::create_directories(home);
  fs::create_directories(runtime);
  ::chmod(runtime.c_str(), 0700);
  environment["HOME"] = home.string();
  environment["XDG_DATA_HOME"] = (home / ".local/share").string();
  environment["XDG_CONFIG_HOME"] = (home / ".config").string();
  environment["XDG_CACHE_HOME"] = (home / ".cache").string();
  environment["XDG_RUNTIME_DIR"] = runtime.string();
  if (!address_.empty()) environment["DBUS_SESSION_BUS_ADDRESS"] = address_;
  return environment;
}

void PrivateSessionBus::becomeSessionBusOfThisProcess() const {
  ::setenv("DBUS_SESSION_BUS_ADDRESS", address_.c_str(), 1);
  GError* error = nullptr;
  GDBusConnection* connection = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (connection == nullptr) {
    const std::string message = error ? error->message : "unknown error";
    if (error) g_error_free(error);
    throw std::runtime_error("cannot connect to the private session bus: " + message);
  }
  // GLib's shared connection ends the process when its bus closes; this bus closes with the
  // test, before the process is done.
  g_dbus_connection_set_exit_on_close(connection, FALSE);
  g_object_unref(connection);
}

bool PrivateSessionBus::waitForName(const std::string& name, std::chrono::milliseconds timeout) const {
  GError* error = nullptr;
  GDBusConnection* connection = g_dbus_connection_new_for_address_sync(
      address_.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  if (connection == nullptr) {
    if (error) g_error_free(error);
    return false;
  }
  g_dbus_connection_set_exit_on_close(connection, FALSE);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  bool owned = false;
  while (!owned && std::chrono::steady_clock::now() < deadline) {
    GVariant* reply = g_dbus_connection_call_sync(
        connection, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
        g_variant_new("(s)", name.c_str()), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, nullptr);
    if (reply != nullptr) {
      gboolean has = FALSE;
      g_variant_get(reply, "(b)", &has);
      g_variant_unref(reply);
      owned = has;
    }
    if (!owned) std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  g_dbus_connection_close_sync(connection, nullptr, nullptr);
  g_object_unref(connection);
  return owned;
}

}  // namespace orlume::testing
