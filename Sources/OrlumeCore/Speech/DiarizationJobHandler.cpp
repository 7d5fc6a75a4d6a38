#include "OrlumeCore/Speech/DiarizationJobHandler.hpp"

#include <map>
#include <vector>

#include "OrlumeCore/Audio/AudioSegment.hpp"
#include "OrlumeCore/Audio/AudioSourceKind.hpp"
#include "OrlumeCore/Common/ScopeExit.hpp"
#include "OrlumeCore/Jobs/JobPayload.hpp"
#include "OrlumeCore/Speech/Speaker.hpp"
#include "OrlumeCore/Speech/SpeakerAttribution.hpp"
#include "OrlumeCore/Speech/SpeakerRecognition.hpp"
#include "OrlumeCore/Speech/SpeakerVector.hpp"
#include "OrlumeCore/Storage/CaptureStateEvent.hpp"
#include "OrlumeCore/Storage/Schema.hpp"

namespace orlume {

namespace fs = std::filesystem;

namespace {

std::string_view codeName(DiarizationJobHandler::DiarizationError::Code code) {
  switch (code) {
    case DiarizationJobHandler::DiarizationError::Code::badPayload: return "badPayload";
    case DiarizationJobHandler::DiarizationError::Code::governorPostponed: return "governorPostponed";
  }
  return "badPayload";
}

}  // namespace

DiarizationJobHandler::DiarizationError::DiarizationError(Code code)
    : std::runtime_error(std::string(codeName(code))), code_(code) {}

DiarizationJobHandler::DiarizationJobHandler(std::shared_ptr<DiarizationEngine> engine,
                                             std::shared_ptr<DatabaseWriter> dbPool,
                                             std::shared_ptr<ResourceGovernor> governor, fs::path baseDirectory,
                                             std::string ownerLabel, float recognitionThreshold,
                                             std::shared_ptr<const MediaVault> vault, Clock now)
    : engine_(std::move(engine)),
      dbPool_(std::move(dbPool)),
      governor_(std::move(governor)),
      baseDirectory_(std::move(baseDirectory)),
      ownerLabel_(std::move(ownerLabel)),
      recognitionThreshold_(recognitionThreshold),
      vault_(std::move(vault)),
      now_(std::move(now)) {
  if (!engine_ || !dbPool_ || !governor_ || !now_) {
    throw std::invalid_argument("DiarizationJobHandler needs an engine, a database pool, a governor and a clock");
  }
}

void DiarizationJobHandler::handle(const Job& job) {
  const auto segmentId = parseRowIdPayload(job.payload);
  if (!segmentId) throw DiarizationError(DiarizationError::Code::badPayload);

  const std::optional<AudioSegment> segment =
      dbPool_->read([&](DatabaseConnection& c) { return AudioSegment::fetchOne(c, *segmentId); });
  if (!segment || segment->deletedAt || !segment->transcribed || segment->diarized) return;

  const std::vector<Line> lines = dbPool_->read([&](DatabaseConnection& c) {
    std::vector<Line> found;
    c.forEach("SELECT id, start_ms, end_ms FROM transcript WHERE audio_segment_id = ? AND deleted_at IS NULL "
              "ORDER BY start_ms",
              [&](Statement& row) {
                found.push_back({row.get<int64_t>(0), row.get<std::optional<int64_t>>(1),
                                 row.get<std::optional<int64_t>>(2)});
              },
              *segmentId);
    return found;
  });
  if (lines.empty()) {
    skip(*segmentId, "no transcript");
    return;
  }
  // The microphone hears only the owner: no model, no governor.
  if (segment->source == toString(AudioSourceKind::microphone)) {
    labelOwner(*segmentId, lines);
    return;
  }

  if (governor_->permit(WorkClass::diarization).kind() == Verdict::Kind::postpone) {
    throw DiarizationError(DiarizationError::Code::governorPostponed);
  }
  if (!segment->filePath) {
    skip(*segmentId, "no file");
    return;
  }

  const fs::path stored = baseDirectory_ / *segment->filePath;
  std::vector<SpeakerTurn> turns;
  try {
    ScopeExit cleanup;
    fs::path readable = stored;
    if (vault_) {
      MediaVault::Readable opened = vault_->openReadable(stored);
      readable = std::move(opened.url);
      cleanup.action = std::move(opened.cleanup);
    }
    turns = engine_->diarize(readable);
  } catch (const std::exception& error) {
    // A file that is gone or cannot be decoded fails the same way on every attempt. Once the
    // last one has failed too, the segment is marked as not diarizable, with the reason, so
    // that no sweep brings it back; before that the queue's retries cover passing trouble.
    const auto* postponable = dynamic_cast<const PostponableJobError*>(&error);
    if (job.attempts < job.maxAttempts || (postponable && postponable->isPostponement())) throw;
    skip(*segmentId, "not diarizable: " + jobErrorText(error));
    return;
  }
  if (turns.empty()) {
    skip(*segmentId, "no speakers");
    return;
  }
  labelSpeakers(*segmentId, lines, turns);
}

std::vector<int64_t> DiarizationJobHandler::undiarizedSegmentIds(DatabaseReader& pool, std::optional<int64_t> limit) {
  return pool.read([&](DatabaseConnection& c) {
    std::vector<int64_t> ids;
    const auto collect = [&](Statement& row) { ids.push_back(row.get<int64_t>(0)); };
    constexpr std::string_view pending =
        "SELECT id FROM audio_segment\n WHERE transcribed = 1 AND diarized = 0 AND deleted_at IS NULL\n ORDER BY id";
    if (limit) {
      c.forEach(std::string(pending) + " LIMIT ?", collect, *limit);
    } else {
      c.forEach(pending, collect);
    }
    return ids;
  });
}

void DiarizationJobHandler::labelSpeakers(int64_t segmentId, const std::vector<Line>& lines,
                                          const std::vector<SpeakerTurn>& turns) {
  std::vector<SpeakerAttribution::Span> spans;
  spans.reserve(lines.size());
  for (const Line& line : lines) {
    const int64_t start = line.startMs.value_or(0);
    spans.push_back({start, line.endMs.value_or(start)});
  }
  const auto attributions = SpeakerAttribution::attribute(spans, turns);

  // Each label's voice: the mean direction of its turns' voiceprints, in turn order.
  std::map<std::string, std::vector<std::vector<float>>> printsByLabel;
  for (const SpeakerTurn& turn : turns) {
    auto& prints = printsByLabel[turn.speaker];
    if (turn.embedding && !turn.embedding->empty()) prints.push_back(*turn.embedding);
  }
  std::map<std::string, std::vector<float>> centroids;
  for (const auto& [label, prints] : printsByLabel) {
    if (auto centre = SpeakerVector::centroid(prints)) centroids.emplace(label, std::move(*centre));
  }
  const int64_t stamp = now_().wallclockNanos;

  dbPool_->write([&](DatabaseConnection& c) {
    const std::vector<Speaker> stored = Speaker::fetchLiveRemote(c);
    std::vector<SpeakerRecognition::Candidate> candidates;
    for (const Speaker& speaker : stored) {
      if (speaker.id && speaker.embedding) candidates.push_back({*speaker.id, *speaker.vector()});
    }
    // Matched against the registry as it was loaded: a voice enrolled by this job is not a
    // candidate for another label of the same segment.
    std::map<std::string, int64_t> speakerOfLabel;
    for (const auto& [label, centroid] : centroids) {
      const auto match = SpeakerRecognition::resolve(centroid, candidates, recognitionThreshold_);
      if (match.kind == SpeakerRecognition::Match::Kind::newSpeaker) {
        c.execute(
            "INSERT INTO speaker (name, kind, embedding, embedding_dim, embedding_count, created_wallclock)\n"
            "VALUES (NULL, ?, ?, ?, 1, ?)",
            toString(Speaker::Kind::remote), SpeakerVector::encode(centroid), static_cast<int64_t>(centroid.size()),
            stamp);
        speakerOfLabel[label] = c.lastInsertRowId();
        continue;
      }
      speakerOfLabel[label] = match.id;
      for (const Speaker& speaker : stored) {
        if (speaker.id != match.id) continue;
        const std::vector<float> merged =
            SpeakerVector::merge(speaker.vector().value_or(std::vector<float>{}), speaker.embeddingCount, centroid, 1);
        c.execute(
            "UPDATE speaker SET embedding = ?, embedding_dim = ?,\n"
            "       embedding_count = embedding_count + 1, updated_wallclock = ?\n"
            "WHERE id = ?",
            SpeakerVector::encode(merged), static_cast<int64_t>(merged.size()), stamp, match.id);
        break;
      }
    }
    for (size_t i = 0; i < lines.size(); ++i) {
      const auto& attribution = attributions[i];
      if (!attribution) continue;
      const auto id = speakerOfLabel.find(attribution->speaker);
      c.execute("UPDATE transcript SET speaker = ?, speaker_confidence = ?, speaker_id = ? WHERE id = ?",
                attribution->speaker, static_cast<double>(attribution->confidence),
                id == speakerOfLabel.end() ? std::nullopt : std::optional<int64_t>(id->second), lines[i].id);
    }
    c.execute("UPDATE audio_segment SET diarized = 1 WHERE id = ?", segmentId);
  });
}

void DiarizationJobHandler::labelOwner(int64_t segmentId, const std::vector<Line>& lines) {
  dbPool_->write([&](DatabaseConnection& c) {
    for (const Line& line : lines) {
      c.execute("UPDATE transcript SET speaker = ?, speaker_confidence = 1.0, speaker_id = ? WHERE id = ?",
                ownerLabel_, Schema::ownerSpeakerId, line.id);
    }
    c.execute("UPDATE audio_segment SET diarized = 1 WHERE id = ?", segmentId);
  });
}

void DiarizationJobHandler::skip(int64_t segmentId, std::string_view reason) {
  const CaptureStateEvent event(now_(), CaptureStateEvent::Kind::diarizationSkipped,
                                "segment " + std::to_string(segmentId) + ": " + std::string(reason));
  dbPool_->write([&](DatabaseConnection& c) {
    event.insert(c);
    c.execute("UPDATE audio_segment SET diarized = 1 WHERE id = ?", segmentId);
  });
}

}  // namespace orlume
