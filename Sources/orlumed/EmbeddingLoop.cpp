#include "orlumed/EmbeddingLoop.hpp"

#include <optional>
#include <string>

#include "OrlumeCore/Jobs/JobQueue.hpp"
#include "OrlumeCore/Jobs/JobWorker.hpp"
#include "OrlumeCore/Search/EmbeddingEnqueuer.hpp"
#include "OrlumeCore/Search/EmbeddingJobHandler.hpp"
#include "OrlumeCore/Search/EmbeddingPayload.hpp"
#include "OrlumeCore/Search/EmbeddingStore.hpp"
#include "OrlumeCore/Search/WordNetEmbeddingEngine.hpp"
#include "orlumed/LoopFrame.hpp"

namespace orlume::daemon {

namespace {

constexpr int64_t kSweepLimitPerSource = 500;

struct EmbeddingLoopState {
  EmbeddingLoopServices services;
  std::shared_ptr<const EmbeddingEngine> engine;
  std::shared_ptr<JobQueue> queue;
  std::shared_ptr<ResourceGovernor> governor;
  std::optional<JobWorker> worker;
  std::optional<EmbeddingEnqueuer> enqueuer;
  std::optional<PassGate> gate;
  bool firstPass = true;
};

}  // namespace

LoopSpec makeEmbeddingLoop(EmbeddingLoopServices services) {
  auto state = std::make_shared<EmbeddingLoopState>();
  state->services = std::move(services);
  LoopSpec spec;
  spec.name = "embedding";
  spec.cadence = std::chrono::seconds(15);
  spec.setUp = [state](std::stop_token) {
    EmbeddingLoopServices& s = state->services;
    std::shared_ptr<const EmbeddingEngine> engine;
    bool rebuilt = false;
    const EmbeddingStore store(s.pool);
    try {
      engine = s.makeEngine ? s.makeEngine() : WordNetEmbeddingEngine::make("en");
      rebuilt = store.prepare(*engine);
    } catch (const std::exception& error) {
      s.log(std::string("embedding loop unavailable: ") + error.what());
      return false;
    }
    const JobQueue::Clock now = s.now ? s.now : JobQueue::defaultClock();
    state->engine = engine;
    state->queue = std::make_shared<JobQueue>(s.pool, JobQueue::Config::defaults(), now);
    state->gate.emplace(s.pool, now);
    state->governor = loopGovernor(s.makeGovernor);
    auto handler = std::make_shared<EmbeddingJobHandler>(engine, s.pool, state->governor);
    state->worker.emplace(state->queue, "embedding",
                          std::map<std::string, std::shared_ptr<JobHandler>>{{std::string(embeddingJobType), handler}},
                          s.log);
    state->enqueuer.emplace(store, state->queue, engine->name());
    s.log("embedding loop ready (model=" + engine->name() + ", dim=" + std::to_string(engine->dimensions()) +
          (rebuilt ? ", index rebuilt)" : ")"));
    return true;
  };
  spec.step = [state](std::stop_token stop) -> std::optional<std::chrono::nanoseconds> {
    BatchPassServices pass;
    pass.workClass = WorkClass::embedding;
    pass.sizing = embeddingBatchSizing;
    pass.permitBatch = [state] { return state->governor->permitBatch(WorkClass::embedding); };
    pass.isDraining = state->services.isDraining ? state->services.isDraining : [] { return false; };
    pass.work = [state](int64_t batch, std::stop_token) -> int64_t {
      // The lexicon's pages go back to the page cache after each pass: passes come seconds to
      // minutes apart, and held between them they only add up.
      const struct ReleaseAfterPass {
        const EmbeddingEngine& engine;
        ~ReleaseAfterPass() { engine.releaseIdleMemory(); }
      } release{*state->engine};
      return sweepThenDrain(
          [state] {
            // Rows whose jobs failed for good get one more round per start, not one per pass.
            const int64_t swept = state->enqueuer->sweep(kSweepLimitPerSource, state->firstPass);
            state->firstPass = false;
            return swept;
          },
          *state->worker, batch,
          [state](int64_t ran, int64_t swept) {
            state->services.log("embedded " + std::to_string(ran) + " row(s) (swept " + std::to_string(swept) + ")");
          });
    };
    pass.gate = &*state->gate;
    pass.nextDue = [state] { return state->queue->nextDueAt(state->worker->types()); };
    return runBatchPass(pass, stop);
  };
  return spec;
}

}  // namespace orlume::daemon
