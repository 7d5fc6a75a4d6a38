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
  std::shared_ptr<JobQueue> queue;
  std::shared_ptr<JobWorker> worker;
  std::shared_ptr<JobQueue> diarizationQueue;
  std::shared_ptr<JobWorker> diarizationWorker;
  bool waitingForModel = false;  // the wait was announced and the model has not arrived since
  bool reviveParked = true;      // the next pass with the model revives parked jobs
  bool firstSweep = true;  // parked diarization jobs get one more round per start
  std::optional<PassGate> gate;
  bool modelWasPresent = true;  // as the last pass found it
};

// How many jobs a drain ran and how many of them succeeded; none when it failed.
JobWorker::DrainTally drainQuietly(JobWorker& worker, int64_t batch) {
  try {
    return worker.drainTallied(batch);
  } catch (...) {
    return {};
  }
}

// "transcribed 3 segment(s)" for the successes, and a line of its own for the failures.
void logTally(const Log& log, std::string_view verb, std::string_view work, const JobWorker::DrainTally& tally) {
  if (tally.completed >= 1) log(std::string(verb) + " " + std::to_string(tally.completed) + " segment(s)");
  const int64_t failed = tally.processed - tally.completed;
  if (failed >= 1) {
    log(std::string(work) + " failed for " + std::to_string(failed) + " segment(s) (retried later; parked after " +
        "the last attempt)");
  }
}

// Says once, until the model arrives, that transcription waits for it.
void announceWaitForModel(TranscriptionLoopState& state) {
  const auto& s = state.services;
  if (!state.waitingForModel) {
    s.log("transcription waits for the speech model " + s.modelId + " (not yet in " + s.modelDir.string() +
          ") \u2014 segments stay queued until it arrives");
    state.waitingForModel = true;
  }
  state.reviveParked = true;
}

// Enqueues the transcription job of every segment that lacks one; errors are swallowed (the
// next pass sweeps again).
void sweepUntranscribed(TranscriptionLoopState& state, int64_t limit) {
  const auto& s = state.services;
  const bool revive = state.reviveParked;
  try {
    const std::vector<int64_t> ids =
        segmentsAwaitingTranscription(*s.pool, revive, revive ? std::nullopt : std::optional<int64_t>(limit));
    std::vector<JobQueue::SweptJob> jobs;
    jobs.reserve(ids.size());
    for (const int64_t id : ids) {
      jobs.push_back({.type = std::string(transcriptionJobType),
                      .payload = std::to_string(id),
                      .priority = 0,
                      .maxAttempts = 5,
                      .idempotencyKey = "transcribe-" + std::to_string(id)});
    }
    if (!jobs.empty()) state.queue->enqueueFromSweep(jobs, revive);
    state.reviveParked = false;
  } catch (...) {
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
    const JobQueue::Clock now = s.now ? s.now : JobQueue::defaultClock();
    auto queue = std::make_shared<JobQueue>(s.pool, JobQueue::Config::defaults(), now);
    auto diarizationQueue = std::make_shared<JobQueue>(s.pool, JobQueue::Config::defaults(), now);
    state->gate.emplace(s.pool, now);
    auto handler = std::make_shared<TranscriptionJobHandler>(
        s.engine, std::make_shared<EnergyVAD>(kVoiceThresholdDb), s.pool, s.governor, s.databaseFolder,
        diarizationQueue, s.vault);
    state->queue = queue;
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
    // Said at once, not only when the governor first lets a pass work.
    if (s.modelPresent && !s.modelPresent()) announceWaitForModel(*state);
    return true;
  };
  spec.step = [state](std::stop_token stop) -> std::optional<std::chrono::nanoseconds> {
    const auto& s = state->services;
    // The model's arrival brings work without a write.
    const bool modelPresent = !s.modelPresent || s.modelPresent();
    if (modelPresent != state->modelWasPresent) state->gate->forget();
    state->modelWasPresent = modelPresent;
    BatchPassServices pass;
    pass.workClass = WorkClass::transcription;
    pass.sizing = BatchSizing{.throttleBatch = 2, .drainBatch = 16};
    pass.permitBatch = [&s] { return s.governor->permitBatch(WorkClass::transcription); };
    pass.isDraining = s.isDraining;
    pass.work = [state, &s](int64_t batch, std::stop_token) -> int64_t {
      const int64_t sweepLimit = std::max(kSweepPerBatch * batch, kSweepFloor);
      JobWorker::DrainTally transcription;
      if (s.modelPresent && !s.modelPresent()) {
        // Every job would fail for want of the model and park within seconds: leave them queued.
        announceWaitForModel(*state);
      } else {
        if (state->waitingForModel) {
          s.log("speech model " + s.modelId + " in place \u2014 transcribing the segments that waited for it");
          state->waitingForModel = false;
        }
        sweepUntranscribed(*state, sweepLimit);
        transcription = drainQuietly(*state->worker, batch);
        logTally(s.log, "transcribed", "transcription", transcription);
      }
      const int64_t transcribed = transcription.processed;
      // Catches every segment whose diarization job went missing or parked.
      std::vector<int64_t> undiarized;
      try {
        undiarized = DiarizationJobHandler::undiarizedSegmentIds(*s.pool, sweepLimit);
      } catch (...) {
      }
      for (const int64_t id : undiarized) {
        try {
          sweepDiarizationJob(*state->diarizationQueue, id, state->firstSweep);
        } catch (...) {
        }
      }
      state->firstSweep = false;
      const JobWorker::DrainTally diarization = drainQuietly(*state->diarizationWorker, batch);
      logTally(s.log, "diarized", "diarization", diarization);
      return transcribed + diarization.processed;
    };
    pass.gate = &*state->gate;
    pass.nextDue = [state] {
      std::vector<std::string> types = state->worker->types();
      for (std::string& type : state->diarizationWorker->types()) types.push_back(std::move(type));
      return state->queue->nextDueAt(types);
    };
    return runBatchPass(pass, stop);
  };
  return spec;
}

float speakerRecognitionThreshold() { return MfccVoiceprintDiarizationEngine::recognitionThreshold; }

std::shared_ptr<DiarizationEngine> makeDiarizationEngine() {
  return std::make_shared<MfccVoiceprintDiarizationEngine>();
}

std::vector<int64_t> segmentsAwaitingTranscription(DatabaseReader& db, bool includeParked,
                                                   std::optional<int64_t> limit) {
  const std::string sql = std::string(
      "SELECT s.id FROM audio_segment s\n"
      " WHERE s.transcribed = 0 AND s.deleted_at IS NULL AND s.file_path IS NOT NULL\n"
      "   AND NOT EXISTS (SELECT 1 FROM job j WHERE j.idempotency_key = 'transcribe-' || s.id\n"
      "                   AND j.state IN ('pending', 'running'") + (includeParked ? "" : ", 'parked'") +
      "))\n ORDER BY s.id LIMIT ?";
  return db.read([&](DatabaseConnection& c) {
    std::vector<int64_t> ids;
    c.forEach(sql, [&](Statement& row) { ids.push_back(row.get<int64_t>(0)); }, limit.value_or(-1));
    return ids;
  });
}

std::shared_ptr<TranscriptionEngine> makeLoopSpeechEngine(const SpeechModel& model, const std::filesystem::path& modelDir,
                                                          std::shared_ptr<ResourceGovernor> governor) {
  return std::make_shared<AuralisTranscriptionEngine>(
      model, modelDir, AuralisTranscriptionEngine::ModelFetch{},
      [governor] { return governedTranscriptionThreads(*governor); });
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
