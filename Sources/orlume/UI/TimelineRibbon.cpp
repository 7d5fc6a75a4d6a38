#include "orlume/UI/TimelineRibbon.hpp"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

#include "orlume/AppCore/RecallModels.hpp"
#include "orlume/UI/FrameImage.hpp"
#include "orlume/UI/RibbonHover.hpp"

namespace orlume::app {

namespace {

constexpr int kRowSpacing = 5;
constexpr double kKnobRadius = 4.5;
constexpr double kCardRaise = 124.25;

QColor colour(RibbonLayout::Fill fill, const QPalette& palette, double opacity) {
  using Fill = RibbonLayout::Fill;
  QColor base;
  switch (fill) {
    case Fill::laneBackground:
    case Fill::idleGap:
    case Fill::nothingRecorded: base = QColor(142, 142, 147); break;
    case Fill::excludedGap:
    case Fill::agedOut:
    case Fill::audioAgedOut: base = QColor(175, 82, 222); break;
    case Fill::plainGap: base = QColor::fromRgbF(0.72f, 0.47f, 0.05f); break;
    case Fill::captured:
    case Fill::video: base = palette.color(QPalette::Highlight); break;
    case Fill::audio: base = QColor(52, 199, 89); break;
  }
  base.setAlphaF(static_cast<float>(opacity));
  return base;
}

// The stretch before anything was recorded is hatched: grey lines over the lane, unlike every
// solid fill, so that it reads as "no data" rather than as a state of capture.
QBrush brush(RibbonLayout::Fill fill, const QPalette& palette, double opacity) {
  const QColor c = colour(fill, palette, opacity);
  return fill == RibbonLayout::Fill::nothingRecorded ? QBrush(c, Qt::BDiagPattern) : QBrush(c);
}

QFont sized(QFont font, double points) {
  font.setPointSizeF(points);
  return font;
}

}  // namespace

TimelineRibbon::TimelineRibbon(std::shared_ptr<AppExecutor> executor, std::shared_ptr<FrameStore> previewFrames,
                               QWidget* parent)
    : QWidget(parent), previewFrames_(std::move(previewFrames)), hover_(std::move(executor)), card_(new FramePreviewCard(this)) {
  setMouseTracking(true);
  setMinimumHeight(static_cast<int>(layout_.height()));
  card_->hide();
  hover_.observers().add([this] { placeCard(); });
}

TimelineRibbon::~TimelineRibbon() {
  if (model_) model_->observers().remove(modelToken_);
}

void TimelineRibbon::setModel(std::shared_ptr<TimelineModel> model) {
  if (model_) model_->observers().remove(modelToken_);
  model_ = std::move(model);
  if (!model_) return;
  modelToken_ = model_->observers().add([this] { setState(model_->state()); });
  setState(model_->state());
}

void TimelineRibbon::setState(TimelineModel::State state) {
  state_ = std::move(state);
  update();
}

void TimelineRibbon::setPlayhead(int64_t playhead) {
  const double before = playheadX();
  playhead_ = playhead;
  const double after = playheadX();
  // While sound plays the playhead moves five times a second, and across 90 minutes a pixel
  // lasts seconds: only a move that shows is drawn, and only where the line was and now is.
  if (after == before) return;
  update(playheadStrip(before));
  update(playheadStrip(after));
}

double TimelineRibbon::playheadX() const {
  // On quarter pixels, so that a move too small to see draws nothing.
  return std::round(RibbonLayout::x(playhead_, state_.windowStart, state_.windowEnd, width()) * 4) / 4;
}

QRect TimelineRibbon::playheadStrip(double x) const {
  // The line and its knob, with a pixel round them for the antialiased edges.
  const int left = static_cast<int>(std::floor(x - kKnobRadius)) - 1;
  const int right = static_cast<int>(std::ceil(x + kKnobRadius)) + 1;
  return {left, 0, right - left, static_cast<int>(std::ceil(layout_.height())) + 1};
}

QSize TimelineRibbon::sizeHint() const { return {600, 78}; }

int TimelineRibbon::axisTop() const { return static_cast<int>(layout_.height()) + kRowSpacing; }

void TimelineRibbon::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double w = width();
  for (const RibbonLayout::Shape& shape : layout_.shapes(state_, w)) {
    QPainterPath path;
    path.addRoundedRect(QRectF(shape.x, shape.y, shape.width, shape.height), shape.cornerRadius, shape.cornerRadius);
    painter.fillPath(path, brush(shape.fill, palette(), RibbonLayout::opacity(shape.fill)));
  }
  const QColor accent = palette().color(QPalette::Highlight);
  for (const RibbonLayout::TickLine& tick : layout_.ticks(state_, w)) {
    painter.setPen(QPen(tick.screen ? accent : QColor(52, 199, 89), 1.5));
    painter.drawLine(QPointF(tick.x, tick.top), QPointF(tick.x, tick.bottom));
  }
  // The playhead: a 2-point line the lanes' height, its knob standing out above them.
  const double px = playheadX();
  painter.fillRect(QRectF(px - 1, 0, 2, layout_.height()), accent);
  painter.setPen(Qt::NoPen);
  painter.setBrush(accent);
  painter.drawEllipse(QRectF(px - kKnobRadius, -4, 2 * kKnobRadius, 2 * kKnobRadius));

