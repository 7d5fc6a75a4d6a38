#include "OrlumeCore/Audio/AudioCaptureController.hpp"

#include <exception>

namespace orlume {

namespace {

using Kind = CaptureStateEvent::Kind;

struct StartFailure {
  std::string text;
  bool deviceMissing = false;  // the server offered nothing to record
};

// Runs source.start(); its failure, or nothing on success.
std::optional<StartFailure> tryStart(AudioSource& source) {
  try {
    source.start();
    return std::nullopt;
  } catch (const AudioDeviceMissing& e) {
    return StartFailure{e.what(), true};
  } catch (const std::exception& e) {
    return StartFailure{e.what(), false};
  } catch (...) {
    return StartFailure{"unknown error", false};
  }
}

}  // namespace

AudioCaptureController::AudioCaptureController(std::shared_ptr<AudioSource> source, std::shared_ptr<AudioGapSink> sink,
                                               Config config, Clock now)
    : source_(std::move(source)), sink_(std::move(sink)), config_(config), now_(std::move(now)) {}

AudioCaptureState AudioCaptureController::state() const {
  std::lock_guard lock(stateMu_);
  return state_;
}

int64_t AudioCaptureController::failureStreak() const {
  std::lock_guard lock(stateMu_);
  return failureStreak_;
}

int64_t AudioCaptureController::nextAttemptAt() const {
  std::lock_guard lock(stateMu_);
  return nextAttemptAt_;
}

void AudioCaptureController::start() {
  std::lock_guard operation(operationMu_);
  if (state().kind() == AudioCaptureState::Kind::running) return;
  // Read before the start, so that news that comes while it fails is not missed.
  const std::optional<uint64_t> news = source_->deviceNews();
  if (const auto failure = tryStart(*source_)) {
    scheduleRetry(Kind::audioFailed, "start failed: " + failure->text, failure->text);
    newsAtFailure_ = failure->deviceMissing ? news : std::nullopt;
    return;
  }
  newsAtStart_ = news;
  newsAtFailure_.reset();
  {
    std::lock_guard lock(stateMu_);
    state_ = AudioCaptureState::running();
    failureStreak_ = 0;
  }
  failureReported_.reset();
  sink_->record(Kind::audioStarted, std::nullopt);
}

AudioCaptureState AudioCaptureController::superviseTick() {
  std::lock_guard operation(operationMu_);
  const AudioCaptureState entry = state();
  switch (entry.kind()) {
    case AudioCaptureState::Kind::stopped:
    case AudioCaptureState::Kind::failed:
      return entry;
    case AudioCaptureState::Kind::running:
      if (source_->isHealthy()) return entry;
      // Not stopped first: the restart's start() replaces whatever the source still holds.
      sink_->record(Kind::audioDeviceChanged, "source unhealthy — restarting");
      scheduleRetry(Kind::audioStopped, "source died");
      // A source that stopped on its own may have lost its device: news of the devices since it
      // started (its input unplugged, another default) is worth a try at once.
      newsAtFailure_ = newsAtStart_;
      return state();
    case AudioCaptureState::Kind::recovering:
      break;
  }
  if (now_() < nextAttemptAt() && !deviceNewsArrived()) return entry;
  const std::optional<uint64_t> news = source_->deviceNews();
  if (const auto failure = tryStart(*source_)) {
    scheduleRetry(Kind::audioFailed, "restart failed: " + failure->text, failure->text);
    newsAtFailure_ = failure->deviceMissing ? news : std::nullopt;
    return state();
  }
  newsAtStart_ = news;
  newsAtFailure_.reset();
  int64_t attempts = 0;
  {
    std::lock_guard lock(stateMu_);
    state_ = AudioCaptureState::running();
    attempts = failureStreak_;
    failureStreak_ = 0;
  }
  failureReported_.reset();
  sink_->record(Kind::audioRestarted, "recovered after " + std::to_string(attempts) + " attempt(s)");
  return AudioCaptureState::running();
}

void AudioCaptureController::stop() {
  std::lock_guard operation(operationMu_);
  source_->stop();
  {
    std::lock_guard lock(stateMu_);
    state_ = AudioCaptureState::stopped();
    failureStreak_ = 0;
  }
  failureReported_.reset();
  newsAtFailure_.reset();
  sink_->record(Kind::audioStopped, "stopped cleanly");
}

bool AudioCaptureController::deviceNewsArrived() const {
  if (!newsAtFailure_) return false;
  const std::optional<uint64_t> news = source_->deviceNews();
  return news && *news != *newsAtFailure_;
}

void AudioCaptureController::scheduleRetry(CaptureStateEvent::Kind kind, const std::string& reason,
                                           const std::optional<std::string>& error) {
  int64_t streak = 0;
  {
    std::lock_guard lock(stateMu_);
    streak = ++failureStreak_;
  }
  // A retry that fails for the reason already reported is no news: the events say when the
  // state changed, not each try (every 30 s for as long as no microphone is plugged in).
  if (!error || error != failureReported_) sink_->record(kind, reason);
  failureReported_ = error;
  // Read after the report was written, so the delay counts from the report.
  const int64_t at = now_() + backoff(streak);
  std::lock_guard lock(stateMu_);
  nextAttemptAt_ = at;
  state_ = AudioCaptureState::recovering(streak);
}

int64_t AudioCaptureController::backoff(int64_t forStreak) const noexcept {
  const int64_t shift = (forStreak < 1 ? 1 : forStreak) - 1;
  if (shift >= 63) return config_.backoffCap;
  int64_t product = 0;
  if (__builtin_mul_overflow(config_.backoffBase, int64_t{1} << shift, &product) || product > config_.backoffCap) {
    return config_.backoffCap;
  }
  return product;
}

}  // namespace orlume
