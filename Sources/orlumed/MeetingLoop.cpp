#include "orlumed/MeetingLoop.hpp"

#include <map>
#include <optional>
#include <string>

#include "OrlumeCore/Common/ContinuousClock.hpp"
#include "OrlumeCore/Common/ExceptionText.hpp"
#include "OrlumeCore/Control/ControlChannel.hpp"

#include "OrlumeCore/Jobs/JobQueue.hpp"
#include "OrlumeCore/Jobs/JobWorker.hpp"
#include "OrlumeCore/Meetings/MeetingStore.hpp"
#include "OrlumeCore/Meetings/MeetingSynthesisEnqueuer.hpp"
#include "OrlumeCore/Meetings/MeetingSynthesisJobHandler.hpp"
#include "OrlumeCore/Search/OutboundRedactor.hpp"
#include "OrlumeCore/Speech/EchoSuppressor.hpp"
#include "OrlumeCore/Storage/CaptureClock.hpp"
#include "orlumed/CloudLanguageModel.hpp"
#include "orlumed/LoopFrame.hpp"

namespace orlume::daemon {

namespace {

using std::chrono::nanoseconds;

constexpr const char* kNoKeyWords = "no Fireworks key in keyring cc.zunt.orlume/fireworks-api-key or $FIREWORKS_API_KEY";

struct MeetingLoopState {
  MeetingLoopServices services;
  std::optional<MeetingStore> store;
  std::shared_ptr<ResourceGovernor> governor;
  std::shared_ptr<JobQueue> queue;
  std::optional<MeetingSynthesisEnqueuer> enqueuer;
  std::optional<JobWorker> worker;  // present while a key is at hand
  bool asked = false;               // whether the key was asked for before
  // The newest transcript id at the last successful detection; -1 matches none.
  int64_t transcriptMark = -1;

  void log(const std::string& line) const { services.log(line); }

  void sweepEcho() {
    try {
      // Lines not checked yet, whenever they were written; a failed sweep leaves them unchecked.
      const EchoSuppressor::Result result = EchoSuppressor::sweep(*services.pool);
      if (result.flagged > 0) {
        log("echo: flagged " + std::to_string(result.flagged) + " cross-channel echo line(s) (of " +
            std::to_string(result.scanned) + " scanned)");
      }
    } catch (...) {
      log("echo: sweep FAILED: " + exceptionText(std::current_exception()));
    }
  }

  void detect() {
    std::optional<int64_t> newest;
    try {
      newest = store->newestTranscriptId();
    } catch (...) {
      return;  // detection waits for a pass that can read the mark
    }
    if (!newest || *newest == transcriptMark) return;
    try {
      const MeetingStore::RefreshResult result = store->refresh(meetingHorizonDays);
      if (result.detected > 0 || result.tombstoned > 0) {
        log("meetings: " + std::to_string(result.detected) + " detected \u2192 " + std::to_string(result.inserted) +
            " new, " + std::to_string(result.updated) + " updated, " + std::to_string(result.tombstoned) +
            " tombstoned");
      }
      transcriptMark = *newest;
    } catch (...) {
      log("meetings: detection pass FAILED: " + exceptionText(std::current_exception()));
    }
  }

  void synthesize(std::stop_token stop) {
    try {
      const int64_t queued = enqueuer->sweep();
      if (queued > 0) log("meetings: " + std::to_string(queued) + " queued for synthesis");
    } catch (...) {
      log("meetings: synthesis pass FAILED: " + exceptionText(std::current_exception()));
      return;
    }
    try {
      const auto tally = withWatchdog<JobWorker::DrainTally>(
          meetingPassLimit,
          [this] { log("meetings: synthesis pass WATCHDOG tripped (>5min) \u2014 abandoned, will retry"); },
          [this](std::stop_token) { return worker->drainTallied(meetingPassJobs); }, services.watchdogSleep, stop);
      // Failed jobs are no reviews written.
      if (tally && tally->completed > 0) {
        log("meetings: synthesized " + std::to_string(tally->completed) + " title/summary");
      }
    } catch (...) {
      log("meetings: synthesis pass FAILED: " + exceptionText(std::current_exception()));
    }
  }

