// Where the app's two programs are: the running `orlume` and the `orlumed` installed beside it
// in the same folder, which the systemd unit starts and an outside assistant runs as the MCP
// server. Only an installed copy (one that runs from the folder the build installs programs
// to) registers the user's unit: a unit pointing into a build folder would outlive that build
// and start whatever is compiled there next. Stateless; any thread.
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

  // The folder the build installs both programs to (fixed when the app is built).
  static std::filesystem::path installedFolder();
  // `program` lies directly in `folder`, links resolved on both sides; false for an empty path.
  static bool isInstalled(const std::filesystem::path& program, const std::filesystem::path& folder);
  // The running program is the installed copy.
  static bool runsInstalled();
  // "orlumed" in the installed folder: what an installed daemon runs.
  static std::filesystem::path installedDaemonProgram();

  // The daemon's registration through `systemctl --user`. Run from anywhere but the installed
  // folder it has no daemon program, so it registers nothing (canManageLoginItems is false).
  static std::shared_ptr<const DaemonLifecycle> systemLifecycle();

  InstalledPrograms() = delete;
};

}  // namespace orlume::app
