// Where the app's two programs are: the running `orlume` and the `orlumed` installed beside it
// in the same folder, which the systemd unit starts and an outside assistant runs as the MCP
// server. Stateless; any thread.
#pragma once

#include <filesystem>
#include <memory>

#include "OrlumeCore/OSLifecycle/DaemonLifecycle.hpp"

namespace orlume::app {

struct InstalledPrograms {
  // Where a packaged install puts the daemon; the answer when the running program is unknown.
  static constexpr const char* fallbackDaemonProgram = "/usr/bin/orlumed";

  // This process's executable; empty when /proc cannot say.
  static std::filesystem::path runningProgram();
  // "orlumed" in the running program's folder, else the fallback. Nothing checks it exists.
  static std::filesystem::path daemonProgram();

  // The daemon's registration through `systemctl --user`, with the programs above.
  static std::shared_ptr<const DaemonLifecycle> systemLifecycle();

  InstalledPrograms() = delete;
};

}  // namespace orlume::app
