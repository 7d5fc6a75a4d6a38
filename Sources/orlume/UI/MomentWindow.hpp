// The moment window: one top-level window, made on first use and kept, that replays a recalled
// moment. Every show swaps in a new detail view (frame at the playhead with the query's terms
// boxed, back button, clock and caption chips, the control bar with its ribbon, the transcript
// drawer) over a new MomentDetailModel. Escape leaves full screen, else closes; closing tells
// the opener. Main thread only.
#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "orlume/AppCore/MomentDetailModel.hpp"
#include "orlume/AppCore/TimelineAudioPlayer.hpp"

class QLabel;
class QPushButton;
class QScrollArea;
class QSlider;
class QVBoxLayout;

namespace orlume::ui {

// What the window needs of the app for every moment.
struct MomentWindowServices {
  std::shared_ptr<app::MomentTimeline> timeline;
  app::MomentFrames frames;
  std::shared_ptr<app::TimelineAudioPlayer> audio;
  std::shared_ptr<app::AppExecutor> executor;
};

class MomentDetailView;

class MomentWindow : public QWidget {
  Q_OBJECT
 public:
  MomentWindow();
  std::function<void()> onDismiss;
  MomentDetailView* detail() const { return detail_; }
  void setDetail(MomentDetailView* detail);

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QVBoxLayout* layout_;
  MomentDetailView* detail_ = nullptr;
};

class MomentDetailView : public QWidget {
  Q_OBJECT
 public:
  MomentDetailView(app::MomentGroup moment, std::vector<std::string> terms, const MomentWindowServices& services,
                   std::function<void()> toggleFullScreen, std::function<void()> onBack, QWidget* parent = nullptr);
  ~MomentDetailView() override;

  app::MomentDetailModel& model() { return *model_; }
  void refresh();
  // The frame area's rendering (tests take it as an image).
  QWidget* frameArea() const { return canvas_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void playerChanged();
  void rebuildTranscript();
  // Marks the line at the playhead and keeps it in view, as the drawer's rules say.
  void followCurrentLine();

  std::unique_ptr<app::MomentDetailModel> model_;
  std::shared_ptr<app::TimelineAudioPlayer> audio_;
  app::ChangeObservers::Token modelToken_ = 0;
  app::ChangeObservers::Token audioToken_ = 0;
  app::TimelineAudioPlayer::Status lastStatus_;
  int64_t lastClock_ = 0;
  QWidget* canvas_;
  QLabel* clock_;
  QLabel* caption_;
  QPushButton* play_;
  QPushButton* sound_;
  QPushButton* transcriptButton_;
  QLabel* spinner_;
  QLabel* soundError_;
  QWidget* displays_;
  QPushButton* fullScreen_;
  QSlider* ribbon_;
  QWidget* drawer_;
  QVBoxLayout* drawerRows_;
  QScrollArea* drawerScroll_ = nullptr;
  std::vector<int64_t> drawerIds_;
  std::vector<QWidget*> drawerRowWidgets_;
  std::optional<int64_t> shownCurrent_;
  bool drawerWasShown_ = false;
  bool dragging_ = false;
};

class MomentWindowController {
 public:
  explicit MomentWindowController(MomentWindowServices services) : services_(std::move(services)) {}
  // The window goes with its controller, before the services its view holds.
  ~MomentWindowController();
  MomentWindowController(const MomentWindowController&) = delete;
  MomentWindowController& operator=(const MomentWindowController&) = delete;

  void show(const app::MomentGroup& moment, bool enterFullScreen, std::vector<std::string> highlightTerms,
            std::function<void()> onDismiss);
  MomentWindow* window() const { return window_; }

 private:
  MomentWindowServices services_;
  QPointer<MomentWindow> window_;
};

}  // namespace orlume::ui
