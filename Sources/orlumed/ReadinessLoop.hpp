// The readiness loop. Wakes every 2 s (continuous clock). Reads the setup commands the app
// sent through the control channel, applies and deletes them (a malformed one is deleted
// unapplied), publishes readiness, and when a screen-recording grant arrived after boot
// announces the restart, waits 1 s and asks for the daemon's own SIGTERM. At its start it
// launches the model download when a model is not present. A download that ends with the
// speech model still missing is tried again by itself after prefetchRetryDelay (the time is
// published, so the app and the readiness command can say when); a retry command starts one at
// once. A failing step is dropped; the next pass tries again. Once the daemon's stop began, a
// pass does nothing at all.
#pragma once

#include <filesystem>
#include <functional>
#include <chrono>
#include <cstdint>
#include <memory>

#include "OrlumeCore/Control/ControlChannel.hpp"
#include "orlumed/BackgroundLoop.hpp"
#include "orlumed/DaemonLog.hpp"
#include "orlumed/ModelPrefetching.hpp"
#include "orlumed/ReadinessPublisher.hpp"

namespace orlume::daemon {

struct ReadinessLoopServices {
  std::shared_ptr<ReadinessPublisher> publisher;
  std::filesystem::path modelDir;
  std::shared_ptr<ModelPrefetching> prefetcher;
  std::function<ControlChannel::Pending<ControlChannel::SetupCommand>()> pendingSetupCommands;
  std::function<void(const std::filesystem::path&)> removeCommandFile;  // failures ignored
  // Asks for a grant (screen recording, microphone, accessibility); never waits for the
  // answer. `microphoneAnswered` is called, from any thread, with the microphone's answer.
  std::function<void(ControlChannel::SetupCommand::Action action, std::function<void(bool granted)> microphoneAnswered)>
      requestGrant;
  std::function<void()> restartDaemon;  // sends the daemon's own process SIGTERM
  // Whether the accessibility bus answers now while this process's accessibility reader could
  // not connect to it (the bus appeared after boot). The reader's library connects once per
  // process, so only a restart lets it read the programs, and so notice a focused password
  // field. None: never.
  std::function<bool()> accessibilityReaderBehind{};
  // Whether a stop of the daemon began (a stop signal was taken). From then on a pass does
  // nothing: a stop ends the process, and a restart asked for now would be a second stop signal
  // that cuts the finalisation short, announced as a restart nothing makes. None: never.
  std::function<bool()> stopping{};
  LoopSleep sleep;                      // for the second between announcing and restarting
  Log log;
  std::function<int64_t()> now{};  // wall-clock nanoseconds; absent: the system's
};

// The wait before the next try after `failedRuns` (at least 1) downloads in a row ended without
// the speech model: 1 min, doubled after each one, at most 30 min.
std::chrono::nanoseconds prefetchRetryDelay(int failedRuns);

LoopSpec makeReadinessLoop(ReadinessLoopServices services);

}  // namespace orlume::daemon
