// The liveness contracts loop. Wakes every 60 s (continuous clock). Evaluates the producer
// contracts (transcription, diarization, enrichment, meeting synthesis) and any extra ones
// (the audio engine's cross-channel contract), publishes the violated set as the readiness
// file's capture health, and records each newly violated contract once as a
// "liveness_contract_violated" event and a log line. A failed event write is logged and
// skipped; a probe that cannot read keeps its previous status. Transcription that waits for
// the speech model is not a violation: the transcription loop already reports that cause.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "OrlumeCore/Observability/LivenessContract.hpp"
#include "OrlumeCore/Storage/CaptureClock.hpp"
#include "OrlumeCore/Storage/DatabasePool.hpp"
#include "orlumed/BackgroundLoop.hpp"
#include "orlumed/DaemonLog.hpp"
#include "orlumed/ReadinessPublisher.hpp"

namespace orlume::daemon {

struct LivenessContractsLoopServices {
  std::shared_ptr<DatabaseWriter> pool;
  std::shared_ptr<ReadinessPublisher> publisher;
  std::vector<LivenessContract> extraContracts;
  // Whether the speech model is in place. Until it is, transcription waits (and its loop says
  // so), which is no broken contract. Absent: always in place.
  std::function<bool()> speechModelPresent = nullptr;
  Log log;
  std::function<CaptureInstant()> now = [] { return CaptureClock::now(); };
};

LoopSpec makeLivenessContractsLoop(LivenessContractsLoopServices services);

}  // namespace orlume::daemon
