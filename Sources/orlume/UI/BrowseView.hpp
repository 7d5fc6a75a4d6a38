// The browse window's root view: a sidebar (title, the four modes, the error banner and the
// mode's list) beside the pane of the current mode over the window backdrop tinted for that
// mode. It holds no data: it shows the browse model's state, loads the day list when shown,
// each list on the first visit of its mode, and refreshes the surface once a minute and when
// the app becomes active again. It opens slightly blurred and sharpens. GUI thread only.
#pragma once

#include <QLabel>
#include <QStackedWidget>
#include <QTimer>
#include <QWidget>

#include <memory>

#include "orlume/AppCore/AudioPlayer.hpp"
#include "orlume/AppCore/BrowseViewModel.hpp"
#include "orlume/UI/BrowseWidgets.hpp"
#include "orlume/UI/CraftKit.hpp"

class QGridLayout;

namespace orlume::ui {
class SeenWatch;
}

namespace orlume::app {

class BrowseView : public QWidget {
  Q_OBJECT

 public:
  // The models outlive the view: the browse model, the browse window's own timeline model, the
  // app's frame store and its player of transcript lines (none: lines show no play button).
  // The callbacks open the moment window and ask about a text.
  BrowseView(BrowseViewModel& vm, std::shared_ptr<TimelineModel> timeline, std::shared_ptr<FrameStore> frames,
             std::shared_ptr<AudioPlayer> audio, OpenDeep onOpenDeep, AskAbout onAskAbout, QWidget* parent = nullptr);
  // The same over models the caller keeps for the life of the app (not shared), without a
  // player of transcript lines.
  BrowseView(BrowseViewModel& vm, TimelineModel& timeline, FrameStore& frames, OpenDeep onOpenDeep,
             AskAbout onAskAbout, QWidget* parent = nullptr);
  ~BrowseView() override;

  // The browse window's Escape: steps back out of the drill-down, or says there was nothing to
  // step back from (the window then closes).
  bool escapeBack() { return vm_.escapeBack(); }

  // Redraws from the model's state now (normally coalesced after the model's changes).
  void refresh();

  ui::CapsuleSegmented* modeSwitch() const noexcept { return modes_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void scheduleRefresh();
  void modeTask();
  void minutePass();
  void sharpen();
  void fadeIn(QWidget* widget);

  BrowseViewModel& vm_;
  ui::CapsuleSegmented* modes_;
  QWidget* banner_;
  QLabel* bannerText_;
  QStackedWidget* sidebars_;
  QStackedWidget* panes_;
  QGridLayout* detail_;
  ui::CraftBackground* backdrop_ = nullptr;
  QWidget* split_;
  DaySidebar* daySidebar_;
  EntitySidebar* entitySidebar_;
  MeetingSidebar* meetingSidebar_;
  DayPane* dayPane_;
  WeekPane* weekPane_;
  ProfilePane* profilePane_;
  MeetingPane* meetingPane_;
  QTimer minute_;
  ui::SeenWatch* seen_ = nullptr;  // made once the view is in its window
  bool pausedUnseen_ = false;      // the minute's work waits until the window is seen again
  DayKey lastKnownToday_;
  bool refreshQueued_ = false;
  bool animateSwap_ = false;  // the next mode swap came from the mode switch and fades in
  ChangeObservers::Token observation_ = 0;
  BrowseViewModel::Mode shownMode_;
  bool backdropShown_ = false;
};

}  // namespace orlume::app
