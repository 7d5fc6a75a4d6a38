// What the daemon does on SIGTERM or SIGINT: with nothing armed in the shutdown hook it logs
// and exits at once; otherwise it logs, runs the armed finalisation on a thread of its own
// (so that a second signal is still read and can end the process at once), writes
// "finalized; exiting" and exits with status 0. Called on the daemon's serial thread only.
#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <thread>

#include "orlumed/DaemonLog.hpp"
#include "orlumed/DaemonShutdownHook.hpp"

namespace orlume::daemon {

class StopSignalHandler {
 public:
  struct Services {
    std::shared_ptr<DaemonShutdownHook> hook;
    Log bootLog;
    // Writes the "finalized; exiting" line (boot form, a fresh time stamp).
    Log finalLog;
    // Ends the process with the status; does not return in the daemon (tests record it).
    std::function<void(int status)> exitProcess;
  };

  explicit StopSignalHandler(Services services) : services_(std::move(services)) {}
  // Joins a finalisation still running (tests; the daemon's ends with the process).
  ~StopSignalHandler();
  StopSignalHandler(const StopSignalHandler&) = delete;
  StopSignalHandler& operator=(const StopSignalHandler&) = delete;

  void operator()(int signalNumber);

 private:
  Services services_;
  std::jthread finalizing_;
};

}  // namespace orlume::daemon
