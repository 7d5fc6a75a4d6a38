#include "orlumed/ConsolidationLoop.hpp"

#include <exception>
#include <map>
#include <string>

#include "OrlumeCore/Common/CommandNumbers.hpp"
#include "OrlumeCore/Common/ContinuousClock.hpp"
#include "OrlumeCore/Common/ExceptionText.hpp"
#include "OrlumeCore/Control/ControlChannel.hpp"

#include "OrlumeCore/Jobs/JobQueue.hpp"
#include "OrlumeCore/Jobs/JobWorker.hpp"
#include "OrlumeCore/Search/OutboundRedactor.hpp"
#include "OrlumeCore/Summaries/ConsolidationJobHandler.hpp"
#include "OrlumeCore/Summaries/ConsolidationPayload.hpp"
#include "OrlumeCore/Summaries/ConsolidationWindows.hpp"
#include "OrlumeCore/Summaries/SummaryStore.hpp"
#include "orlumed/CloudLanguageModel.hpp"
#include "orlumed/LoopFrame.hpp"

namespace orlume::daemon {

namespace {

namespace fs = std::filesystem;
using std::chrono::nanoseconds;

constexpr const char* kDisabledLine =
    "consolidation loop DISABLED \u2014 no Fireworks key (keyring cc.zunt.orlume/fireworks-api-key or "
    "$FIREWORKS_API_KEY)";

void removeQuietly(const fs::path& file) {
  std::error_code ignored;
  fs::remove(file, ignored);
}

struct ConsolidationLoopState {
  ConsolidationLoopServices services;
  std::shared_ptr<ResourceGovernor> governor;
  std::shared_ptr<JobQueue> queue;
  std::optional<ConsolidationEnqueuer> enqueuer;
  std::optional<JobWorker> worker;  // present while a key is at hand
  bool asked = false;               // whether the key was asked for before
  std::string lastNote;

  std::string readyLine(const LLMClient& client) const {
    return "consolidation loop ready (daily wrap-up via " + client.modelName() + "; " +
           std::to_string(std::chrono::duration_cast<std::chrono::seconds>(services.cadence).count()) +
           "s cadence, idle-gated)";
  }

  // Asks for the model: whether a key is at hand now. Says so when that changed; a model that
  // appears gets a worker of its own, one that goes takes its worker with it, so that nothing
  // is sent once the key is gone.
  bool keyAtHand() {
    std::shared_ptr<LLMClient> client;
    std::string failure;
    try {
      client = services.makeClient ? services.makeClient()
                                   : cloudLanguageModel(std::nullopt, XdgDirectories::processEnvironment());
    } catch (const std::exception& error) {
      failure = error.what();
    }
    if (!client) {
      if (worker || !asked) {
        if (!failure.empty()) log("consolidation: model client unavailable: " + failure);
        log(kDisabledLine);
      }
      worker.reset();
      asked = true;
      return false;
    }
    if (worker) return true;
    auto handler = std::make_shared<ConsolidationJobHandler>(services.pool, client, OutboundRedactor(), governor,
                                                             true, SummaryStore::Clock{}, services.log);
    worker.emplace(queue, "consolidation",
                   std::map<std::string, std::shared_ptr<JobHandler>>{{std::string(consolidationJobType), handler}},
                   services.log);
    asked = true;
    log(readyLine(*client));
    lastNote.clear();
    return true;
  }

  void log(const std::string& line) const { services.log(line); }

  // A state note is logged only when it differs from the last one.
  void note(const std::string& message) {
    if (message == lastNote) return;
    log("consolidation: " + message);
    lastNote = message;
  }

  // The drain under a watchdog: nothing when the limit passed first.
  std::optional<int64_t> watchedDrain(int64_t limit, nanoseconds duration, const std::string& timeoutLine,
                                      std::stop_token stop) {
    return withWatchdog<int64_t>(
        duration, [&] { log(timeoutLine); }, [this, limit](std::stop_token) { return worker->drain(limit); },
        services.watchdogSleep, stop);
  }

