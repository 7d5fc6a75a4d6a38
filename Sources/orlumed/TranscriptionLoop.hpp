// The transcription and diarization loop. Each pass asks the governor for a transcription
// batch (postpone: no work, 15 s), then runs up to that many "transcription" jobs (2 under
// throttle, 16 while draining, 2 + 14 x headroom otherwise) with the speech engine, an energy
// voice gate at -50 dBFS and the media vault when media are sealed; a segment with rows hands
// its "diarization" job to the diarization queue. Then it sweeps up to max(4 x batch, 32)
// transcribed, undiarized segments and enqueues their diarization jobs again (which revives a
// parked one), and runs up to a batch of "diarization" jobs. Sleeps 2 s after a pass that ran
// jobs, else 15 s. The transcription jobs come from the audio engine and the boot's reconciler,
// never from here. A failing drain, sweep or enqueue counts as no job run; job failures are
// the queue's (retry, parking).
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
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
  std::shared_ptr<DiarizationEngine> diarizationEngine{};
  std::shared_ptr<ResourceGovernor> governor{};  // also the handler's
  std::shared_ptr<const MediaVault> vault{};     // present when media are sealed
  std::function<bool()> isDraining{};
  Log log{};
};

// The label of the owner's own lines, and the voiceprint similarity at which a stored remote
// voice is recognised again (the one that goes with the diarization engine's voiceprints).
inline constexpr std::string_view ownerSpeakerLabel = "me";
float speakerRecognitionThreshold();

LoopSpec makeTranscriptionLoop(TranscriptionLoopServices services);

// The diarizer of the daemon and its commands: our own voiceprint engine, which needs no files.
std::shared_ptr<DiarizationEngine> makeDiarizationEngine();

// The recogniser of the daemon and its commands: whisper.cpp with `model` from `modelDir`,
// fetched there on first use when missing, on as many threads as `governor`'s last verdict on
// transcription work allows.
std::shared_ptr<TranscriptionEngine> makeSpeechEngine(const SpeechModel& model, const std::filesystem::path& modelDir,
                                                      std::shared_ptr<ResourceGovernor> governor);

}  // namespace orlume::daemon
