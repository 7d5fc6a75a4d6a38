// The app's launch-time check that the capture daemon is registered with the user's service
// manager and alive, and its repair when it is not: register, or re-register a registration
// that runs nothing, then restart and wait for the heartbeat. Every outcome is one or more log
// lines; nothing throws and nothing is shown. Stateless; runs on any thread (the app runs it on
// a worker so that launch never waits for it).
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>

#include "OrlumeCore/OSLifecycle/DaemonLifecycle.hpp"
#include "OrlumeCore/Storage/XdgDirectories.hpp"

namespace orlume::app {

// Exactly what the repair needs of the system; a test's stand-in fits in a few lines.
struct DaemonRepairServices {
  std::function<bool()> canManage;  // an installed build whose daemon the app may register
  std::function<DaemonLifecycle::Status()> status;
  std::function<void()> registerAgent;  // throws on failure
  std::function<void()> rebootstrap;    // throws on failure
  std::function<bool()> kickstart;
  // The write time (wall-clock nanoseconds) of the daemon's readiness file; nothing when there
  // is no readable file.
  std::function<std::optional<int64_t>()> heartbeat;
  std::function<int64_t()> now;  // wall-clock nanoseconds
  // Waits one second; returns early (and the wait counts as done) when the app is quitting.
  std::function<void()> sleepOneSecond;
  std::function<void(std::string_view)> log;
  // True once the app is quitting: the repair then stops where it is, restarts nothing more and
  // judges nothing (a wait cut short says nothing about the daemon). Absent: never.
  std::function<bool()> quitting;
  // The process id the daemon's readiness file names (nothing without a file or an id), and
  // what /proc/<pid>/exe of a process reads (nothing when it cannot be read).
  std::function<std::optional<int32_t>()> daemonPid;
  std::function<std::optional<std::string>(int32_t)> programOf;
  // The daemon program of the installed copy; nothing when this app is not installed.
  std::optional<std::filesystem::path> installedDaemon;
};

class DaemonSelfRepair {
 public:
  // The daemon rewrites its readiness file at least every 15 s; a heartbeat up to this old is
  // fresh.
  static constexpr double maxHeartbeatAgeSeconds = 45;
  // A wall clock stepped back (time synchronisation) leaves the last heartbeat slightly in the
  // future; within this much it still counts, so a healthy daemon is never restarted for it.
  static constexpr double futureSkewSeconds = 15;

  // Alive when the heartbeat lies between futureSkewSeconds after `now` and
  // maxHeartbeatAgeSeconds before it, both ends included.
  static bool isHeartbeatFresh(int64_t writtenAtNs, int64_t now);
  static bool daemonAlive(const DaemonRepairServices& services);
  // Checks whole(seconds) (at least 1) times a second apart, then once more; false at once
  // when the app starts quitting meanwhile.
  static bool awaitAlive(const DaemonRepairServices& services, double seconds);
  static void ensureDaemonAlive(const DaemonRepairServices& services);

  // Why a daemon process whose executable link reads `exeLink` runs an outdated program: the
  // file it was started from was replaced (a package upgrade: the link ends in " (deleted)"), or
  // it is not the installed daemon. Nothing when it runs the current program, or when that
  // cannot be told.
  static std::optional<std::string> replacedProgramReason(std::string_view exeLink,
                                                          const std::optional<std::filesystem::path>& installedDaemon);
  // After an upgrade the running daemon keeps executing the old program until it restarts: when
  // a live daemon (fresh heartbeat) runs a replaced program, restart it once and log it. True
  // when it restarted.
  static bool restartIfProgramReplaced(const DaemonRepairServices& services);

  // The services over the daemon's real registration and readiness file. `now`, `sleep` and
  // `log` are the app's own.
  static DaemonRepairServices forLifecycle(std::shared_ptr<const DaemonLifecycle> lifecycle,
                                           const XdgDirectories& directories, std::function<int64_t()> now,
                                           std::function<void()> sleepOneSecond,
                                           std::function<void(std::string_view)> log,
                                           std::function<bool()> quitting = {});

  DaemonSelfRepair() = delete;
};

}  // namespace orlume::app
