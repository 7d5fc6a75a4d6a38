// A D-Bus session bus of a test's own: a dbus-daemon listening on a socket in a fresh folder,
// with no service activation (so nothing the test did not start can appear on it), stopped
// with everything in the folder when the object goes. Services that tests start on it (a
// keyring, a sound server) use folder() for their home and runtime folders.
// Not thread-safe: one owner drives it.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "Support/ChildProcess.hpp"
#include "Support/TemporaryDirectory.hpp"

namespace orlume::testing {

class PrivateSessionBus {
 public:
  // Throws std::runtime_error when the daemon cannot be started or prints no address.
  PrivateSessionBus();
  ~PrivateSessionBus();
  PrivateSessionBus(const PrivateSessionBus&) = delete;
  PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

  // The value for DBUS_SESSION_BUS_ADDRESS.
  const std::string& address() const noexcept { return address_; }
  const std::filesystem::path& folder() const noexcept { return folder_.path(); }

  // An environment for a service started on this bus: PATH and the locale of this process,
  // DBUS_SESSION_BUS_ADDRESS, and HOME, XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_CACHE_HOME and
  // XDG_RUNTIME_DIR (0700) inside folder(), so that it never touches the user's own files.
  ChildProcess::Environment serviceEnvironment() const;

  // Points this process's session bus at this bus. Call before anything in the process first
  // uses the session bus: GLib keeps its first connection for the life of the process. Also
  // stops GLib from ending the process when this bus goes away.
  void becomeSessionBusOfThisProcess() const;

  // Whether `name` got an owner on the bus before `timeout` passed.
  bool waitForName(const std::string& name, std::chrono::milliseconds timeout) const;

 private:
  TemporaryDirectory folder_;
  std::unique_ptr<ChildProcess> daemon_;
  std::string address_;
};

}  // namespace orlume::testing
