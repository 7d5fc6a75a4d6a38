#include "orlumed/EnrichmentLoop.hpp"

#include <optional>
#include <string>

#include "OrlumeCore/Jobs/JobQueue.hpp"
#include "OrlumeCore/Jobs/JobWorker.hpp"
#include "OrlumeCore/Knowledge/EnrichmentEnqueuer.hpp"
#include "OrlumeCore/Knowledge/EnrichmentJobHandler.hpp"
#include "OrlumeCore/Knowledge/EnrichmentPayload.hpp"
#include "OrlumeCore/Knowledge/NLEnrichmentEngine.hpp"
#include "orlumed/LoopFrame.hpp"

namespace orlume::daemon {

namespace {

constexpr int64_t kSweepLimitPerSource = 500;
constexpr BatchSizing kSizing{8, 64};

struct EnrichmentLoopState {
  EnrichmentLoopServices services;
  std::shared_ptr<JobQueue> queue;
  std::shared_ptr<ResourceGovernor> governor;
  std::optional<JobWorker> worker;
  std::optional<EnrichmentEnqueuer> enqueuer;
  std::optional<PassGate> gate;
  bool firstPass = true;
};

std::string passLine(int64_t ran, int64_t swept, JobQueue& queue) {
  std::string line = "enriched " + std::to_string(ran) + " row(s) (swept " + std::to_string(swept) + ")";
  try {
    const int64_t parked = queue.stats().parked;
    if (parked >= 1) {
      line += " \u2014 \u26A0\uFE0F " + std::to_string(parked) + " parked job(s) awaiting attention";
    }
  } catch (...) {
    // Without statistics the line ends at its closing parenthesis.
  }
  return line;
}

}  // namespace

LoopSpec makeEnrichmentLoop(EnrichmentLoopServices services) {
  auto state = std::make_shared<EnrichmentLoopState>();
  state->services = std::move(services);
  LoopSpec spec;
  spec.name = "enrichment";
  spec.cadence = std::chrono::seconds(15);
  spec.setUp = [state](std::stop_token) {
    EnrichmentLoopServices& s = state->services;
    const JobQueue::Clock now = s.now ? s.now : JobQueue::defaultClock();
    state->queue = std::make_shared<JobQueue>(s.pool, JobQueue::Config::defaults(), now);
    state->gate.emplace(s.pool, now);
    state->governor = loopGovernor(s.makeGovernor);
    if (!s.engine) s.engine = std::make_shared<NLEnrichmentEngine>();
    const EntityStore store(s.pool);
    auto handler = std::make_shared<EnrichmentJobHandler>(s.engine, store, state->governor);
    state->worker.emplace(state->queue, "enrichment",
                          std::map<std::string, std::shared_ptr<JobHandler>>{{std::string(enrichmentJobType), handler}},
                          s.log);
    state->enqueuer.emplace(store, state->queue);
    s.log("enrichment loop ready (on-device NER; people/orgs/places/links)");
    return true;
  };
  spec.step = [state](std::stop_token stop) -> std::optional<std::chrono::nanoseconds> {
    BatchPassServices pass;
    pass.workClass = WorkClass::enrichment;
    pass.sizing = kSizing;
    pass.permitBatch = [state] { return state->governor->permitBatch(WorkClass::enrichment); };
    pass.isDraining = state->services.isDraining ? state->services.isDraining : [] { return false; };
    pass.work = [state](int64_t batch, std::stop_token) -> int64_t {
      return sweepThenDrain(
          [state] {
            // Rows whose jobs failed for good get one more round per start, not one per pass.
            const int64_t swept = state->enqueuer->sweep(kSweepLimitPerSource, state->firstPass);
            state->firstPass = false;
            return swept;
          },
          *state->worker, batch,
          [state](int64_t ran, int64_t swept) { state->services.log(passLine(ran, swept, *state->queue)); });
    };
    pass.gate = &*state->gate;
    pass.nextDue = [state] { return state->queue->nextDueAt(state->worker->types()); };
    return runBatchPass(pass, stop);
  };
  return spec;
}

}  // namespace orlume::daemon
