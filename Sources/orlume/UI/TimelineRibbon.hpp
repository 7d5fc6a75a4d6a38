// The strip under the frame in the day view and the moment window: two thin lanes showing, for
// the window a timeline model loaded, when the screen was captured and how much of it is still
// video, when audio was recorded and where capture stopped; the playhead over them, clock labels
// and a legend under them. Pressing or dragging moves the playhead and reports it; resting the
// pointer shows the frame of that instant in a card above. It reads the model and never changes
// it. Main thread only.
#pragma once

#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "orlume/AppCore/HoverPreviewModel.hpp"
#include "orlume/AppCore/RibbonLayout.hpp"
#include "orlume/AppCore/TimelineModel.hpp"

namespace orlume::app {

class FramePreviewCard;

class TimelineRibbon final : public QWidget {
  Q_OBJECT
 public:
  // The lanes' area; the axis and legend rows follow 5 points below each other.
  static constexpr int laneAreaTop = 0;

  // `previewFrames` may be null: then no hover card is shown and the hover is ignored.
  TimelineRibbon(std::shared_ptr<AppExecutor> executor, std::shared_ptr<FrameStore> previewFrames,
                 QWidget* parent = nullptr);
  ~TimelineRibbon() override;

  // Follows `model`: redraws whenever it publishes.
  void setModel(std::shared_ptr<TimelineModel> model);
  // Shows one state of a timeline (what setModel does on every change).
  void setState(TimelineModel::State state);
  void setPlayhead(int64_t playhead);
  int64_t playhead() const noexcept { return playhead_; }
  void setTzOffset(int tzOffset) { tzOffset_ = tzOffset; update(); }
  void setPreviewDisplay(std::optional<int64_t> display) { previewDisplay_ = display; }
  // Called with the instant under the pointer on every press and drag movement.
  std::function<void(int64_t)> onScrub;

  const RibbonLayout& layout() const noexcept { return layout_; }
  const HoverPreviewModel& hover() const noexcept { return hover_; }
  QSize sizeHint() const override;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void leaveEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void scrub(double x);
  void placeCard();
  int axisTop() const;
  // Where the playhead is drawn, and what a repaint of it there covers.
  double playheadX() const;
  QRect playheadStrip(double x) const;

  RibbonLayout layout_;
  TimelineModel::State state_;
  std::shared_ptr<TimelineModel> model_;
  ChangeObservers::Token modelToken_ = 0;
  std::shared_ptr<FrameStore> previewFrames_;
  std::optional<int64_t> previewDisplay_;
  HoverPreviewModel hover_;
  FramePreviewCard* card_;
  int64_t playhead_ = 0;
  int tzOffset_ = 0;
};

}  // namespace orlume::app
