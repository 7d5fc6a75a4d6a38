// The state and decisions behind the moment window: where the playhead stands on the 90-minute
// window around a recalled moment, which frame is fetched for it, the boxes of the query's
// terms on that frame, and playback: skimming one second of recorded time per 200 ms step, or
// sound through the timeline player whose clock the playhead follows, with the sound resuming
// 400 ms after a scrub comes to rest. The window's widgets only draw this state and forward
// clicks. Main thread only; every fetch, skim step, resumption and highlight is a cancellable
// task in one slot, so a stale result never lands.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "OrlumeCore/Capture/NormalizedRect.hpp"
#include "OrlumeCore/Capture/PixelImage.hpp"
#include "orlume/AppCore/AppExecutor.hpp"
#include "orlume/AppCore/RecallModels.hpp"
#include "orlume/AppCore/TaskSlot.hpp"
#include "orlume/AppCore/TimelineAudioPlayer.hpp"
#include "orlume/AppCore/TimelineModel.hpp"

namespace orlume::app {

using FrameImage = std::shared_ptr<const PixelImage>;

// What the moment window reads of the shared timeline window model: the model itself in the
// app (TimelineWindow), a scripted one in tests.
class MomentTimeline {
 public:
  using Tick = TimelineModel::Tick;
  using DisplayOption = TimelineModel::DisplayOption;
  using Span = TimelineModel::Span;
  using Utterance = TimelineModel::Utterance;
  using Availability = TimelineModel::FrameAvailability;

  virtual ~MomentTimeline() = default;
  // Reads the window of `halfSpan` on each side of `center` for the display, off the main
  // thread, and calls `done` on the main thread when the reads below hold the new window.
  virtual void load(int64_t center, std::optional<int64_t> displayId, std::vector<Tick> ticks, int64_t halfSpan,
                    std::function<void()> done) = 0;
  virtual std::vector<DisplayOption> availableDisplays() const = 0;
  virtual std::vector<Span> audioSpans() const = 0;
  virtual std::vector<Utterance> utterances() const = 0;
  virtual int64_t windowStart() const = 0;
  virtual int64_t windowEnd() const = 0;
  // The last instant of the window that had happened when it was read: nothing after it plays.
  virtual int64_t until() const { return windowEnd(); }
  // The failure of the last window read, shown in place of a frame.
  virtual std::optional<std::string> readError() const = 0;
  virtual Availability availability(int64_t at) const = 0;
  // TimelineModel::videoClosesBy; none where nothing tells an open chunk.
  virtual std::optional<int64_t> videoClosesBy(int64_t) const { return std::nullopt; }
  // Everything the ribbon draws of the window: lanes, gaps, ticks. Without a whole model
  // behind it, what the reads above give.
  virtual TimelineModel::State ribbonState() const;
};

// The app's timeline model as the moment window reads it: a load is done when the model
// publishes the window it asked for.
class TimelineWindow final : public MomentTimeline {
 public:
  explicit TimelineWindow(std::shared_ptr<TimelineModel> model);
  ~TimelineWindow() override;

  void load(int64_t center, std::optional<int64_t> displayId, std::vector<Tick> ticks, int64_t halfSpan,
            std::function<void()> done) override;
  std::vector<DisplayOption> availableDisplays() const override { return model_->state().availableDisplays; }
  std::vector<Span> audioSpans() const override { return model_->state().audioSpans; }
  std::vector<Utterance> utterances() const override { return model_->state().utterances; }
  int64_t windowStart() const override { return model_->state().windowStart; }
  int64_t windowEnd() const override { return model_->state().windowEnd; }
  int64_t until() const override { return std::min(model_->state().until, model_->state().windowEnd); }
  std::optional<std::string> readError() const override { return model_->state().readError; }
  Availability availability(int64_t at) const override { return model_->availability(at); }
  std::optional<int64_t> videoClosesBy(int64_t at) const override { return model_->videoClosesBy(at); }
  TimelineModel::State ribbonState() const override { return model_->state(); }

 private:
  std::shared_ptr<TimelineModel> model_;
  ChangeObservers::Token token_;
  std::optional<std::pair<int64_t, int64_t>> awaited_;
  std::function<void()> done_;
};

// The frames and term boxes of the window; both answer on the main thread.
struct MomentFrames {
  // False while no frame extractor could be made (every fetch gives none); asked afresh each
  // time, since the extractor may come once the database exists. Absent: there is one.
  std::function<bool()> hasExtractor;
  // The frame at the locator (version 1, display, capture ns), or none.
  std::function<void(std::optional<int64_t> displayId, int64_t at, std::function<void(FrameImage)> done)> extract;
  std::function<void(FrameImage image, std::vector<std::string> terms,
                     std::function<void(std::vector<NormalizedRect>)> done)>
      boxes;
  // The start of the recording still being written that holds the instant (FrameStore::
  // openRecording), asked when a fetch came back without a frame; none once it closed. Absent:
  // the timeline's window, as it was read, tells an open recording.
  std::function<void(std::optional<int64_t> displayId, int64_t at, std::function<void(std::optional<int64_t> start)> done)>
      openRecording;
  // Lets go of what the extractor keeps open for playing back; called when the window closes.
  // Absent: nothing to let go of.
  std::function<void()> release;
};

// The timeline player as the window drives it.
struct MomentSound {
  std::function<void(int64_t from)> play;
  std::function<void()> stop;
  std::function<TimelineAudioPlayer::Status()> status;
};

class MomentDetailModel {
 public:
  static constexpr int64_t halfSpanNanos = 2'700'000'000'000;  // 45 minutes
  static constexpr std::chrono::milliseconds scrubDebounce{70};
  static constexpr std::chrono::milliseconds highlightDelay{120};
  static constexpr std::chrono::milliseconds skimPause{200};
  static constexpr std::chrono::milliseconds soundResumeDelay{400};
  static constexpr std::chrono::milliseconds openVideoRecheck{5000};
  static constexpr int64_t skimStepNanos = 1'000'000'000;
  static constexpr int64_t frameFollowNanos = 1'000'000'000;
  static constexpr int64_t utteranceHoldNanos = 15'000'000'000;

