#include "orlumed/StopSignalHandler.hpp"

#include <exception>
#include <string>

namespace orlume::daemon {

StopSignalHandler::~StopSignalHandler() {
  if (finalizing_.joinable()) finalizing_.join();
}

void StopSignalHandler::operator()(int signalNumber) {
  DaemonShutdownHook::Finalize finalize = services_.hook->take();
  const std::string prefix = "signal " + std::to_string(signalNumber) + " \u2014 clean stop";
  if (!finalize) {
    services_.bootLog(prefix);
    services_.exitProcess(0);
    return;
  }
  services_.bootLog(prefix + ", finalizing open media\u2026");
  finalizing_ = std::jthread([finalize = std::move(finalize), finalLog = services_.finalLog,
                              exitProcess = services_.exitProcess] {
    try {
      finalize();
    } catch (const std::exception& error) {
      // The process still ends: a stop signal must stop the daemon.
      finalLog(std::string("finalizing failed: ") + error.what());
    }
    finalLog("finalized; exiting");
    exitProcess(0);
  });
}

}  // namespace orlume::daemon