  // Axis: the window's start, middle and end.
  painter.setFont(sized(font(), 9));
  painter.setPen(palette().color(QPalette::PlaceholderText));
  const int axisHeight = QFontMetrics(painter.font()).height();
  const QRect axis(0, axisTop(), width(), axisHeight);
  const auto label = [&](int64_t t) {
    return QString::fromStdString(RecallTime::format(t, state_.windowStart, tzOffset_, "h:mm a"));
  };
  const int64_t middle = state_.windowStart / 2 + state_.windowEnd / 2 + (state_.windowStart % 2 + state_.windowEnd % 2) / 2;
  painter.drawText(axis, Qt::AlignLeft | Qt::AlignVCenter, label(state_.windowStart));
  painter.drawText(axis, Qt::AlignHCenter | Qt::AlignVCenter, label(middle));
  painter.drawText(axis, Qt::AlignRight | Qt::AlignVCenter, label(state_.windowEnd));

  // Legend.
  painter.setFont(sized(font(), 9.5));
  const QFontMetrics metrics(painter.font());
  const int legendTop = axis.bottom() + 1 + kRowSpacing;
  int x = 0;
  for (const RibbonLayout::LegendItem& item : RibbonLayout::legend(state_)) {
    QPainterPath swatch;
    swatch.addRoundedRect(QRectF(x, legendTop + (metrics.height() - 8) / 2.0, 14, 8), 2, 2);
    painter.fillPath(swatch, brush(item.swatch, palette(), item.opacity));
    const QString text = QString::fromStdString(item.text);
    painter.drawText(QPoint(x + 18, legendTop + metrics.ascent()), text);
    x += 18 + metrics.horizontalAdvance(text) + 12;
  }
}

void TimelineRibbon::scrub(double x) {
  // Time after the window was read has nothing to show: the playhead stops where the lanes end.
  const int64_t t = RibbonLayout::scrubTime(x, state_, width());
  setPlayhead(t);
  if (onScrub) onScrub(t);
}

void TimelineRibbon::mousePressEvent(QMouseEvent* event) {
  if (event->position().y() <= layout_.height()) scrub(event->position().x());
}

void TimelineRibbon::mouseMoveEvent(QMouseEvent* event) {
  const QPointF at = event->position();
  if (event->buttons() & Qt::LeftButton) scrub(at.x());
  if (!previewFrames_) return;
  if (at.y() < 0 || at.y() > layout_.height() || at.x() < 0 || at.x() > width()) {
    if (hover_.state().visible) hover_.hide();
    return;
  }
  hover_.move(at.x(), RibbonLayout::scrubTime(at.x(), state_, width()), previewDisplay_, previewFrames_, tzOffset_);
}

void TimelineRibbon::leaveEvent(QEvent*) {
  if (previewFrames_ && hover_.state().visible) hover_.hide();
}

void TimelineRibbon::resizeEvent(QResizeEvent*) { placeCard(); }

void TimelineRibbon::placeCard() {
  const HoverPreviewModel::State& s = hover_.state();
  if (!previewFrames_ || !s.visible) {
    card_->hide();
    return;
  }
  // Above the lanes, centred over the pointer and kept within the ribbon's width.
  card_->move(mapToGlobal(QPoint(static_cast<int>(RibbonLayout::cardX(s.anchorX, width(), FramePreviewCard::cardWidth)),
                                 static_cast<int>(-kCardRaise))));
  card_->showFrame(s.image, QString::fromStdString(s.label), s.loading);
  card_->raise();
}

}  // namespace orlume::app
