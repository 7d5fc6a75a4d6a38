#include "orlumed/TranscriptionLoop.hpp"

#include <algorithm>
#include <map>
#include <string>

#include "OrlumeCore/Jobs/JobQueue.hpp"
#include "OrlumeCore/Jobs/JobWorker.hpp"
#include "OrlumeCore/Speech/AuralisTranscriptionEngine.hpp"
#include "OrlumeCore/Speech/DiarizationJobHandler.hpp"
#include "OrlumeCore/Speech/MfccVoiceprintDiarizationEngine.hpp"
#include "OrlumeCore/Speech/EnergyVAD.hpp"
#include "OrlumeCore/Speech/ModelPrefetch.hpp"
#include "OrlumeCore/Speech/TranscriptionJobHandler.hpp"
#include "orlumed/LoopFrame.hpp"

namespace orlume::daemon {

namespace {

constexpr float kVoiceThresholdDb = -50.0f;
constexpr int64_t kSweepFloor = 32;
constexpr int64_t kSweepPerBatch = 4;

struct TranscriptionLoopState {
  TranscriptionLoopServices services;
  // Built at set-up, then used by the loop's thread only.
  std::shared_ptr<JobWorker> worker;
  std::shared_ptr<JobQueue> diarizationQueue;
  std::shared_ptr<JobWorker> diarizationWorker;
  bool firstSweep = true;  // parked diarization jobs get one more round per start
};

// How many jobs a drain ran; none when it failed.
int64_t drainQuietly(JobWorker& worker, int64_t batch) {
  try {
    return worker.drain(batch);
  } catch (...) {
    return 0;
  }
}

}  // namespace

LoopSpec makeTranscriptionLoop(TranscriptionLoopServices services) {
  auto state = std::make_shared<TranscriptionLoopState>();
  state->services = std::move(services);
  LoopSpec spec;
  spec.name = "transcription";
  spec.cadence = std::chrono::seconds(15);
  spec.setUp = [state](std::stop_token) {
    const auto& s = state->services;
    auto queue = std::make_shared<JobQueue>(s.pool);
    auto diarizationQueue = std::make_shared<JobQueue>(s.pool);
    auto handler = std::make_shared<TranscriptionJobHandler>(
        s.engine, std::make_shared<EnergyVAD>(kVoiceThresholdDb), s.pool, s.governor, s.databaseFolder,
        diarizationQueue, s.vault);
    state->worker = std::make_shared<JobWorker>(
        queue, "transcription", std::map<std::string, std::shared_ptr<JobHandler>>{{std::string(transcriptionJobType), handler}});
    auto diarizer = std::make_shared<DiarizationJobHandler>(s.diarizationEngine, s.pool, s.governor, s.databaseFolder,
                                                            std::string(ownerSpeakerLabel),
                                                            speakerRecognitionThreshold(), s.vault);
    state->diarizationQueue = diarizationQueue;
    state->diarizationWorker = std::make_shared<JobWorker>(
        diarizationQueue, "diarization",
        std::map<std::string, std::shared_ptr<JobHandler>>{{std::string(diarizationJobType), diarizer}});
    s.log("transcription loop ready (adaptive, model=" + s.modelId + ", cache=" + s.modelDir.string() + ")");
    return true;
  };
  spec.step = [state](std::stop_token stop) -> std::optional<std::chrono::nanoseconds> {
    const auto& s = state->services;
    BatchPassServices pass;
    pass.workClass = WorkClass::transcription;
    pass.sizing = BatchSizing{.throttleBatch = 2, .drainBatch = 16};
    pass.permitBatch = [&s] { return s.governor->permitBatch(WorkClass::transcription); };
    pass.isDraining = s.isDraining;
    pass.work = [state, &s](int64_t batch, std::stop_token) -> int64_t {
      const int64_t transcribed = drainQuietly(*state->worker, batch);
      if (transcribed >= 1) s.log("transcribed " + std::to_string(transcribed) + " segment(s)");
      // Catches every segment whose diarization job went missing or parked.
      std::vector<int64_t> undiarized;
      try {
        undiarized = DiarizationJobHandler::undiarizedSegmentIds(*s.pool, std::max(kSweepPerBatch * batch, kSweepFloor));
      } catch (...) {
      }
      for (const int64_t id : undiarized) {
        try {
          sweepDiarizationJob(*state->diarizationQueue, id, state->firstSweep);
        } catch (...) {
        }
      }
      state->firstSweep = false;
      const int64_t diarized = drainQuietly(*state->diarizationWorker, batch);
      if (diarized >= 1) s.log("diarized " + std::to_string(diarized) + " segment(s)");
      return transcribed + diarized;
    };
    return runBatchPass(pass, stop);
  };
  return spec;
}

float speakerRecognitionThreshold() { return MfccVoiceprintDiarizationEngine::recognitionThreshold; }

std::shared_ptr<DiarizationEngine> makeDiarizationEngine() {
  return std::make_shared<MfccVoiceprintDiarizationEngine>();
}

std::shared_ptr<TranscriptionEngine> makeSpeechEngine(const SpeechModel& model, const std::filesystem::path& modelDir,
                                                      std::shared_ptr<ResourceGovernor> governor) {
  auto fetcher = std::make_shared<ModelPrefetch>(model, ModelPrefetch::systemServices());
  return std::make_shared<AuralisTranscriptionEngine>(
      model, modelDir,
      [fetcher](const SpeechModel&, const std::filesystem::path& folder) { fetcher->fetchSpeechModel(folder); },
      [governor] { return governedTranscriptionThreads(*governor); });
}

}  // namespace orlume::daemon