  MomentDetailModel(MomentGroup moment, std::vector<std::string> highlightTerms, std::shared_ptr<MomentTimeline> timeline,
                    MomentFrames frames, MomentSound sound, std::shared_ptr<AppExecutor> executor);
  ~MomentDetailModel();
  MomentDetailModel(const MomentDetailModel&) = delete;
  MomentDetailModel& operator=(const MomentDetailModel&) = delete;

  ChangeObservers& observers() { return observers_; }

  const MomentGroup& moment() const { return moment_; }
  const std::vector<std::string>& highlightTerms() const { return highlightTerms_; }
  MomentTimeline& timeline() const { return *timeline_; }
  int64_t playhead() const { return playhead_; }
  const FrameImage& frame() const { return frame_; }
  bool loadingFrame() const { return loadingFrame_; }
  bool isFullScreen() const { return isFullScreen_; }
  bool isPlaying() const { return isPlaying_; }
  bool soundOn() const { return soundOn_; }
  bool soundSession() const { return soundSession_; }
  bool showTranscript() const { return showTranscript_; }
  bool pendingSoundResume() const { return pendingSoundResume_; }
  const std::optional<int64_t>& activeDisplay() const { return activeDisplay_; }
  const std::vector<NormalizedRect>& highlightBoxes() const { return highlightBoxes_; }

  // Places the playhead on the primary hit, loads the window around it and fetches its frame.
  // A load still running for an earlier moment is dropped when it completes.
  void initialLoad();
  void scrub(int64_t t, bool debounced);
  void refreshFrame(int64_t t);
  void scheduleHighlights(const FrameImage& image);
  void clearHighlights();

  // The player's clock moved: while sound plays, the playhead follows and a frame is fetched
  // per second of sound.
  void playerClockChanged(int64_t t);
  // The player's status changed: sound playback ends when the player is idle or unavailable.
  void playerStatusChanged();

  void togglePlay();
  void toggleSound();
  void startPlay();
  void startSoundPlay();
  void stopPlay();
  void handleScrub(int64_t t);
  // The display picker: -1 stands for the display recorded without an id.
  void chooseDisplay(int64_t optionId);
  void toggleTranscript();
  void openUtterance(const MomentTimeline::Utterance& utterance);
  // The window's own full-screen state; other windows of the app have no say.
  void setFullScreen(bool fullScreen);
  // The window went away: playback stops and every task ends.
  void disappear();

  bool audioAtPlayhead() const;
  std::optional<MomentTimeline::Utterance> currentUtterance() const;

  // What the control bar shows, decided here so that it is the same wherever it is drawn.
  struct SoundButton {
    std::string symbol;
    std::string tooltip;
    bool accent = false;
  };
  SoundButton soundButton() const;
  std::string playTooltip() const;
  // The orange line under the sound controls, or empty.
  std::string soundError() const;
  bool showsSoundSpinner() const;
  // Why there is no frame at the playhead, shown under the placeholder symbol.
  std::string frameMessage() const;
  std::string fullScreenLabel() const;

 private:
  // The frame at `t` for the active display, shown unless `task` was cancelled meanwhile.
  void fetchFrame(int64_t t, TaskHandle task);
  // Puts the fetched frame (or none) on screen; while `recordingOpen` asks again later.
  void showFetched(int64_t t, TaskHandle task, FrameImage image, bool recordingOpen);
  // Reads the window of the initial load again (a recording it showed open has closed since).
  void reloadWindow();
  void skimStep(TaskHandle task);
  void changed();

  MomentGroup moment_;
  std::vector<std::string> highlightTerms_;
  std::shared_ptr<MomentTimeline> timeline_;
  MomentFrames frames_;
  MomentSound sound_;
  std::shared_ptr<AppExecutor> executor_;
  ChangeObservers observers_;

  int64_t playhead_ = 0;
  FrameImage frame_;
  bool loadingFrame_ = true;
  bool isFullScreen_ = false;
  bool isPlaying_ = false;
  std::optional<int64_t> activeDisplay_;
  TaskSlot loadTask_;
  TaskSlot scrubTask_;
  TaskSlot playTask_;
  bool soundOn_ = true;
  bool soundSession_ = false;
  bool showTranscript_ = false;
  int64_t lastFrameFetch_ = 0;
  int extractionsRunning_ = 0;  // fetches of frames whose extraction has not come back
  // The latest close of the recording still being written that holds the frame missing at the
  // playhead, as asked after that fetch; none when it is closed or none was asked.
  std::optional<int64_t> openRecordingClosesBy_;
  // What the initial load asked for, to read the same window again.
  struct LoadedWindow {
    int64_t center = 0;
    std::optional<int64_t> displayId;
    std::vector<MomentTimeline::Tick> ticks;
  };
  std::optional<LoadedWindow> loaded_;
  TaskSlot resumeTask_;
  bool pendingSoundResume_ = false;
  std::vector<NormalizedRect> highlightBoxes_;
  TaskSlot highlightTask_;
  Liveness liveness_;
};

}  // namespace orlume::app
