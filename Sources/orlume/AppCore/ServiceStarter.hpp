// Starting the capture daemon through the user's service manager from the setup wizard, the
// settings window and the tray popover, or saying plainly why that cannot work and how to start
// the daemon by hand: this copy of the app is not the installed one (it registers no unit), or
// the session has no systemd user manager. Stateless; blocks on the manager, so call it off the
// main thread.
#pragma once

#include <filesystem>
#include <string>

#include "OrlumeCore/OSLifecycle/DaemonLifecycle.hpp"

namespace orlume::app {

struct ServiceStarter {
  // Registers (and so starts) the daemon's unit. Throws std::runtime_error with a sentence for
  // the user when it cannot; `byHand` is the daemon program to name in that sentence.
  static void registerService(const DaemonLifecycle& lifecycle, const std::filesystem::path& byHand);
  // Starts the daemon: restarts a registered unit, registers one otherwise. Throws as above,
  // also when the manager refuses the restart.
  static void start(const DaemonLifecycle& lifecycle, const std::filesystem::path& byHand);
  // Restarts the registered unit. Throws as above, also when the manager refuses the restart.
  static void restart(const DaemonLifecycle& lifecycle, const std::filesystem::path& byHand);

  static std::string notInstalledText(const std::filesystem::path& byHand);
  static std::string noManagerText(const std::filesystem::path& byHand);

  ServiceStarter() = delete;
};

}  // namespace orlume::app
