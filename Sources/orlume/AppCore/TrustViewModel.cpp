#include "orlume/AppCore/TrustViewModel.hpp"

#include "OrlumeCore/Storage/BacklogSample.hpp"
#include "OrlumeCore/Storage/CaptureClock.hpp"
#include "orlume/AppCore/BlocklistText.hpp"
#include "orlume/AppCore/LaunchSurface.hpp"
#include "orlume/AppCore/ScreenSkipText.hpp"
#include "orlume/AppCore/SoundText.hpp"
#include "orlume/AppCore/TrustStatusText.hpp"

#include <algorithm>
#include <cmath>

namespace orlume::app {

namespace {

// Seconds from `earlierNs` to `laterNs`, without a 64-bit overflow for any pair.
double secondsBetween(int64_t earlierNs, int64_t laterNs) {
  return static_cast<double>((static_cast<long double>(laterNs) - static_cast<long double>(earlierNs)) / 1e9L);
}

int64_t count(DatabaseConnection& db, const char* sql) { return db.scalar<int64_t>(sql).value_or(0); }

int64_t countSince(DatabaseConnection& db, const char* sql, int64_t since) {
  return db.scalar<int64_t>(sql, since).value_or(0);
}

}  // namespace

int64_t TrustViewModel::Snapshot::backlogTotal() const {
  return toTranscribe + toDiarize + toEnrich + toSummarize + toScene + toConsolidate;
}

struct TrustViewModel::ReadResult {
  bool isPaused = false;
  bool isDraining = false;
  bool setupNeeded = true;
  std::optional<std::string> speechModelNote;
  std::optional<std::string> blocklistNote;
  std::optional<bool> knowsKeyboardProgram;  // as the running daemon says it
  std::optional<std::string> soundNote;
  PermissionState microphone = PermissionState::unknown;
  bool serviceRunning = false;
  std::optional<CaptureWaiting> captureWaiting;
  bool screenNotAskedYet = false;
  bool soundReachable = false;
  bool screenPausesForOwnWindows = false;
  std::optional<ScreenSkipNote> screenSkipNote;
  std::optional<OwnWindowsPause> screenHeldBack;
  bool readerOpened = false;
  std::optional<Snapshot> snapshot;  // none when the read failed (or no reader)
  bool visible = false;
};

std::shared_ptr<TrustViewModel> TrustViewModel::make(TrustServices services) {
  std::shared_ptr<TrustViewModel> model(new TrustViewModel(std::move(services)));
  std::weak_ptr<TrustViewModel> weak = model;
  const TrustServices& s = model->services_;
  s.executor->inBackground([weak, s] {
    const bool paused = s.isPaused();
    const bool draining = s.isDraining();
    s.executor->onMain([weak, paused, draining] {
      auto self = weak.lock();
      // A refresh already read the flags afresh.
      if (!self || self->lastApplied_ > 0) return;
      if (self->pauseGate_.accepts(0)) self->isPaused_ = paused;
      if (self->drainGate_.accepts(0)) self->isDraining_ = draining;
      self->listeners_.notify();
    });
  });
  return model;
}

TrustViewModel::TrustViewModel(TrustServices services) : services_(std::move(services)) {}

void TrustViewModel::startPolling() {
  refresh();
  schedulePoll();
}

void TrustViewModel::schedulePoll() {
  std::weak_ptr<TrustViewModel> weak = weak_from_this();
  // Ticks every second, so that a popover that just appeared is read at that pace at once.
  services_.executor->onMainAfter(visiblePollInterval.count(), [weak] {
    auto self = weak.lock();
    if (!self) return;
    constexpr int64_t ticksPerPoll = pollInterval / visiblePollInterval;
    if (self->backlogVisible || ++self->ticksSincePoll_ >= ticksPerPoll) {
      self->ticksSincePoll_ = 0;
      self->refresh();
    }
    self->schedulePoll();
  });
}

void TrustViewModel::refresh() {
  const uint64_t sequence = ++lastIssued_;
  const bool visible = backlogVisible;
  std::weak_ptr<TrustViewModel> weak = weak_from_this();
  const TrustServices& s = services_;
  const std::shared_ptr<ReaderSlot> slot = slot_;
  s.executor->inBackground([weak, sequence, visible, s, slot] {
    ReadResult result;
    result.visible = visible;
    result.isPaused = s.isPaused();
    result.isDraining = s.isDraining();
    const auto readiness = s.readReadiness();
    const DesktopSession session = s.session.value_or(currentDesktopSession());
    result.setupNeeded = onboardingNeeded(readiness, session);
    result.serviceRunning = DaemonLife::runs(readiness, s.now(), s.processAlive);
    result.speechModelNote = TrustStatusText::speechModelNote(readiness, result.serviceRunning);
    result.blocklistNote = BlocklistText::blindSpot(readiness, result.serviceRunning);
    if (result.serviceRunning) {
      result.knowsKeyboardProgram = readiness->knowsKeyboardProgram;
      result.microphone = readiness->permissions.microphone;
      result.soundNote = SoundText::missing(result.microphone);
      result.captureWaiting = readiness->captureWaiting;
      result.screenNotAskedYet =
          readiness->permissions.screenRecording == PermissionState::notDetermined && !readiness->captureWaiting;
      // A sound server that answers records what the computer plays, with a microphone or not.
      result.soundReachable = readiness->permissions.microphone == PermissionState::granted ||
                              readiness->permissions.microphone == PermissionState::denied;
      result.screenPausesForOwnWindows = readiness->screenPausesForOwnWindows;
      // Where the app's active window holds the screen back, a skip for it is the popover's own
      // (or the window's the user just left): no news about capture.
      const bool ownHold = readiness->screenPausesForOwnWindows && readiness->screenSkip &&
                           readiness->screenSkip->reason == ScreenSkip::Reason::ownWindow;
      if (readiness->screenSkip && !ownHold) {
        result.screenSkipNote = ScreenSkipText::note(*readiness->screenSkip, session, s.times);
      }
      result.screenHeldBack = readiness->screenHeldBack;
    }
    bool speechModelMissing = false;
    if (readiness) {
      for (const auto& model : readiness->models) {
        if (model.asset == ModelAsset::transcription) speechModelMissing = !model.state.isPresent();
      }
    }

    std::shared_ptr<DatabaseReader> reader;
    {
      std::lock_guard lock(slot->mu);
      if (!slot->reader) {
        try {
          slot->reader = s.openReader();
        } catch (...) {
          slot->reader.reset();
        }
      }
      reader = slot->reader;
    }
    if (reader) {
      result.readerOpened = true;
      const int64_t today = s.startOfTodayNs();
      const int64_t active = s.activeDisplays();
      try {
        result.snapshot = reader->read([&](DatabaseConnection& db) {
          Snapshot snap;
          const std::optional<int64_t> lastScreen =
              db.scalar<std::optional<int64_t>>(
                    "SELECT MAX(captured_wallclock) FROM ocr_observation WHERE deleted_at IS NULL")
                  .value_or(std::nullopt);
          const std::optional<int64_t> lastSpoken =
              db.scalar<std::optional<int64_t>>("SELECT MAX(captured_wallclock) FROM transcript WHERE deleted_at IS NULL")
                  .value_or(std::nullopt);
          if (lastScreen && lastSpoken) snap.lastCaptureNs = std::max(*lastScreen, *lastSpoken);
          else snap.lastCaptureNs = lastScreen ? lastScreen : lastSpoken;
          snap.screensToday = countSince(
              db, "SELECT COUNT(*) FROM ocr_observation WHERE deleted_at IS NULL AND captured_wallclock >= ?", today);
          snap.spokenToday = countSince(
              db, "SELECT COUNT(*) FROM transcript WHERE deleted_at IS NULL AND captured_wallclock >= ?", today);
          snap.capturedDisplaysToday = countSince(db,
                                                  "SELECT COUNT(DISTINCT COALESCE(display_id,-1)) FROM ocr_observation "
                                                  "WHERE deleted_at IS NULL AND captured_wallclock >= ?",
                                                  today);
          snap.activeDisplays = active;
          snap.hasDatabase = true;
          snap.speechModelMissing = speechModelMissing;
          if (visible) {
            const BacklogSample backlog = BacklogSample::read(db);
            snap.toTranscribe = backlog.tr;
            snap.toDiarize = backlog.di;
            snap.toEnrich = backlog.ocr + backlog.tx;
            snap.toSummarize = backlog.su;
            snap.toScene = backlog.sc;
            snap.toConsolidate = count(
                db, "SELECT COUNT(*) FROM job\n WHERE type = 'consolidation' AND state IN ('pending', 'running')");
          }
          return snap;
        });
      } catch (...) {
        result.snapshot.reset();  // a failing query drops the read as a whole
      }
    }
    s.executor->onMain([weak, sequence, result = std::move(result)]() mutable {
      if (auto self = weak.lock()) self->apply(sequence, std::move(result));
    });
  });
}

void TrustViewModel::apply(uint64_t sequence, ReadResult result) {
  if (sequence <= lastApplied_) return;  // a newer read is already on screen
  lastApplied_ = sequence;
  if (pauseGate_.accepts(sequence)) isPaused_ = result.isPaused;
  if (drainGate_.accepts(sequence)) isDraining_ = result.isDraining;
  setupNeeded_ = result.setupNeeded;
  speechModelNote_ = result.speechModelNote;
  blocklistNote_ = result.blocklistNote;
  if (result.knowsKeyboardProgram == false) sawKeyboardProgramUntold_ = true;
  // The setting turned on while the app watched: programs opened before still need a reopen.
  if (result.knowsKeyboardProgram == true && sawKeyboardProgramUntold_) blocklistNote_ = BlocklistText::turnedOn();
  soundNote_ = result.soundNote;
  microphone_ = result.microphone;
  serviceRunning_ = result.serviceRunning;
  captureWaiting_ = result.captureWaiting;
  screenNotAskedYet_ = result.screenNotAskedYet;
  soundReachable_ = result.soundReachable;
  screenPausesForOwnWindows_ = result.screenPausesForOwnWindows;
  screenSkipNote_ = result.screenSkipNote;
  screenHeldBack_ = result.screenHeldBack;
  if (!result.readerOpened) {
    snap_.hasDatabase = false;
    listeners_.notify();
    return;
  }
  if (!result.snapshot) {
    listeners_.notify();
    return;
  }
  snap_ = *result.snapshot;
  if (result.visible && !serviceRunning_) {
    // Nothing moves without the daemon; a rate from before it stopped would promise otherwise.
    backlogHistory_.clear();
    backlogTrend_.reset();
  } else if (result.visible && snap_.speechModelMissing && snap_.toTranscribe > 0) {
    // A rate measured while speech cannot drain says nothing about when it will.
    backlogHistory_.clear();
    backlogTrend_ = waitsForModelTrend;
  } else if (result.visible) {
    if (backlogTrend_ == waitsForModelTrend) backlogTrend_.reset();
    updateBacklogTrend(snap_.backlogTotal());
  }
  listeners_.notify();
  if (onStateChange) onStateChange(captureState());
}

int64_t TrustViewModel::now() const {
  return services_.now ? services_.now() : CaptureClock::wallclockNanosNow();
}

TrustViewModel::CaptureState TrustViewModel::captureState() const {
  if (isPaused_) return CaptureState::paused;
  if (!snap_.lastCaptureNs) return CaptureState::idle;
  // A capture dated in the future counts as recording.
  return secondsBetween(*snap_.lastCaptureNs, services_.now()) < recordingWithinSeconds ? CaptureState::recording
                                                                                         : CaptureState::idle;
}

void TrustViewModel::toggleFlag(FlagGate TrustViewModel::*gate, bool wanted, std::function<void(bool)> set,
                                std::function<bool()> read, std::function<void(TrustViewModel&, bool)> apply) {
  ++(this->*gate).pending;
  std::weak_ptr<TrustViewModel> weak = weak_from_this();
  const std::shared_ptr<AppExecutor> executor = services_.executor;
  executor->inBackground([weak, gate, wanted, set, read, apply, executor] {
    try {
      set(wanted);
    } catch (...) {
      // The flag read back below shows what really exists.
    }
    const bool now = read();
    executor->onMain([weak, gate, now, apply] {
      auto self = weak.lock();
      if (!self) return;
      FlagGate& flag = (*self).*gate;
      --flag.pending;
      flag.readsFrom = self->lastIssued_ + 1;
      apply(*self, now);
    });
  });
}

void TrustViewModel::togglePause() {
  toggleFlag(&TrustViewModel::pauseGate_, !isPaused_, services_.setPaused, services_.isPaused, [](TrustViewModel& self, bool paused) {
    self.isPaused_ = paused;
    self.listeners_.notify();
    if (self.onStateChange) self.onStateChange(self.captureState());
  });
}

void TrustViewModel::toggleDraining() {
  toggleFlag(&TrustViewModel::drainGate_, !isDraining_, services_.setDraining, services_.isDraining, [](TrustViewModel& self, bool draining) {
    self.isDraining_ = draining;
    self.listeners_.notify();
  });
}

void TrustViewModel::startService() {
  if (startingService_ || !services_.startService) return;
  startingService_ = true;
  listeners_.notify();
  std::weak_ptr<TrustViewModel> weak = weak_from_this();
  const std::shared_ptr<AppExecutor> executor = services_.executor;
  executor->inBackground([weak, executor, start = services_.startService] {
    std::optional<std::string> error;
    try {
      start();
    } catch (const std::exception& failure) {
      error = failure.what();
    } catch (...) {
      error = "the service could not be started";
    }
    executor->onMain([weak, error] {
      auto self = weak.lock();
      if (!self) return;
      self->startingService_ = false;
      self->startError_ = error;
      self->listeners_.notify();
      self->refresh();
    });
  });
}

void TrustViewModel::updateBacklogTrend(int64_t total) {
  const int64_t now = services_.now();
  backlogHistory_.emplace_back(total, now);
  while (!backlogHistory_.empty() && secondsBetween(backlogHistory_.front().second, now) > trendWindowSeconds) {
    backlogHistory_.pop_front();
  }
  if (total <= 0 || backlogHistory_.empty()) {
    backlogTrend_.reset();
    return;
  }
  const auto& [oldestTotal, oldestAt] = backlogHistory_.front();
  const double age = secondsBetween(oldestAt, now);
  if (age < trendMinimumSeconds) {
    backlogTrend_.reset();
    return;
  }
  const double rate = static_cast<double>(oldestTotal - total) / (age / 60.0);
  const auto rounded = [](double value) { return static_cast<long long>(std::llround(value)); };
  if (rate >= 1) {
    backlogTrend_ = "\u2248" + std::to_string(rounded(rate)) + "/min \u00B7 ~" +
                    std::to_string(rounded(static_cast<double>(total) / rate)) + "m left";
  } else if (rate <= -1) {
    backlogTrend_ = "growing \u2248" + std::to_string(rounded(-rate)) + "/min";
  } else {
    backlogTrend_ = "holding steady";
  }
}

}  // namespace orlume::app
