#include "OrlumeCore/Audio/SegmentedAudioCaptureEngine.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <filesystem>
#include <limits>
#include <system_error>

#include "OrlumeCore/Audio/AudioSegmentFileName.hpp"
#include "OrlumeCore/Audio/CrossChannelAudioLiveness.hpp"
#include "OrlumeCore/Common/ExceptionText.hpp"

namespace orlume {

namespace {

using Kind = CaptureStateEvent::Kind;

// Hz as the row stores it: truncated toward zero; nothing for a rate no integer can hold.
std::optional<int64_t> wholeHertz(double sampleRate) {
  if (!std::isfinite(sampleRate) || std::fabs(sampleRate) >= 9.2e18) return std::nullopt;
  return static_cast<int64_t>(sampleRate);
}

}  // namespace

const char* words(AudioOffReason reason) {
  switch (reason) {
    case AudioOffReason::userPaused: return "you paused capture";
    case AudioOffReason::screenLocked: return "the screen is locked";
    case AudioOffReason::excluded: return "a password field or an excluded application is in front";
    case AudioOffReason::stopping: return "capture stops";
  }
  return "capture stops";
}

SegmentedAudioCaptureEngine::SegmentedAudioCaptureEngine(
    std::vector<Source> sources, std::shared_ptr<AudioGapSink> gapSink, std::shared_ptr<AudioSegmentSink> segmentSink,
    std::shared_ptr<JobQueue> jobQueue, std::string relativeDirectory, AudioCaptureController::Config controllerConfig,
    std::shared_ptr<const MediaVault> vault, int64_t maxSegmentNanos, int64_t hardSegmentCeilingNanos, Clock now,
    Log log)
    : gapSink_(std::move(gapSink)),
      segmentSink_(std::move(segmentSink)),
      jobQueue_(std::move(jobQueue)),
      relativeDirectory_(std::move(relativeDirectory)),
      vault_(std::move(vault)),
      maxSegmentNanos_(maxSegmentNanos),
      hardSegmentCeilingNanos_(hardSegmentCeilingNanos),
      now_(std::move(now)),
      log_(std::move(log)) {
  streams_.reserve(sources.size());
  for (Source& s : sources) {
    StreamState stream;
    stream.kind = s.kind;
    stream.signal = std::dynamic_pointer_cast<AudioChannelSignal>(s.source);
    stream.silence = std::dynamic_pointer_cast<AudioSilenceReporting>(s.source);
    stream.controller = std::make_unique<AudioCaptureController>(s.source, gapSink_, controllerConfig, now_);
    stream.source = std::move(s.source);
    streams_.push_back(std::move(stream));
  }
}

bool SegmentedAudioCaptureEngine::isListening() const {
  std::lock_guard lock(mu_);
  return isListening_;
}

std::optional<LivenessContract> SegmentedAudioCaptureEngine::crossChannelContract(int64_t envelopeNanos,
                                                                                  int64_t voiceWindowNanos) {
  const auto firstOf = [this](AudioSourceKind kind) -> const StreamState* {
    for (const StreamState& s : streams_) {
      if (s.kind == kind) return &s;
    }
    return nullptr;
  };
  const StreamState* mic = firstOf(AudioSourceKind::microphone);
  const StreamState* system = firstOf(AudioSourceKind::system);
  if (!mic || !system || !mic->signal || !system->signal) return std::nullopt;
  return CrossChannelAudioLiveness::contract(mic->signal, system->signal, envelopeNanos, voiceWindowNanos, now_);
}

void SegmentedAudioCaptureEngine::setCapturing(bool on) {
  std::lock_guard lock(mu_);
  setCapturingLocked(on, std::nullopt);
}

void SegmentedAudioCaptureEngine::switchOff(AudioOffReason reason) {
  std::lock_guard lock(mu_);
  setCapturingLocked(false, reason);
}

void SegmentedAudioCaptureEngine::setCapturingLocked(bool on, std::optional<AudioOffReason> reason) {
  if (on == isCapturing_.load()) {
    if (!on && isListening_) stopListeningLocked(reason);
    return;
  }
  isCapturing_.store(on);
  if (on) {
    // start() turns a listening source into a recording one.
    isListening_ = false;
    log_("audio: resume (capture permitted)");
    for (StreamState& stream : streams_) stream.controller->start();
  } else {
    log_(reason ? std::string("audio: off \u2014 ") + words(*reason) : std::string("audio: off"));
    switchOffLocked();
  }
}

void SegmentedAudioCaptureEngine::pauseForIdle() {
  std::lock_guard lock(mu_);
  if (isListening_) return;
  if (isCapturing_.load()) {
    isCapturing_.store(false);
    switchOffLocked();
  }
  isListening_ = true;
  log_("audio: idle — nothing heard lately: listening for sound, not recording");
  for (StreamState& stream : streams_) {
    try {
      stream.source->listen();
    } catch (...) {
      // This source stays deaf until recording is switched on again; the others listen.
      log_("audio: ⚠️ " + std::string(toString(stream.kind)) +
           " cannot listen while idle: " + exceptionText(std::current_exception()));
    }
  }
}

void SegmentedAudioCaptureEngine::stopListeningLocked(std::optional<AudioOffReason> reason) {
  isListening_ = false;
  log_(reason ? std::string("audio: listening stopped \u2014 ") + words(*reason) : std::string("audio: listening stopped"));
  // The controllers are already stopped; only the listening sources need to let go.
  for (StreamState& stream : streams_) stream.source->stop();
}

void SegmentedAudioCaptureEngine::switchOffLocked() {
  for (StreamState& stream : streams_) {
    stream.controller->stop();
    // A file the source opened since the last tick (just after a start or a roll) is finished
    // too: left unadopted it would stay on disk unsealed and without a row until the next boot.
    adoptLocked(stream);
    if (stream.openSegment) finalizeLocked(stream, *stream.openSegment);
    stream.openSegment.reset();
    stream.silentLogged = false;
    stream.quietCheckedAt.reset();
  }
}

void SegmentedAudioCaptureEngine::tick() {
  std::lock_guard lock(mu_);
  if (!isCapturing_.load()) return;
  for (StreamState& stream : streams_) {
    const AudioCaptureState state = stream.controller->superviseTick();
    adoptLocked(stream);
    if (state.kind() == AudioCaptureState::Kind::running) {
      rollIfTooLongLocked(stream);
    } else {
      finishLostSegmentLocked(stream);
    }
    checkSilenceLocked(stream);
  }
}

void SegmentedAudioCaptureEngine::finishLostSegmentLocked(StreamState& stream) {
  if (!stream.openSegment) return;
  // Its device, its stream or the sound server went away: nothing more comes into this
  // segment, and waiting for the source to come back would leave what it did record out of
  // the timeline, untranscribed and unsearchable until then. The roll closes its file.
  log_("audio: ⚠️ " + std::string(toString(stream.kind)) +
       " stopped recording (its device, its stream or the sound server went away) — the segment under way "
       "is finished now; recording resumes when it comes back");
  stream.source->roll();
  finalizeLocked(stream, *stream.openSegment);
  stream.openSegment.reset();
  stream.rollPending = false;
}

void SegmentedAudioCaptureEngine::adoptLocked(StreamState& stream) {
  const std::optional<AudioSegmentInfo> reported = stream.source->currentSegment();
  if (!reported || reported->id() == stream.lastFinalizedId) return;
  if (stream.openSegment && stream.openSegment->id() == reported->id()) return;
  if (stream.openSegment) finalizeLocked(stream, *stream.openSegment);
  stream.openSegment = reported;
  stream.silentLogged = false;
  stream.quietCheckedAt.reset();
  stream.rollPending = false;
}

void SegmentedAudioCaptureEngine::rollIfTooLongLocked(StreamState& stream) {
  if (maxSegmentNanos_ <= 0 || !stream.openSegment) return;
  const int64_t age = now_() - stream.openSegment->instant.wallclockNanos;
  if (hardSegmentCeilingNanos_ >= 1 && age >= hardSegmentCeilingNanos_) {
    // Asked again on every tick: a source whose roll did not take must not grow without end.
    log_("audio: ⚠️ segment " + std::string(toString(stream.kind)) + " exceeded hard ceiling " +
         std::to_string(age / 1'000'000'000) + "s — forcing roll (#100)");
    stream.rollPending = true;
    stream.source->roll();
    return;
  }
  if (stream.rollPending || age < maxSegmentNanos_) return;
  stream.rollPending = true;
  stream.source->roll();
}

void SegmentedAudioCaptureEngine::checkSilenceLocked(StreamState& stream) {
  if (!stream.silence) return;
  const AudioSilenceVerdict verdict = stream.silence->silenceVerdict();
  if (verdict == AudioSilenceVerdict::receivingAudio) {
    stream.silentLogged = false;
    stream.quietCheckedAt.reset();
    return;
  }
  if (stream.silentLogged) return;
  const std::string kind(toString(stream.kind));
  if (verdict == AudioSilenceVerdict::signalLost) {
    // Speakers that stop playing leave their monitor silent: nothing is lost then. Only
    // silence while something plays is a recording that no longer hears; asked again now and
    // then, as playing may start while the channel stays silent.
    const int64_t now = now_();
    if (stream.quietCheckedAt && now - *stream.quietCheckedAt < quietRecheckNanos) return;
    stream.quietCheckedAt = now;
    const std::optional<uint32_t> playing = stream.silence->streamsPlaying();
    if (playing && *playing == 0) return;
    stream.silentLogged = true;
    if (playing) {
      const std::string streams = std::to_string(*playing) + " stream" + (*playing == 1 ? "" : "s");
      gapSink_->record(Kind::audioSignalLost, kind + " silent while " + streams +
                                                  " play into it \u2014 its recording no longer hears them");
      log_("audio: \u26A0\uFE0F " + kind + " signal lost \u2014 silent while " + streams +
           " play into it: its recording no longer hears them");
    } else {
      gapSink_->record(Kind::audioSignalLost,
                       kind + " was receiving audio, now flowing-but-silent \u2014 playback stopped or the tap wedged");
      log_("audio: \u26A0\uFE0F " + kind +
           " signal lost \u2014 was receiving audio, now silent (playback stopped or tap wedged)");
    }
  } else if (verdict == AudioSilenceVerdict::probablySilent) {
    stream.silentLogged = true;
    gapSink_->record(Kind::audioSilent, kind + " silent — likely its source cannot be recorded (check the desktop's sound settings)");
    log_("audio: ⚠️ " + kind + " is SILENT — likely its source cannot be recorded (check the desktop's sound settings)");
  }
}

void SegmentedAudioCaptureEngine::finalizeLocked(StreamState& stream, const AudioSegmentInfo& info) {
  stream.lastFinalizedId = info.id();
  // The sound the file holds, when the source can tell: a source that lost its device stops
  // writing long before its segment is finished, and wall time would count the silence after.
  const std::optional<int64_t> sound = stream.source->soundNanos(info.id());
  int64_t ended = 0;
  if (!sound || __builtin_add_overflow(info.instant.wallclockNanos, *sound, &ended)) ended = now_();
  const std::string fileName = info.url.filename().string();

  // A source that records sealed leaves no plaintext, only the finished sealed file.
  const std::filesystem::path sealedFile(info.url.string() + MediaVault::encryptedSuffix);
  std::error_code error;
  const bool sealedWhileRecorded = vault_ && !std::filesystem::exists(info.url, error) &&
                                   std::filesystem::exists(sealedFile, error);
  const uintmax_t sizeBytes = std::filesystem::file_size(sealedWhileRecorded ? sealedFile : info.url, error);
  if (error || sizeBytes < 1) {
    log_("audio: segment " + fileName + " missing/empty at finalize — no row written");
    return;
  }

  std::string storedName = sealedWhileRecorded ? sealedFile.filename().string() : fileName;
  if (vault_ && !sealedWhileRecorded) {
    try {
      storedName = vault_->encrypt(info.url).filename().string();
    } catch (...) {
      log_("audio: ⚠️ encrypt failed for " + fileName + ": " + exceptionText(std::current_exception()) +
           " — leaving plaintext (boot reconcile will retry, #88)");
    }
  }

  const CaptureInstant& start = info.instant;
  AudioSegment row(start, stream.kind, AudioSegmentFileName::storedPath(relativeDirectory_, storedName),
                   wholeHertz(info.sampleRate), info.channels);
  row.endedWallclock = ended;
  row.durationMs = std::max<int64_t>(ended - start.wallclockNanos, 0) / 1'000'000;

  const std::optional<std::string> notWritten = segmentSink_->persist(row);
  log_("audio: segment " + std::string(toString(stream.kind)) + " " + fileName + " (" +
       std::to_string(*row.durationMs) + " ms)");
  if (notWritten) {
    // A job for a segment without a row could never be carried out; the file stays.
    log_("audio: ⚠️ segment " + fileName + " has no row (" + *notWritten + ") — no transcription queued, file kept");
    return;
  }
  if (!jobQueue_) return;
  const std::string id = std::to_string(row.id);
  try {
    jobQueue_->enqueue("transcription", id, 0, 5, "transcribe-" + id);
  } catch (...) {
    // The row stays untranscribed; nothing else depends on the job.
  }
}

bool SegmentedAudioCaptureEngine::hasRecentAudio(int64_t withinNanos) {
  for (const StreamState& stream : streams_) {
    if (!stream.silence) continue;
    const std::optional<int64_t> since = stream.silence->nanosSinceLastSignal();
    if (since && *since <= withinNanos) return true;
  }
  return false;
}

}  // namespace orlume
