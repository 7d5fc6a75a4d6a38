#include "OrlumeCore/Speech/TranscriptionJobHandler.hpp"

#include <set>
#include <system_error>
#include <vector>

#include "OrlumeCore/Audio/AudioReadError.hpp"
#include "OrlumeCore/Audio/AudioSegment.hpp"
#include "OrlumeCore/Audio/Linux/AudioFileReader.hpp"
#include "OrlumeCore/Common/ScopeExit.hpp"
#include "OrlumeCore/Common/UnicodeScalars.hpp"
#include "OrlumeCore/Jobs/JobPayload.hpp"
#include "OrlumeCore/Speech/Transcript.hpp"
#include "OrlumeCore/Storage/CaptureStateEvent.hpp"

namespace orlume {

namespace fs = std::filesystem;

namespace {

constexpr int64_t handOffPriority = 0;
constexpr int64_t handOffMaxAttempts = 5;

std::string_view codeName(TranscriptionJobHandler::TranscriptionError::Code code) {
  switch (code) {
    case TranscriptionJobHandler::TranscriptionError::Code::badPayload: return "badPayload";
    case TranscriptionJobHandler::TranscriptionError::Code::governorPostponed: return "governorPostponed";
  }
  return "badPayload";
}

bool existsQuietly(const fs::path& path) {
  std::error_code ignored;
  return fs::exists(path, ignored);
}

// A segment file that cannot be had is a failure of the job, never silence: silence is what
// decoded audio says, and a file that is missing or unreadable now may be readable on a retry
// (a sealing still in flight, a vault opened later). A file that decodes to no frames at all
// is audio without sound and is left to the voice-activity detector.
void requireDecodableAudio(const fs::path& plaintext, const fs::path& stored, bool sealedWithoutVault) {
  if (sealedWithoutVault) throw AudioReadError(AudioReadError::Code::sealedWithoutVault, stored);
  if (!existsQuietly(plaintext)) throw AudioReadError(AudioReadError::Code::fileMissing, stored);
  AudioFileReader reader(plaintext);
  std::vector<std::vector<float>> planes;
  reader.read(planes, 1);
}

}  // namespace

TranscriptionJobHandler::TranscriptionError::TranscriptionError(Code code)
    : std::runtime_error(std::string(codeName(code))), code_(code) {}

TranscriptionJobHandler::TranscriptionJobHandler(std::shared_ptr<TranscriptionEngine> engine,
                                                 std::shared_ptr<VoiceActivityDetector> vad,
                                                 std::shared_ptr<DatabaseWriter> dbPool,
                                                 std::shared_ptr<ResourceGovernor> governor,
                                                 fs::path baseDirectory, std::shared_ptr<JobQueue> diarizationQueue,
                                                 std::shared_ptr<const MediaVault> vault, Clock now)
    : engine_(std::move(engine)),
      vad_(std::move(vad)),
      dbPool_(std::move(dbPool)),
      governor_(std::move(governor)),
      baseDirectory_(std::move(baseDirectory)),
      diarizationQueue_(std::move(diarizationQueue)),
      vault_(std::move(vault)),
      now_(std::move(now)) {
  if (!engine_ || !vad_ || !dbPool_ || !governor_ || !now_) {
    throw std::invalid_argument(
        "TranscriptionJobHandler needs an engine, a voice-activity detector, a database pool, a governor and a clock");
  }
}

void TranscriptionJobHandler::handle(const Job& job) {
  const auto segmentId = parseRowIdPayload(job.payload);
  if (!segmentId) throw TranscriptionError(TranscriptionError::Code::badPayload);

  if (governor_->permit(WorkClass::transcription).kind() == Verdict::Kind::postpone) {
    throw TranscriptionError(TranscriptionError::Code::governorPostponed);
  }

  const std::optional<AudioSegment> segment =
      dbPool_->read([&](DatabaseConnection& c) { return AudioSegment::fetchOne(c, *segmentId); });
  if (!segment || segment->deletedAt || segment->transcribed) return;
  if (!segment->filePath) {
    recordSilent(*segmentId);
    return;
  }

  const fs::path stored = baseDirectory_ / *segment->filePath;
  ScopeExit cleanup;
  fs::path plaintext = stored;
  bool sealedWithoutVault = false;
  if (vault_) {
    MediaVault::Readable readable = vault_->openReadable(stored);
    plaintext = std::move(readable.url);
    cleanup.action = std::move(readable.cleanup);
  } else {
    sealedWithoutVault = stored.extension() == MediaVault::encryptedSuffix ||
                         (!existsQuietly(stored) && existsQuietly(fs::path(stored) += MediaVault::encryptedSuffix));
  }
  requireDecodableAudio(plaintext, stored, sealedWithoutVault);

  if (!vad_->hasVoice(plaintext)) {
    recordSilent(*segmentId);
    return;
  }

  const std::vector<TranscriptUtterance> utterances = engine_->transcribe(plaintext);
  std::vector<Transcript> rows;
  const std::string engineName = engine_->name();
  for (const auto& utterance : utterances) {
    if (!UnicodeScalars::trimmed(utterance.text).empty()) rows.emplace_back(utterance, *segment, engineName);
  }

  dbPool_->write([&](DatabaseConnection& c) {
    std::set<int64_t> taken;
    for (Transcript& row : rows) {
      // Two utterances that begin in the same millisecond (or lines of two segments that meet
      // in the same nanosecond) would share an id and fail the segment on every retry, losing
      // its speech: the later one moves on to the next free nanosecond instead.
      while (taken.contains(row.id) ||
             c.scalar<int64_t>("SELECT 1 FROM transcript WHERE id = ?", row.id).has_value()) {
        ++row.id;
        ++row.capturedWallclock;
        ++row.capturedMonotonic;
      }
      taken.insert(row.id);
      row.insert(c);
    }
    c.execute("UPDATE audio_segment SET transcribed = 1 WHERE id = ?", *segmentId);
  });

  if (!rows.empty() && diarizationQueue_) {
    try {
      enqueueDiarizationJob(*diarizationQueue_, *segmentId);
    } catch (...) {
      // The transcript is stored; the diarization loop's sweep picks the segment up again.
    }
  }
}

void enqueueDiarizationJob(JobQueue& queue, int64_t segmentId) {
  const std::string id = std::to_string(segmentId);
  queue.enqueue(diarizationJobType, id, handOffPriority, handOffMaxAttempts, "diarize-" + id);
}

JobQueue::SweepOutcome sweepDiarizationJob(JobQueue& queue, int64_t segmentId, bool reviveParked) {
  const std::string id = std::to_string(segmentId);
  return queue.enqueueFromSweep(diarizationJobType, id, handOffPriority, handOffMaxAttempts, "diarize-" + id,
                                reviveParked);
}

void TranscriptionJobHandler::recordSilent(int64_t segmentId) {
  const CaptureStateEvent event(now_(), CaptureStateEvent::Kind::transcriptionSkippedSilent,
                                "segment " + std::to_string(segmentId));
  dbPool_->write([&](DatabaseConnection& c) {
    event.insert(c);
    c.execute("UPDATE audio_segment SET transcribed = 1 WHERE id = ?", segmentId);
  });
}

}  // namespace orlume
