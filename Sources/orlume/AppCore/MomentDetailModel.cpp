#include "orlume/AppCore/MomentDetailModel.hpp"

#include <algorithm>

#include "OrlumeCore/Video/HEVCChunkWriter.hpp"
#include "orlume/AppCore/BrowseTexts.hpp"

namespace orlume::app {

using Kind = TimelineAudioPlayer::Status::Kind;

TimelineModel::State MomentTimeline::ribbonState() const {
  TimelineModel::State state;
  state.windowStart = windowStart();
  state.windowEnd = windowEnd();
  state.until = until();
  state.audioSpans = audioSpans();
  state.utterances = utterances();
  state.availableDisplays = availableDisplays();
  state.readError = readError();
  state.loaded = true;
  return state;
}

TimelineWindow::TimelineWindow(std::shared_ptr<TimelineModel> model) : model_(std::move(model)) {
  token_ = model_->observers().add([this] {
    const auto& state = model_->state();
    if (!awaited_ || !state.loaded) return;
    if (state.windowStart != awaited_->first || state.windowEnd != awaited_->second) return;
    awaited_.reset();
    auto done = std::move(done_);
    done_ = nullptr;
    if (done) done();
  });
}

TimelineWindow::~TimelineWindow() { model_->observers().remove(token_); }

void TimelineWindow::load(int64_t center, std::optional<int64_t> displayId, std::vector<Tick> ticks, int64_t halfSpan,
                          std::function<void()> done) {
  // Only the newest load's window is waited for: an older one that the model drops never calls.
  awaited_ = std::make_pair(center - halfSpan, center + halfSpan);
  done_ = std::move(done);
  model_->load(center, displayId, std::move(ticks), halfSpan);
}

MomentDetailModel::MomentDetailModel(MomentGroup moment, std::vector<std::string> highlightTerms,
                                     std::shared_ptr<MomentTimeline> timeline, MomentFrames frames, MomentSound sound,
                                     std::shared_ptr<AppExecutor> executor)
    : moment_(std::move(moment)),
      highlightTerms_(std::move(highlightTerms)),
      timeline_(std::move(timeline)),
      frames_(std::move(frames)),
      sound_(std::move(sound)),
      executor_(std::move(executor)) {}

MomentDetailModel::~MomentDetailModel() {
  loadTask_.cancel();
  scrubTask_.cancel();
  playTask_.cancel();
  resumeTask_.cancel();
  highlightTask_.cancel();
  if (frames_.release) frames_.release();
}

void MomentDetailModel::changed() { observers_.notify(); }

void MomentDetailModel::initialLoad() {
  const Facet& primary = moment_.primaryFacet();
  // The frame the peek showed, not the later time its text was stored.
  playhead_ = primary.instant();
  activeDisplay_ = primary.displayId;
  changed();
  std::vector<MomentTimeline::Tick> ticks;
  for (const Facet& f : moment_.facets) ticks.push_back({freshIdentifier(), f.instant(), f.kind != Facet::Kind::audio});
  loaded_ = LoadedWindow{playhead_, activeDisplay_, ticks};
  const TaskHandle task = loadTask_.start();
  const std::weak_ptr<bool> alive = liveness_.watch();
  timeline_->load(playhead_, activeDisplay_, std::move(ticks), halfSpanNanos, [this, alive, task] {
    if (!Liveness::isAlive(alive) || task.isCancelled()) return;
    const auto options = timeline_->availableDisplays();
    const bool present = std::any_of(options.begin(), options.end(),
                                     [&](const MomentTimeline::DisplayOption& o) { return o.displayId == activeDisplay_; });
    if (!present && !options.empty()) activeDisplay_ = options.front().displayId;
    scrub(playhead_, false);
  });
}

void MomentDetailModel::scrub(int64_t t, bool debounced) {
  playhead_ = t;
  clearHighlights();
  // Loading from the moment the playhead moves, so that a frame still waiting for the scrub to
  // rest is not reported as unreadable.
  loadingFrame_ = true;
  changed();
  const TaskHandle task = scrubTask_.start();
  const std::weak_ptr<bool> alive = liveness_.watch();
  auto fetch = [this, alive, task, t] {
    if (!Liveness::isAlive(alive) || task.isCancelled()) return;
    fetchFrame(t, task);
  };
  if (debounced) {
    executor_->onMainAfter(scrubDebounce.count(), fetch);
  } else {
    fetch();
  }
}

void MomentDetailModel::refreshFrame(int64_t t) { fetchFrame(t, scrubTask_.start()); }

void MomentDetailModel::fetchFrame(int64_t t, TaskHandle task) {
  const std::weak_ptr<bool> alive = liveness_.watch();
  ++extractionsRunning_;
  frames_.extract(activeDisplay_, t, [this, alive, task, t](FrameImage image) {
    if (!Liveness::isAlive(alive)) return;
    --extractionsRunning_;  // over, even when its frame is no longer wanted
    if (task.isCancelled()) return;
    if (image && image == frame_ && !loadingFrame_) return;  // the frame on screen: nothing to redraw
    if (!image && frames_.openRecording) {
      // No frame may be one not written yet. Whether its recording is still open is asked now,
      // at every try: the window read when it opened says nothing of a close since.
      frames_.openRecording(activeDisplay_, t, [this, alive, task, t](std::optional<int64_t> start) {
        if (!Liveness::isAlive(alive) || task.isCancelled()) return;
        const bool closedSince = !start && openRecordingClosesBy_;
        openRecordingClosesBy_ = start ? std::optional<int64_t>(HEVCChunkWriter::latestCloseNanos(*start)) : std::nullopt;
        showFetched(t, task, nullptr, openRecordingClosesBy_.has_value());
        if (closedSince) reloadWindow();
      });
      return;
    }
    // A recording waited for that closed: the window is read again, so that it and the message
    // under a missing frame say what was recorded, not what was being written.
    const bool closedSince = image && openRecordingClosesBy_;
    openRecordingClosesBy_.reset();
    showFetched(t, task, std::move(image), !image && timeline_->videoClosesBy(t).has_value());
    if (closedSince) reloadWindow();
  });
}

void MomentDetailModel::reloadWindow() {
  if (!loaded_) return;
  const TaskHandle task = loadTask_.start();
  const std::weak_ptr<bool> alive = liveness_.watch();
  timeline_->load(loaded_->center, loaded_->displayId, loaded_->ticks, halfSpanNanos, [this, alive, task] {
    if (Liveness::isAlive(alive) && !task.isCancelled()) changed();
  });
}

void MomentDetailModel::showFetched(int64_t t, TaskHandle task, FrameImage image, bool recordingOpen) {
  frame_ = std::move(image);
  loadingFrame_ = false;
  changed();
  // A frame whose recording is still being written shows once that closes: asked again until
  // it does, for as long as the playhead stays on it.
  if (recordingOpen) {
    const std::weak_ptr<bool> alive = liveness_.watch();
    executor_->onMainAfter(openVideoRecheck.count(), [this, alive, task, t] {
      if (!Liveness::isAlive(alive) || task.isCancelled() || isPlaying_) return;
      fetchFrame(t, task);
    });
  }
  // While sound plays the frame is replaced every second: its boxes would come and go, and
  // each recognition of a whole screen costs a core for a second. They come back when
  // playback stops, on the frame where it stopped.
  if (!isPlaying_) scheduleHighlights(frame_);
}

void MomentDetailModel::scheduleHighlights(const FrameImage& image) {
  if (highlightTerms_.empty() || !image) {
    if (!highlightBoxes_.empty()) {
      highlightBoxes_.clear();
      changed();
    }
    return;
  }
  const TaskHandle task = highlightTask_.start();
  const std::weak_ptr<bool> alive = liveness_.watch();
  executor_->onMainAfter(highlightDelay.count(), [this, alive, task, image] {
    if (!Liveness::isAlive(alive) || task.isCancelled()) return;
    frames_.boxes(image, highlightTerms_, [this, alive, task](std::vector<NormalizedRect> boxes) {
      if (!Liveness::isAlive(alive) || task.isCancelled()) return;
      highlightBoxes_ = std::move(boxes);
      changed();
    });
  });
}

void MomentDetailModel::clearHighlights() {
  highlightTask_.cancel();
  if (!highlightBoxes_.empty()) {
    highlightBoxes_.clear();
    changed();
  }
}

void MomentDetailModel::playerClockChanged(int64_t t) {
  if (!(soundSession_ && isPlaying_ && sound_.status().kind == Kind::playing)) return;
  playhead_ = t;
  changed();
  // Paced by the frame actually shown: while one extraction runs, the next second's frame
  // waits for it, so a slow decode (a 4K frame under load) never piles up extractions.
  if (extractionsRunning_ > 0) return;
  if (t - lastFrameFetch_ >= frameFollowNanos || lastFrameFetch_ - t >= frameFollowNanos) {
    lastFrameFetch_ = t;
    refreshFrame(t);
  }
}

void MomentDetailModel::playerStatusChanged() {
  const Kind kind = sound_.status().kind;
  if (soundSession_ && isPlaying_ && kind != Kind::loading && kind != Kind::playing) {
    isPlaying_ = false;
    soundSession_ = false;
  }
  changed();
}

bool MomentDetailModel::audioAtPlayhead() const { return TimelineAudioPlayer::available(playhead_, timeline_->audioSpans()); }

void MomentDetailModel::togglePlay() {
  if (isPlaying_) {
    stopPlay();
  } else if (soundOn_ && audioAtPlayhead()) {
    startSoundPlay();
  } else {
    startPlay();
  }
}

void MomentDetailModel::toggleSound() {
  soundOn_ = !soundOn_;
  changed();
  if (!isPlaying_) return;
  stopPlay();
  if (soundOn_ && audioAtPlayhead()) {
    startSoundPlay();
  } else {
    startPlay();
  }
}

void MomentDetailModel::startPlay() {
  isPlaying_ = true;
  soundSession_ = false;
  clearHighlights();
  changed();
  skimStep(playTask_.start());
}

void MomentDetailModel::skimStep(TaskHandle task) {
  if (task.isCancelled() || !isPlaying_) return;
  const int64_t next = playhead_ + skimStepNanos;
  // Skimming ends where the window does, or where time had got to when it was read.
  if (timeline_->until() < next) {
    stopPlay();
    return;
  }
  playhead_ = next;
  changed();
  const std::weak_ptr<bool> alive = liveness_.watch();
  frames_.extract(activeDisplay_, next, [this, alive, task](FrameImage image) {
    if (!Liveness::isAlive(alive) || task.isCancelled()) return;
    frame_ = std::move(image);
    loadingFrame_ = false;
    changed();
    executor_->onMainAfter(skimPause.count(), [this, alive, task] {
      if (!!Liveness::isAlive(alive)) skimStep(task);
    });
  });
}

void MomentDetailModel::startSoundPlay() {
  isPlaying_ = true;
  soundSession_ = true;
  lastFrameFetch_ = playhead_;
  clearHighlights();
  changed();
  sound_.play(playhead_);
}

void MomentDetailModel::stopPlay() {
  isPlaying_ = false;
  soundSession_ = false;
  playTask_.cancel();
  sound_.stop();
  changed();
  scheduleHighlights(frame_);
}

void MomentDetailModel::handleScrub(int64_t t) {
  if (isPlaying_ && soundSession_) {
    stopPlay();
    scrub(t, true);
  } else {
    const bool wasPending = pendingSoundResume_;
    stopPlay();
    scrub(t, true);
    if (!wasPending) return;
  }
  pendingSoundResume_ = true;
  const TaskHandle task = resumeTask_.start();
  const std::weak_ptr<bool> alive = liveness_.watch();
  executor_->onMainAfter(soundResumeDelay.count(), [this, alive, task] {
    if (!Liveness::isAlive(alive) || task.isCancelled()) return;
    if (!pendingSoundResume_) return;
    pendingSoundResume_ = false;
    if (audioAtPlayhead()) {
      startSoundPlay();
    } else {
      changed();
    }
  });
}

void MomentDetailModel::chooseDisplay(int64_t optionId) {
  activeDisplay_ = optionId == -1 ? std::nullopt : std::optional<int64_t>(optionId);
  scrub(playhead_, false);
}

void MomentDetailModel::toggleTranscript() {
  showTranscript_ = !showTranscript_;
  changed();
}

void MomentDetailModel::openUtterance(const MomentTimeline::Utterance& utterance) {
  const bool resumeSound = isPlaying_ && soundSession_;
  stopPlay();
  scrub(utterance.t, false);
  if (resumeSound) startSoundPlay();
}

void MomentDetailModel::setFullScreen(bool fullScreen) {
  if (fullScreen == isFullScreen_) return;
  isFullScreen_ = fullScreen;
  changed();
}

void MomentDetailModel::disappear() {
  stopPlay();
  loadTask_.cancel();
  playTask_.cancel();
  scrubTask_.cancel();
  resumeTask_.cancel();
  highlightTask_.cancel();
}

std::optional<MomentTimeline::Utterance> MomentDetailModel::currentUtterance() const {
  std::optional<MomentTimeline::Utterance> last;
  for (const auto& u : timeline_->utterances()) {
    if (u.t <= playhead_) last = u;
  }
  if (!last || playhead_ - last->t > utteranceHoldNanos) return std::nullopt;
  return last;
}

MomentDetailModel::SoundButton MomentDetailModel::soundButton() const {
  if (!audioAtPlayhead()) return {"speaker.slash", "No playable audio at this point (aged out or not recorded)", false};
  if (soundOn_) return {"speaker.wave.2.fill", "Sound on \u2014 play follows the audio", true};
  return {"speaker.slash.fill", "Sound off \u2014 play skims", false};
}

std::string MomentDetailModel::playTooltip() const {
  return soundOn_ && audioAtPlayhead() ? "Play with sound (real-time)" : "Skim the screen (no audio here)";
}

std::string MomentDetailModel::soundError() const {
  const auto status = sound_.status();
  if (status.kind == Kind::unavailable && (soundSession_ || soundOn_)) return status.reason;
  return {};
}

bool MomentDetailModel::showsSoundSpinner() const { return sound_.status().kind == Kind::loading && soundSession_; }

std::string MomentDetailModel::frameMessage() const {
  if (const auto error = timeline_->readError()) return *error;
  if (frames_.hasExtractor && !frames_.hasExtractor()) return "Frame extraction unavailable.";
  switch (timeline_->availability(playhead_)) {
    case MomentTimeline::Availability::videoFrame:
      // A fetch that came back without a picture is over: the frame could not be decoded, and
      // waiting longer shows nothing more, unless its video is still being written.
      if (loadingFrame_) return "Loading\u2026";
      if (const auto closesBy = frames_.openRecording ? openRecordingClosesBy_ : timeline_->videoClosesBy(playhead_)) {
        return BrowseTexts::openVideoMessage(*closesBy, timeline_->until());
      }
      return "This frame could not be read back from its video.";
    case MomentTimeline::Availability::agedOutFrame:
      return "Screenshot aged out to save space \u2014 the text here is still searchable.";
    case MomentTimeline::Availability::capturedWithoutFrame:
      return "No frame was retained at this point.";
    case MomentTimeline::Availability::notCaptured:
      break;
  }
  return "No capture here \u2014 a gap, not a recording.";
}

std::string MomentDetailModel::fullScreenLabel() const { return isFullScreen_ ? "Exit Full Screen" : "Full Screen"; }

}  // namespace orlume::app
