// The moment window: one top-level window, made on first use and kept, that replays a recalled
// moment. Every show swaps in a new detail view over a new MomentDetailModel, in layers from
// back to front: the frame at the playhead (zoomable, the query's terms boxed), the accent glow
// frame, the back button and clock chip, the caption of the line being heard, the control bar
// with the timeline ribbon, and the transcript drawer sliding in at the right. The view opens
// out of a blur; a closed window opens with a short zoom. Escape leaves full screen, else
// closes; closing tells the opener. Main thread only.
#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orlume/AppCore/MomentDetailModel.hpp"
#include "orlume/AppCore/TimelineAudioPlayer.hpp"

class QFrame;
class QLabel;
class QPushButton;
class QScrollArea;
class QVariantAnimation;
class QVBoxLayout;

namespace orlume::app {
class TimelineRibbon;
class ZoomableImageView;
}  // namespace orlume::app

namespace orlume::ui {

class CapsuleSegmented;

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
  static constexpr size_t kDrawerBatch = 40;
  MomentDetailView(app::MomentGroup moment, std::vector<std::string> terms, const MomentWindowServices& services,
                   std::function<void()> toggleFullScreen, std::function<void()> onBack, QWidget* parent = nullptr);
  ~MomentDetailView() override;

  app::MomentDetailModel& model() { return *model_; }
  void refresh();
  // The frame image with its boxes (tests take it as an image), the ribbon and the drawer.
  app::ZoomableImageView* imageView() const { return imageView_; }
  app::TimelineRibbon* ribbon() const { return ribbon_; }
  QWidget* drawer() const { return drawer_; }
  // How many of the drawer's lines have rows so far (they are built as the list scrolls).
  size_t drawerRowsBuilt() const { return drawerRowWidgets_.size(); }
  QScrollArea* drawerScroll() const { return drawerScroll_; }
  // Where the drawer comes to rest while it is shown.
  int drawerRestX() const { return width() - drawer_->width(); }

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  QWidget* buildControlBar();
  QWidget* buildDrawer();
  void playerChanged();
  void showFrame();
  void showCaption();
  void showDisplays();
  void slideDrawer();
  void placeLayers();
  void stackLayers();
  void rebuildTranscript();
  // Builds drawer rows up to `count` lines; buildVisibleDrawerRows builds the next batch when
  // the list is scrolled near its last built row.
  void buildDrawerRows(size_t count);
  void buildVisibleDrawerRows();
  // Marks the line at the playhead and keeps it in view, as the drawer's rules say.
  void followCurrentLine();
  void scrollDrawerTo(QWidget* row, bool animated);
  // The opening: the whole view comes into focus from a blur.
  void animateIn();

  std::unique_ptr<app::MomentDetailModel> model_;
  std::shared_ptr<app::TimelineAudioPlayer> audio_;
  app::ChangeObservers::Token modelToken_ = 0;
  app::ChangeObservers::Token audioToken_ = 0;
  app::TimelineAudioPlayer::Status lastStatus_;
  int64_t lastClock_ = 0;
  std::optional<int64_t> clockSecond_;  // the second the clock chip shows

  app::ZoomableImageView* imageView_ = nullptr;
  QWidget* placeholder_ = nullptr;
  QWidget* spinnerBox_ = nullptr;
  QLabel* frameMessage_ = nullptr;
  QWidget* vignette_ = nullptr;
  QWidget* back_ = nullptr;
  QLabel* clock_ = nullptr;
  QFrame* caption_ = nullptr;
  QLabel* captionWho_ = nullptr;
  QLabel* captionText_ = nullptr;
  QFrame* bar_ = nullptr;
  QPushButton* play_ = nullptr;
  QPushButton* sound_ = nullptr;
  QPushButton* transcriptButton_ = nullptr;
  QWidget* spinner_ = nullptr;
  QLabel* soundError_ = nullptr;
  QWidget* displays_ = nullptr;
  QLabel* displayDetail_ = nullptr;
  CapsuleSegmented* picker_ = nullptr;
  QPushButton* fullScreen_ = nullptr;
  app::TimelineRibbon* ribbon_ = nullptr;
  QWidget* drawer_ = nullptr;
  QVBoxLayout* drawerRows_ = nullptr;
  QScrollArea* drawerScroll_ = nullptr;
  QVariantAnimation* drawerSlide_ = nullptr;
  QVariantAnimation* drawerScrollMove_ = nullptr;
  QVariantAnimation* captionFade_ = nullptr;

  app::FrameImage shownFrame_;
  QImage shownImage_;
  std::vector<NormalizedRect> shownBoxes_;
  std::vector<app::MomentTimeline::DisplayOption> shownDisplays_;
  std::pair<int64_t, int64_t> shownWindow_{0, 0};
  std::optional<int64_t> shownCaption_;
  std::vector<int64_t> drawerIds_;
  std::vector<app::MomentTimeline::Utterance> drawerLines_;  // rows exist for the first drawerRowWidgets_.size()
  std::vector<QWidget*> drawerRowWidgets_;
  std::optional<int64_t> shownCurrent_;
  bool drawerWasShown_ = false;
  bool drawerOpen_ = false;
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