  void applyCommands(const std::vector<ControlChannel::PendingCommand<ControlChannel::ConsolidationCommand>>& commands,
                     std::stop_token stop) {
    const auto calendar = services.calendar();
    const SummaryStore store(services.pool);
    for (const auto& [file, command] : commands) {
      const auto day = ConsolidationWindows::day(command.dayKey, *calendar);
      if (!day) {
        log("consolidation: reconsolidate bad day key '" + command.dayKey + "' \u2014 skipped");
      } else {
        // Queued first and cleared only then: a day whose job the queue refused keeps its
        // summary as it was, instead of losing it with nothing on the way to write it again.
        std::optional<JobQueue::EnqueueResult> queued;
        try {
          const ConsolidationPayload payload{SummaryPeriod::daily, day->key, day->start, day->end, day->tzOffset};
          queued = queue->enqueue(consolidationJobType, payload.encoded(), reconsolidationPriority,
                                  ConsolidationEnqueuer::jobMaxAttempts, std::nullopt);
        } catch (...) {
          log("consolidation: reconsolidate " + command.dayKey + " FAILED to queue: " +
              exceptionText(std::current_exception()));
        }
        if (queued && queued->kind == JobQueue::EnqueueResult::Kind::rejectedBackpressure) {
          log("consolidation: reconsolidate " + command.dayKey +
              " NOT queued \u2014 job queue full; the day keeps its summary");
        } else if (queued) {
          try {
            store.clearSynthesis(SummaryPeriod::daily, command.dayKey);
            log("consolidation: reconsolidate " + command.dayKey + " \u2014 cleared + re-queued");
          } catch (...) {
            // The job finds the day still written and leaves it alone.
            log("consolidation: reconsolidate " + command.dayKey + " queued but FAILED to clear: " +
                exceptionText(std::current_exception()));
          }
        }
      }
      removeQuietly(file);
    }
    try {
      const auto ran = watchedDrain(static_cast<int64_t>(commands.size()), reconsolidationDrainLimit,
                                    "consolidation: reconsolidate drain WATCHDOG tripped (>10min)", stop);
      log("consolidation: reconsolidated " + std::to_string(ran.value_or(0)) + " day(s)");
    } catch (...) {
      log("consolidation: reconsolidate drain FAILED: " + exceptionText(std::current_exception()));
    }
    lastNote.clear();
  }

  std::optional<nanoseconds> pass(std::stop_token stop) {
    if (!keyAtHand()) return services.cadence;
    const auto pending = ControlChannel::pendingConsolidationCommands(services.commandsFolder);
    for (const fs::path& file : pending.malformed) {
      log("consolidation: malformed reconsolidate command " + file.filename().string() + " \u2014 removed");
      removeQuietly(file);
    }
    if (!pending.commands.empty()) {
      applyCommands(pending.commands, stop);
      return nanoseconds(0);
    }
    if (!services.isDraining()) {
      const double idle = services.idleSeconds();
      if (!(idle >= consolidationIdleThresholdSeconds)) {
        note("idle-gate closed \u2014 waiting for >=60s idle");
        return services.cadence;
      }
    }
    if (governor->permit(WorkClass::maintenance).kind() == Verdict::Kind::postpone) {
      note("governor postponed \u2014 machine busy");
      return services.cadence;
    }
    int64_t queued = 0;
    int64_t written = 0;
    try {
      queued = enqueuer->sweep();
      written = watchedDrain(consolidationPassJobs, consolidationPassLimit,
                             "consolidation: pass WATCHDOG tripped (>5min) \u2014 abandoned, will retry", stop)
                    .value_or(0);
    } catch (...) {
      log("consolidation: pass FAILED: " + exceptionText(std::current_exception()));
      lastNote.clear();
      return services.cadence;
    }
    if (queued < 1 && written < 1) {
      note("up to date \u2014 no complete day needs a summary");
    } else {
      log("consolidation: " + std::to_string(queued) + " day(s) queued, " + std::to_string(written) +
          " summary/summaries written");
      lastNote.clear();
    }
    return services.cadence;
  }
};

}  // namespace

std::chrono::nanoseconds consolidationCadenceFrom(const std::optional<std::string>& seconds) {
  const std::optional<int64_t> value = seconds ? orlume::parseSignedDecimal(*seconds) : std::nullopt;
  if (!value || *value < 1 || *value > 86'400) return consolidationCadence;
  return std::chrono::seconds(*value);
}

LoopSpec makeConsolidationLoop(ConsolidationLoopServices services) {
  auto state = std::make_shared<ConsolidationLoopState>();
  state->services = std::move(services);
  LoopSpec spec;
  spec.name = "consolidation";
  spec.cadence = state->services.cadence;
  spec.setUp = [state](std::stop_token) {
    ConsolidationLoopServices& s = state->services;
    state->governor = loopGovernor(s.makeGovernor);
    if (!s.isDraining) s.isDraining = [] { return ControlChannel::isDraining(); };
    if (!s.idleSeconds) s.idleSeconds = [] { return 0.0; };
    if (!s.calendar) s.calendar = &ConsolidationWindows::currentCalendar;
    if (!s.watchdogSleep) s.watchdogSleep = [](nanoseconds d, std::stop_token stop) { ContinuousClock::sleepFor(d, stop); };
    state->queue = std::make_shared<JobQueue>(s.pool);
    state->enqueuer.emplace(s.pool, state->queue, s.now, s.calendar);
    // The loop runs without a key too: the key may be stored while the daemon runs.
    state->keyAtHand();
    return true;
  };
  spec.step = [state](std::stop_token stop) { return state->pass(stop); };
  return spec;
}

}  // namespace orlume::daemon
