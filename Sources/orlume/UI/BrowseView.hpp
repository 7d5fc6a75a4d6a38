// The browse window's root view: a sidebar (title, the four modes, the error banner and the
// mode's list) beside the pane of the current mode. It holds no data: it shows the browse
// model's state, loads the day list when shown, each list on the first visit of its mode, and
// refreshes the surface once a minute and when the app becomes active again. GUI thread only.
#pragma once

#include <QButtonGroup>
#include <QLabel>
#include <QStackedWidget>
#include <QTimer>
#include <QWidget>

#include "orlume/AppCore/BrowseViewModel.hpp"
#include "orlume/UI/BrowseWidgets.hpp"

namespace orlume::app {

class BrowseView : public QWidget {
  Q_OBJECT

 public:
  // The models outlive the view: the browse model, the browse window's own timeline model and
  // the app's frame store. The callbacks open the moment window and ask about a text.
  BrowseView(BrowseViewModel& vm, TimelineModel& timeline, FrameStore& frames, OpenDeep onOpenDeep,
             AskAbout onAskAbout, QWidget* parent = nullptr);
  ~BrowseView() override;

  // The browse window's Escape: steps back out of the drill-down, or says there was nothing to
  // step back from (the window then closes).
  bool escapeBack() { return vm_.escapeBack(); }

  // Redraws from the model's state now (normally coalesced after the model's changes).
  void refresh();

 protected:
  void showEvent(QShowEvent* event) override;
  void hideEvent(QHideEvent* event) override;

 private:
  void scheduleRefresh();
  void modeTask();
  void minutePass();

  BrowseViewModel& vm_;
  QButtonGroup modes_;
  QLabel* banner_;
  QStackedWidget* sidebars_;
  QStackedWidget* panes_;
  DaySidebar* daySidebar_;
  EntitySidebar* entitySidebar_;
  MeetingSidebar* meetingSidebar_;
  DayPane* dayPane_;
  WeekPane* weekPane_;
  ProfilePane* profilePane_;
  MeetingPane* meetingPane_;
  QTimer minute_;
  DayKey lastKnownToday_;
  bool refreshQueued_ = false;
  ChangeObservers::Token observation_ = 0;
  BrowseViewModel::Mode shownMode_;
};

}  // namespace orlume::app
