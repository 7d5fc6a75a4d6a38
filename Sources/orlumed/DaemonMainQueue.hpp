// The daemon's one serial thread for the heartbeat and the stop signals: SIGTERM and SIGINT
// are blocked in every thread (blockStopSignals, before any thread starts) and read here from
// a signalfd, so their handling runs on this thread only, one event at a time, never inside an
// asynchronous signal handler. Handlers must not block for long; a stop that has work to do
// hands it to a thread of its own (StopSignalHandler).
#pragma once

#include <chrono>
#include <functional>
#include <thread>

namespace orlume::daemon {

// Blocks SIGTERM and SIGINT in the calling thread and so in every thread it starts later.
// Ignores SIGPIPE, so a closed pipe is an error return rather than the end of the process.
// Call first thing in main. Throws std::system_error when the mask cannot be set.
void blockStopSignals();

class DaemonMainQueue {
 public:
  struct Handlers {
    std::chrono::nanoseconds heartbeatInterval = std::chrono::seconds(15);
    std::function<void()> heartbeat;
    std::function<void(int signalNumber)> stopSignal;
  };

  // Starts the thread: the first heartbeat one interval from now, then one every interval.
  // Throws std::system_error when the signalfd cannot be made (the signals must be blocked).
  explicit DaemonMainQueue(Handlers handlers);
  // Stops and joins the thread (tests; the daemon's ends with the process).
  ~DaemonMainQueue();
  DaemonMainQueue(const DaemonMainQueue&) = delete;
  DaemonMainQueue& operator=(const DaemonMainQueue&) = delete;

 private:
  void serve(std::stop_token stop);

  Handlers handlers_;
  int signalFd_ = -1;
  int wakeFd_ = -1;
  std::jthread thread_;  // last: joined before the descriptors close
};

}  // namespace orlume::daemon
