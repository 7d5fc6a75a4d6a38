// The handler of "transcription" jobs: turns one recorded audio segment into transcript rows.
// It re-checks that the segment still needs work, asks the governor, opens the segment's file
// (a private decrypted copy when media are sealed), records a segment without voice as silent,
// transcribes the rest, stores one row per non-blank utterance with the segment's transcribed
// flag in one transaction and hands the segment on to diarization. Holds only shared services
// and no state of its own, so one handler may serve several workers.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "OrlumeCore/Crypto/MediaVault.hpp"
#include "OrlumeCore/Governance/ResourceGovernor.hpp"
#include "OrlumeCore/Jobs/JobHandler.hpp"
#include "OrlumeCore/Jobs/JobQueue.hpp"
#include "OrlumeCore/Speech/TranscriptionEngine.hpp"
#include "OrlumeCore/Speech/VoiceActivityDetector.hpp"
#include "OrlumeCore/Storage/CaptureClock.hpp"
#include "OrlumeCore/Storage/DatabasePool.hpp"

namespace orlume {

inline constexpr std::string_view transcriptionJobType = "transcription";
// The follow-up job of a segment that yielded rows, keyed "diarize-<segment id>".
inline constexpr std::string_view diarizationJobType = "diarization";

// Enqueues the diarization job of a segment: payload the id in decimal, priority 0, at most 5
// attempts, key "diarize-<id>" (so a pending one is not doubled and a finished or parked one
// is offered again). Throws the queue's errors.
void enqueueDiarizationJob(JobQueue& queue, int64_t segmentId);
// The same job as a sweep asks for it: a parked one stays parked unless `reviveParked`.
JobQueue::SweepOutcome sweepDiarizationJob(JobQueue& queue, int64_t segmentId, bool reviveParked);

class TranscriptionJobHandler final : public JobHandler {
 public:
  // what() is the bare case name, which the queue stores as the job's last error.
  // governorPostponed is a postponement (the attempt is given back); badPayload spends it.
  class TranscriptionError : public std::runtime_error, public PostponableJobError {
   public:
    enum class Code { badPayload, governorPostponed };
    explicit TranscriptionError(Code code);
    Code code() const noexcept { return code_; }
    bool isPostponement() const override { return code_ == Code::governorPostponed; }
    bool operator==(const TranscriptionError& other) const noexcept { return code_ == other.code_; }

   private:
    Code code_;
  };

  using Clock = std::function<CaptureInstant()>;

  // `baseDirectory` is the database's folder, against which a segment's file_path resolves.
  // `diarizationQueue` may be null (no hand-off); `vault` is given when media are sealed.
  // `now` stamps the silent-segment event. The other services must not be null.
  TranscriptionJobHandler(std::shared_ptr<TranscriptionEngine> engine, std::shared_ptr<VoiceActivityDetector> vad,
                          std::shared_ptr<DatabaseWriter> dbPool, std::shared_ptr<ResourceGovernor> governor,
                          std::filesystem::path baseDirectory, std::shared_ptr<JobQueue> diarizationQueue,
                          std::shared_ptr<const MediaVault> vault, Clock now = [] { return CaptureClock::now(); });

  // Runs one job whose payload is the segment id in decimal. Returns (done) when the segment is
  // gone, deleted or already transcribed, after recording it as silent (no file path, or a file
  // without voice) and after storing its rows. Throws TranscriptionError for a bad payload or a
  // postpone verdict; AudioReadError when the segment's file is missing, sealed with no vault,
  // unreadable or undecodable (never recorded as silent: the retry may find it readable); the
  // vault's, the engine's and the database's errors unchanged. Nothing is written when it
  // throws, and a decrypted copy never outlives the call.
  void handle(const Job& job) override;

 private:
  void recordSilent(int64_t segmentId);

  const std::shared_ptr<TranscriptionEngine> engine_;
  const std::shared_ptr<VoiceActivityDetector> vad_;
  const std::shared_ptr<DatabaseWriter> dbPool_;
  const std::shared_ptr<ResourceGovernor> governor_;
  const std::filesystem::path baseDirectory_;
  const std::shared_ptr<JobQueue> diarizationQueue_;
  const std::shared_ptr<const MediaVault> vault_;
  const Clock now_;
};

}  // namespace orlume
