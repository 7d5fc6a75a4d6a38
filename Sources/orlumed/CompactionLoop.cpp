#include "orlumed/CompactionLoop.hpp"

#include <string>

#include "OrlumeCore/Common/ByteSizeText.hpp"
#include "orlumed/LoopFrame.hpp"

namespace orlume::daemon {

namespace {

constexpr int64_t kBatchLimit = 2;
constexpr int64_t kValveAgeNanos = 900'000'000'000;  // 15 minutes
constexpr double kIdleSeconds = 60;

// A compacted result is often far below a megabyte: whole megabytes would read "127→0".
std::string sizes(const AudioCompaction::BatchResult& result) {
  return byteSizeText(result.oldBytes) + " \u2192 " + byteSizeText(result.newBytes);
}

// Records a batch's view in its gate; until the batch reports its candidates read, the gate
// lets the next batch run.
std::function<void(std::optional<int64_t>)> gateRecorder(PassGate& gate) {
  gate.forget();
  return [&gate](std::optional<int64_t> nextDueAt) { gate.passed(nextDueAt); };
}

}  // namespace

LoopSpec makeCompactionLoop(CompactionLoopServices services) {
  auto s = std::make_shared<CompactionLoopServices>(std::move(services));
  // The valve's batch and the idle batch each remember what they last saw.
  const PassGate::Clock now = s->now ? s->now : PassGate::defaultClock();
  auto valveGate = std::make_shared<PassGate>(s->pool, now);
  auto idleGate = std::make_shared<PassGate>(s->pool, now);
  if (!s->runBatch) {
    // The services own this function: a plain pointer back to them keeps them from owning themselves.
    CompactionLoopServices* own = s.get();
    s->runBatch = [own](const AudioCompaction::BatchOptions& options) {
      return AudioCompaction::compactAudioBatch(own->pool, own->baseDir, own->vault ? &*own->vault : nullptr,
                                                options);
    };
  }
  LoopSpec spec;
  spec.name = "compaction";
  spec.cadence = std::chrono::seconds(20);
  spec.setUp = [s](std::stop_token) {
    if (s->environment && s->environment(compactionDisableVariable)) {
      s->log("audio compaction: disabled (ORLUME_AUDIO_COMPACT_DISABLE)");
      return false;
    }
    if (!s->mayWriteMedia) {
      s->log("audio compaction: disabled (media key unavailable \u2014 no unsealed audio is written)");
      return false;
    }
    s->log("audio compaction loop ready (untranscribed-PCM valve @15m runs every cycle; transcribed\u2192AAC at idle)");
    return true;
  };
  spec.step = [s, now, valveGate, idleGate](std::stop_token stop) -> std::optional<std::chrono::nanoseconds> {
    if (valveGate->mustRun()) {
      AudioCompaction::BatchOptions valve;
      valve.limit = kBatchLimit;
      valve.mode = AudioBacklog::Mode::untranscribedAged;
      valve.pcmMaxAgeNanos = kValveAgeNanos;
      valve.log = s->log;
      valve.now = now;
      valve.candidatesRead = gateRecorder(*valveGate);
      const AudioCompaction::BatchResult aged = s->runBatch(valve);
      if (aged.count > 0) {
        s->log("valve: pre-compacted " + std::to_string(aged.count) + " untranscribed PCM segment(s): " +
               sizes(aged));
      }
    }
    if (stop.stop_requested() || !idleGateOpen(s->isDraining, s->idleSeconds, kIdleSeconds)) return std::nullopt;
    if (!idleGate->mustRun()) return std::nullopt;
    AudioCompaction::BatchOptions idle;
    idle.limit = kBatchLimit;
    idle.mode = AudioBacklog::Mode::transcribed;
    idle.pcmMaxAgeNanos = 0;
    idle.log = s->log;
    idle.now = now;
    idle.candidatesRead = gateRecorder(*idleGate);
    const AudioCompaction::BatchResult transcribed = s->runBatch(idle);
    if (transcribed.count > 0) {
      s->log("compacted " + std::to_string(transcribed.count) + " transcribed segment(s): " + sizes(transcribed) +
             " during idle");
    }
    return std::nullopt;
  };
  return spec;
}

}  // namespace orlume::daemon
