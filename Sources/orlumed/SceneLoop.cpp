#include "orlumed/SceneLoop.hpp"

#include <string>

#include "OrlumeCore/Jobs/JobQueue.hpp"
#include "OrlumeCore/Jobs/JobWorker.hpp"
#include "OrlumeCore/Knowledge/SceneClassificationEnqueuer.hpp"
#include "OrlumeCore/Knowledge/SceneClassificationJobHandler.hpp"
#include "OrlumeCore/Knowledge/SceneClassificationPayload.hpp"
#include "OrlumeCore/Knowledge/VisionSceneClassifier.hpp"
#include "OrlumeCore/Video/AVFrameExtractor.hpp"
#include "orlumed/LoopFrame.hpp"

namespace orlume::daemon {

namespace {

constexpr float kMinConfidence = 0.15f;
constexpr size_t kTopK = 3;

struct SceneLoopState {
  SceneLoopServices services;
  std::shared_ptr<ResourceGovernor> governor;
  std::unique_ptr<JobWorker> worker;
  std::optional<SceneClassificationEnqueuer> enqueuer;
  std::shared_ptr<JobQueue> queue;
  std::optional<PassGate> gate;
  bool firstPass = true;  // the loop's thread only

  explicit SceneLoopState(SceneLoopServices s) : services(std::move(s)) {}
};

}  // namespace

LoopSpec makeSceneLoop(SceneLoopServices services) {
  auto state = std::make_shared<SceneLoopState>(std::move(services));
  LoopSpec spec;
  spec.name = "scene";
  spec.cadence = std::chrono::seconds(15);
  spec.setUp = [state](std::stop_token) {
    auto& s = state->services;
    if (!s.mayReadMedia) {
      s.log("scene loop: disabled (media key unavailable \u2014 sealed frames cannot be read)");
      return false;
    }
    std::shared_ptr<FrameExtractor> extractor =
        s.makeExtractor ? s.makeExtractor()
                        : std::make_shared<AVFrameExtractor>(
                              s.baseDir, s.pool, s.vault ? std::make_shared<const MediaVault>(*s.vault) : nullptr);
    const JobQueue::Clock now = s.now ? s.now : JobQueue::defaultClock();
    auto queue = std::make_shared<JobQueue>(s.pool, JobQueue::Config::defaults(), now);
    state->queue = queue;
    state->gate.emplace(s.pool, now);
    state->governor = loopGovernor(s.makeGovernor);
    std::shared_ptr<SceneClassifier> classifier =
        s.makeClassifier ? s.makeClassifier() : std::make_shared<VisionSceneClassifier>(kMinConfidence, kTopK);
    auto handler = std::make_shared<SceneClassificationJobHandler>(std::move(extractor), std::move(classifier),
                                                                   SceneStore(s.pool), state->governor);
    state->worker = std::make_unique<JobWorker>(
        queue, "scene", std::map<std::string, std::shared_ptr<JobHandler>>{
                            {std::string(sceneClassificationJobType), std::move(handler)}});
    state->enqueuer.emplace(SceneStore(s.pool), queue);
    s.log("scene loop ready (on-device scene tags over retained frames)");
    return true;
  };
  spec.step = [state](std::stop_token stop) -> std::optional<std::chrono::nanoseconds> {
    auto& s = state->services;
    return runBatchPass(
        {.workClass = WorkClass::sceneClassification,
         .sizing = sceneBatchSizing,
         .permitBatch = [state] { return state->governor->permitBatch(WorkClass::sceneClassification); },
         .isDraining = s.isDraining ? s.isDraining : [] { return false; },
         .work =
             [state](int64_t batch, std::stop_token) {
               return sweepThenDrain(
                   [state] {
                     // Moments whose jobs failed for good get one more round per start, not one per pass.
                     const int64_t swept = state->enqueuer->sweep(sceneSweepLimit, state->firstPass);
                     state->firstPass = false;
                     return swept;
                   },
                   *state->worker, batch, [state](int64_t ran, int64_t swept) {
                     state->services.log("scene-classified " + std::to_string(ran) + " frame(s) (swept " +
                                         std::to_string(swept) + ")");
                   });
             },
         .gate = &*state->gate,
         .nextDue = [state] { return state->queue->nextDueAt(state->worker->types()); }},
        stop);
  };
  return spec;
}

}  // namespace orlume::daemon
