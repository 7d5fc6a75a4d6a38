#include "orlumed/ReadinessLoop.hpp"

#include <algorithm>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "OrlumeCore/Storage/CaptureClock.hpp"

namespace orlume::daemon {

namespace {

using SetupAction = ControlChannel::SetupCommand::Action;

bool speechModelMissing(const std::vector<Readiness::ModelStatus>& statuses) {
  for (const auto& status : statuses) {
    if (status.asset == ModelAsset::transcription) return !status.state.isPresent();
  }
  return false;
}

// The loop's state beyond the publisher: the download thread and the planned retry. The thread
// is touched by the loop's thread only; the retry also by the download's, under retryMu.
struct ReadinessLoopState {
  ReadinessLoopServices services;
  std::jthread download;
  std::mutex retryMu;
  std::optional<int64_t> retryAtNs;  // guarded by retryMu
  int failedRuns = 0;                // guarded by retryMu
  bool accessibilityRestartAsked = false;  // the loop's own thread only

  explicit ReadinessLoopState(ReadinessLoopServices s) : services(std::move(s)) {
    if (!services.now) services.now = [] { return CaptureClock::wallclockNanosNow(); };
  }

  // After a download: plan the next try while the speech model is still missing.
  void planRetry(std::stop_token stop) {
    if (stop.stop_requested()) return;
    const bool missing = speechModelMissing(services.prefetcher->modelStatuses(services.modelDir));
    std::optional<int64_t> next;
    {
      std::lock_guard guard(retryMu);
      if (missing) {
        ++failedRuns;
        const auto delay = prefetchRetryDelay(failedRuns);
        next = services.now() + delay.count();
        services.log("prefetch: the speech model is still missing \u2014 next download attempt in " +
                     std::to_string(std::chrono::duration_cast<std::chrono::seconds>(delay).count()) + "s");
      } else {
        failedRuns = 0;
      }
      retryAtNs = next;
    }
    services.publisher->setRetryAt(next);
  }

  // Starts the planned retry once it is due.
  void retryWhenDue() {
    {
      std::lock_guard guard(retryMu);
      if (!retryAtNs || services.now() < *retryAtNs) return;
      retryAtNs.reset();
    }
    if (services.publisher->prefetchRunning()) return;
    services.log("setup: retrying the model download");
    startPrefetch();
  }

  void startPrefetch() {
    auto& publisher = *services.publisher;
    if (publisher.prefetchRunning()) {
      services.log("setup: prefetch already running \u2014 retry ignored");
      return;
    }
    publisher.setPrefetchRunning(true);
    {
      std::lock_guard guard(retryMu);
      retryAtNs.reset();
    }
    publisher.setRetryAt(std::nullopt);
    if (download.joinable()) download.join();  // the previous download has already ended
    download = std::jthread([this](std::stop_token stop) {
      auto publisher = services.publisher;
      ModelPrefetching::Observer observer;
      observer.progress = [publisher](ModelAsset asset, double fraction) { publisher->setProgress(asset, fraction); };
      observer.outcome = [publisher](ModelAsset asset, ModelAssetState state, std::optional<std::string> failure) {
        publisher->setOutcome(asset, state, failure);
      };
      services.prefetcher->prefetch(services.modelDir, services.log, observer, stop);
      planRetry(stop);
      publisher->setPrefetchRunning(false);
    });
  }

  void applySetupCommands() {
    const auto pending = services.pendingSetupCommands();
    for (const auto& url : pending.malformed) {
      services.log("setup: malformed control command " + url.filename().string() + " \u2014 removed, NOT applied");
      services.removeCommandFile(url);
    }
    for (const auto& entry : pending.commands) {
      const SetupAction action = entry.command.action;
      services.log("setup: " + std::string(toString(action)));
      if (action == SetupAction::retryPrefetch) {
        startPrefetch();
      } else {
        const Log log = services.log;
        services.requestGrant(action, [log](bool granted) {
          log(std::string("setup: microphone prompt answered \u2014 ") + (granted ? "granted" : "denied"));
        });
      }
      services.removeCommandFile(entry.url);
    }
  }
};

}  // namespace

LoopSpec makeReadinessLoop(ReadinessLoopServices services) {
  auto state = std::make_shared<ReadinessLoopState>(std::move(services));
  LoopSpec spec;
  spec.name = "readiness";
  spec.cadence = std::chrono::seconds(2);
  spec.setUp = [state](std::stop_token) {
    const auto& s = state->services;
    bool allPresent = true;
    for (const auto& status : s.prefetcher->modelStatuses(s.modelDir)) allPresent = allPresent && status.state.isPresent();
    if (!allPresent) state->startPrefetch();
    s.log("readiness state loop ready (state file, 2s cadence; restart-on-grant armed)");
    return true;
  };
  spec.step = [state](std::stop_token stop) -> std::optional<std::chrono::nanoseconds> {
    const auto& s = state->services;
    const auto stopping = [&s] { return s.stopping && s.stopping(); };
    if (stopping()) return std::nullopt;
    try {
      state->applySetupCommands();
    } catch (...) {
      // A command folder that cannot be read now is read again in the next pass.
    }
    state->retryWhenDue();
    if (s.publisher->tick()) {
      s.log("\u27F3 screen & system-audio grant adopted AFTER boot \u2014 restarting to apply it (capture can't "
            "use a mid-run grant; systemd restarts us, #49)");
      s.sleep(std::chrono::seconds(1), stop);
      // Also when the wait was cut short by the loop's stop; a stop of the daemon that began
      // meanwhile ends the process as the restart would.
      if (!stopping()) s.restartDaemon();
    } else if (!state->accessibilityRestartAsked && s.accessibilityReaderBehind && s.accessibilityReaderBehind()) {
      // A stop lets go of the reader before it ends the process: a reader gone then is no bus
      // that appeared, and the stop is no restart.
      if (stopping()) return std::nullopt;
      state->accessibilityRestartAsked = true;
      s.sleep(std::chrono::seconds(1), stop);
      // Said only when it is so: a stop that began meanwhile ends the process, and it says so.
      if (stopping()) return std::nullopt;
      s.log("\u27F3 accessibility bus appeared AFTER boot \u2014 restarting so that its reader connects (focused "
            "password fields are noticed from then on; systemd restarts us)");
      s.restartDaemon();
    }
    return std::nullopt;
  };
  return spec;
}

std::chrono::nanoseconds prefetchRetryDelay(int failedRuns) {
  const int doublings = std::clamp(failedRuns, 1, 6) - 1;
  return std::min<std::chrono::nanoseconds>(std::chrono::minutes(1) * (int64_t{1} << doublings),
                                            std::chrono::minutes(30));
}

}  // namespace orlume::daemon