  // Asks for the model: whether a key is at hand now. Says so when that changed; a model that
  // appears gets a worker of its own, one that goes takes its worker with it, so that nothing
  // is sent once the key is gone.
  bool keyAtHand() {
    std::shared_ptr<LLMClient> client;
    try {
      client = services.makeClient ? services.makeClient()
                                   : cloudLanguageModel(std::nullopt, XdgDirectories::processEnvironment());
    } catch (...) {
      // A keyring that cannot be asked counts as no key; the next pass asks again.
    }
    if (!client) {
      if (worker || !asked) {
        log(asked ? std::string("meetings: synthesis DISABLED \u2014 ") + kNoKeyWords
                  : std::string("meeting loop ready (idle-detected; joint-silence ends; synthesis DISABLED \u2014 ") +
                        kNoKeyWords + ")");
      }
      worker.reset();
      asked = true;
      return false;
    }
    if (worker) return true;
    auto handler = std::make_shared<MeetingSynthesisJobHandler>(services.pool, client, OutboundRedactor(), governor,
                                                                services.now, services.log);
    worker.emplace(
        queue, "meeting-synthesis",
        std::map<std::string, std::shared_ptr<JobHandler>>{{std::string(meetingSynthesisJobType), handler}},
        services.log);
    log(asked ? "meetings: synthesis on \u2014 via " + client->modelName()
              : "meeting loop ready (idle-detected; joint-silence ends; synthesis via " + client->modelName() + ")");
    asked = true;
    try {
      const int64_t cleared = store->clearInstructionEchoTitles();
      if (cleared > 0) log("meetings: cleared " + std::to_string(cleared) + " instruction-echo title(s) for re-synthesis");
    } catch (...) {
      // The titles stay as they are until a key is found again.
    }
    return true;
  }

  nanoseconds pass(std::stop_token stop) {
    if (!idleGateOpen(services.isDraining, services.idleSeconds, meetingIdleThresholdSeconds)) return meetingCadence;
    // Throttle skips the pass as postpone does: reviews and a 30-day detection are no work for
    // a busy machine.
    if (governor->permit(WorkClass::maintenance).kind() != Verdict::Kind::proceed) return meetingCadence;
    sweepEcho();
    detect();
    if (keyAtHand()) synthesize(stop);
    return meetingCadence;
  }
};

}  // namespace

LoopSpec makeMeetingLoop(MeetingLoopServices services) {
  auto state = std::make_shared<MeetingLoopState>();
  state->services = std::move(services);
  LoopSpec spec;
  spec.name = "meetings";
  spec.cadence = meetingCadence;
  spec.setUp = [state](std::stop_token) {
    MeetingLoopServices& s = state->services;
    if (!s.now) s.now = [] { return CaptureClock::wallclockNanosNow(); };
    if (!s.isDraining) s.isDraining = [] { return ControlChannel::isDraining(); };
    if (!s.idleSeconds) s.idleSeconds = [] { return 0.0; };
    if (!s.watchdogSleep) s.watchdogSleep = [](nanoseconds d, std::stop_token stop) { ContinuousClock::sleepFor(d, stop); };
    state->store.emplace(s.pool, MeetingDetector(), s.now);
    state->governor = loopGovernor(s.makeGovernor);
    state->queue = std::make_shared<JobQueue>(s.pool);
    state->enqueuer.emplace(s.pool, state->queue, s.now);
    state->keyAtHand();
    return true;
  };
  spec.step = [state](std::stop_token stop) { return std::optional<nanoseconds>(state->pass(stop)); };
  return spec;
}

}  // namespace orlume::daemon
