// The readiness loop. Wakes every 2 s (continuous clock). Reads the setup commands the app
// sent through the control channel, applies and deletes them (a malformed one is deleted
// unapplied), publishes readiness, and when a screen-recording grant arrived after boot
// announces the restart, waits 1 s and asks for the daemon's own SIGTERM. At its start it
// launches the model download when a model is not present. A failing step is dropped; the
// next pass tries again.
#pragma once

#include <filesystem>
#include <functional>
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
  LoopSleep sleep;                      // for the second between announcing and restarting
  Log log;
};

LoopSpec makeReadinessLoop(ReadinessLoopServices services);

}  // namespace orlume::daemon
