// The recall panel's and the moment window's share of the app controller: the recall model,
// the timeline player coupled with the one-segment player, the panel's view and the actions its
// keys trigger, the moment window and where a citation or a deep open leads. The controller
// makes one, lazily, and routes the panel's keys and other windows' requests to it. Main thread
// only.
#pragma once

#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "OrlumeCore/Storage/CaptureClock.hpp"
#include "orlume/AppCore/AudioPlayer.hpp"
#include "orlume/AppCore/FrameStore.hpp"
#include "orlume/AppCore/MomentDetailModel.hpp"
#include "orlume/AppCore/RecallViewModel.hpp"
#include "orlume/AppCore/TimelineAudioPlayer.hpp"
#include "orlume/AppCore/TimelineModel.hpp"
#include "orlume/UI/MomentWindow.hpp"
#include "orlume/UI/RecallView.hpp"

namespace orlume::ui {

class RecallSurfaces {
 public:
  struct Services {
    app::OpenReader openReader;
    app::RecallViewModel::MakeRAG makeRAG;
    // Whether a language-model key is at hand (any thread); none: the ask footer claims nothing.
    std::function<bool()> hasCloudModel = nullptr;
    app::TimelineAudioPlayer::ResolveEnv resolveEnv;
    std::shared_ptr<app::AppExecutor> executor;
    std::shared_ptr<app::SoundOutput> output;
    std::shared_ptr<app::FrameStore> frames;
    std::shared_ptr<app::AudioPlayer> audioPlayer;  // the one-segment player of play buttons
    // Term boxes on a frame; nothing when text recognition is unavailable.
    std::function<void(app::FrameImage, std::vector<std::string>, std::function<void(std::vector<NormalizedRect>)>)>
        boxes;
    // The entity chips of [start, end] (at most 8), on the main thread; empty when unreadable.
    std::function<void(int64_t, int64_t, std::function<void(std::vector<app::EntityChip>)>)> loadEntities;
    std::function<void(std::string_view)> log;
    // The panel: its height, its zooming dismissal (which also ends its key handling), showing
    // it again, and the browse window with an optional query.
    std::function<void(int height)> setPanelHeight;
    std::function<void()> dismissPanel;
    std::function<void()> showPanel;
    std::function<void(std::optional<std::string> query)> openBrowse;
    // What a search that found nothing says about the store; none: nothing.
    app::RecallViewModel::NoHitsNote noHitsNote = nullptr;
  };

  explicit RecallSurfaces(Services services);
  ~RecallSurfaces();
  RecallSurfaces(const RecallSurfaces&) = delete;
  RecallSurfaces& operator=(const RecallSurfaces&) = delete;

  app::RecallViewModel& recallVM() { return *recallVM_; }
  app::TimelineAudioPlayer& timelineAudio() { return *timelineAudio_; }
  MomentWindowController& momentWindow() { return momentWindow_; }

  // The panel's content, built once and kept by the panel.
  RecallView* makeRecallView();
  RecallView* recallView() const { return recallView_; }

  // What the panel's keys do.
  void toggleMode();
  void peekSelected();
  void openSelected();
  void submitAsk();
  void closePeek();
  void cancelAsk();
  void moveSelection(int step);

  // Opens a moment in the moment window, windowed, and dismisses the panel; the panel comes
  // back when the window closes.
  void openInWindow(const app::MomentGroup& moment);
  // A cited source of an answer, peeked at in the panel.
  void openCitation(const Citation& citation);
  // A deep open from another window: the instant in full screen; `onDismiss` when it closes.
  void openDeep(int64_t instant, std::optional<int64_t> displayId, const std::optional<std::string>& query,
                std::function<void()> onDismiss);
  // Silences both players before the app ends.
  void willTerminate();

 private:
  Services services_;
  std::shared_ptr<app::RecallViewModel> recallVM_;
  std::shared_ptr<app::TimelineAudioPlayer> timelineAudio_;
  std::shared_ptr<app::TimelineModel> timeline_;
  MomentWindowController momentWindow_;
  RecallView* recallView_ = nullptr;
};

// A one-facet moment at `instant`: a citation or a deep open seen as a recalled moment.
app::MomentGroup momentAt(int64_t instant, int tzOffset, std::optional<int64_t> displayId,
                          std::optional<std::string> frameLocator, std::optional<int64_t> audioSegmentId, bool spoken);
// The moment a deep open shows: one screen facet at `instant` on that display, its time shown
// at the offset `zone` had then (so a day pane opened across a clock change reads its own time).
app::MomentGroup deepOpenMoment(int64_t instant, std::optional<int64_t> displayId, const TimeZone& zone);

}  // namespace orlume::ui
