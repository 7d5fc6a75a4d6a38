// The transcription and diarization loop. Each pass asks the governor for a transcription
// batch (postpone: no work, 15 s). While the speech model is not in place, no "transcription"
// job is claimed, so none spends an attempt (the loop says once that it waits); the prefetch
// owns the download. With the model in place it first sweeps the live, untranscribed segments
// that have no queued job and enqueues theirs (the first such pass of the process, and the
// first after the model arrived, also revives the parked ones: their failures may all have
// been the missing model), then runs up to a batch of "transcription" jobs (2 under throttle,
// 16 while draining, 2 + 14 x headroom otherwise), oldest first, with the speech engine, an
// energy voice gate at -50 dBFS and the media vault when media are sealed; a segment with rows
// hands its "diarization" job to the diarization queue. Then it sweeps up to
// max(4 x batch, 32) transcribed, undiarized segments and enqueues their diarization jobs
// again (which revives a parked one), and runs up to a batch of "diarization" jobs. Its lines
// count the jobs that succeeded; failed ones are counted on a line of their own. Sleeps 2 s
// after a pass that ran jobs, else 15 s. A failing drain, sweep or enqueue counts as no job
// run; job failures are the queue's (retry, parking).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <vector>
#include <string>

#include "OrlumeCore/Crypto/MediaVault.hpp"
#include "OrlumeCore/Governance/ResourceGovernor.hpp"
#include "OrlumeCore/Speech/DiarizationEngine.hpp"
#include "OrlumeCore/Speech/SpeechModel.hpp"
#include "OrlumeCore/Speech/TranscriptionEngine.hpp"
#include "OrlumeCore/Storage/DatabasePool.hpp"
#include "orlumed/BackgroundLoop.hpp"
#include "orlumed/DaemonLog.hpp"

namespace orlume::daemon {

struct TranscriptionLoopServices {
  std::shared_ptr<DatabaseWriter> pool{};
  std::filesystem::path databaseFolder{};  // segment files resolve against it
  std::filesystem::path modelDir{};        // named in the ready line
  std::string modelId{};                   // named in the ready line
  std::shared_ptr<TranscriptionEngine> engine{};
  // Whether the speech model's file is in place; absent: always.
  std::function<bool()> modelPresent{};
  std::shared_ptr<DiarizationEngine> diarizationEngine{};
  std::shared_ptr<ResourceGovernor> governor{};  // also the handler's
  std::shared_ptr<const MediaVault> vault{};     // present when media are sealed
  std::function<bool()> isDraining{};
  Log log{};
  // Wall-clock nanoseconds for the loop's job times and its pass gate. Default: the capture clock.
  std::function<int64_t()> now{};
};

// The label of the owner's own lines, and the voiceprint similarity at which a stored remote
// voice is recognised again (the one that goes with the diarization engine's voiceprints).
inline constexpr std::string_view ownerSpeakerLabel = "me";
float speakerRecognitionThreshold();

LoopSpec makeTranscriptionLoop(TranscriptionLoopServices services);

// The diarizer of the daemon and its commands: our own voiceprint engine, which needs no files.
std::shared_ptr<DiarizationEngine> makeDiarizationEngine();

// The recogniser of the daemon's commands: whisper.cpp with `model` from `modelDir`, fetched
// there on first use when missing, on as many threads as `governor`'s last verdict on
// transcription work allows.
std::shared_ptr<TranscriptionEngine> makeSpeechEngine(const SpeechModel& model, const std::filesystem::path& modelDir,
                                                      std::shared_ptr<ResourceGovernor> governor);
// The same recogniser for the transcription loop, which never downloads: a missing model is an
// error of the job (the loop does not run jobs then; the prefetch fetches the model).
std::shared_ptr<TranscriptionEngine> makeLoopSpeechEngine(const SpeechModel& model,
                                                          const std::filesystem::path& modelDir,
                                                          std::shared_ptr<ResourceGovernor> governor);

// The live, untranscribed segments with a file and no pending or running transcription job
// (nor a parked one, unless `includeParked`), oldest first, at most `limit` (all when absent).
// Throws DatabaseError.
std::vector<int64_t> segmentsAwaitingTranscription(DatabaseReader& db, bool includeParked,
                                                   std::optional<int64_t> limit);

}  // namespace orlume::daemon
