#include "orlume/UI/ZoomableImageView.hpp"

#include <QGraphicsItem>
#include <QPainter>
#include <QPainterPath>
#include <QPixmapCache>
#include <QTimer>
#include <QVariantAnimation>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

#include "orlume/AppCore/ZoomHighlights.hpp"

namespace orlume::app {

// The boxes over the frame, in the frame's pixels: a translucent fill, a stroke and a glow of
// the accent colour. Takes no mouse input, so clicks and scrolls reach the view.
class HighlightOverlay final : public QGraphicsItem {
 public:
  explicit HighlightOverlay(QColor accent) : accent_(std::move(accent)) {
    setAcceptedMouseButtons(Qt::NoButton);
    // Stroking every box with its glow is the costliest drawing of the window: what repaints
    // over it (the clock chip, the playhead, a spinner, its own fade) copies from a cache
    // instead of stroking all the boxes again.
    setCacheMode(QGraphicsItem::DeviceCoordinateCache);
  }

  void setShape(ZoomHighlights shape, QSizeF area) {
    prepareGeometryChange();
    shape_ = std::move(shape);
    area_ = area;
    setVisible(!shape_.boxes.empty());
    update();
  }
  const ZoomHighlights& highlights() const { return shape_; }

  QRectF boundingRect() const override {
    const double margin = shape_.shadowRadius + shape_.lineWidth;
    return QRectF(QPointF(0, 0), area_).adjusted(-margin, -margin, margin, margin);
  }

  void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
    painter->setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    for (const ZoomHighlights::Box& box : shape_.boxes) {
      path.addRoundedRect(QRectF(box.x, box.y, box.width, box.height), box.cornerRadius, box.cornerRadius);
    }
    // The glow: widening strokes fading out to the shadow radius.
    const int rings = 4;
    for (int i = rings; i >= 1; --i) {
      QColor glow = accent_;
      glow.setAlphaF(static_cast<float>(0.9 * 0.25 / i));
      painter->strokePath(path, QPen(glow, shape_.lineWidth + 2 * shape_.shadowRadius * i / rings, Qt::SolidLine,
                                     Qt::RoundCap, Qt::RoundJoin));
    }
    QColor fill = accent_;
    fill.setAlphaF(0.16f);
    painter->fillPath(path, fill);
    QColor stroke = accent_;
    stroke.setAlphaF(0.95f);
    painter->strokePath(path, QPen(stroke, shape_.lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  }

 private:
  QColor accent_;
  ZoomHighlights shape_;
  QSizeF area_;
};

// The frame, drawn from the image's own pixels: a pixmap would be a converted copy of every
// frame shown (33 MB at 4K, and a scan of all its pixels). What it shows at the view's
// magnification is kept in a cache at screen resolution, so that what repaints over it five
// times a second (the clock chip, the playhead) copies from there instead of scaling the whole
// frame again; a new frame or magnification draws it anew. The cache lives in Qt's pixmap
// cache: a view too large for it (a big screen in full screen) draws the frame directly, as a
// cache that cannot be kept would be drawn whole at every repaint.
class FrameItem final : public QGraphicsItem {
 public:
  void fitCacheTo(QSize viewport) {
    const qint64 bytes = qint64(viewport.width()) * viewport.height() * 4;
    const bool fits = bytes <= qint64(QPixmapCache::cacheLimit()) * 1024;
    setCacheMode(fits ? QGraphicsItem::DeviceCoordinateCache : QGraphicsItem::NoCache);
  }

  void setImage(const QImage& image) {
    if (image.size() != image_.size()) prepareGeometryChange();
    image_ = image;
    update();
  }

  QRectF boundingRect() const override { return QRectF(QPointF(0, 0), QSizeF(image_.size())); }

  void paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) override {
    if (!image_.isNull()) painter->drawImage(QPointF(0, 0), image_);
  }

 private:
  QImage image_;
};

ZoomableImageView::ZoomableImageView(QWidget* parent)
    : QGraphicsView(parent),
      frame_(new FrameItem),
      overlay_(new HighlightOverlay(palette().color(QPalette::Highlight))),
      fadeIn_(new QVariantAnimation(this)) {
  fadeIn_->setStartValue(0.0);
  fadeIn_->setEndValue(1.0);
  fadeIn_->setDuration(200);
  fadeIn_->setEasingCurve(QEasingCurve::OutCubic);
  connect(fadeIn_, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) { overlay_->setOpacity(v.toDouble()); });
  setScene(new QGraphicsScene(this));
  scene()->addItem(frame_);
  scene()->addItem(overlay_);
  overlay_->setVisible(false);
  setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
  setFrameShape(QFrame::NoFrame);
  setBackgroundBrush(Qt::NoBrush);
  setTransformationAnchor(QGraphicsView::AnchorUnderMouse);
  setDragMode(QGraphicsView::ScrollHandDrag);
}

double ZoomableImageView::magnification() const { return transform().m11(); }

double ZoomableImageView::highlightOpacity() const { return overlay_->isVisible() ? overlay_->opacity() : 0.0; }

void ZoomableImageView::setFrame(const QImage& image, ZoomMode mode, std::vector<NormalizedRect> highlights) {
  if (!image.isNull()) {
    frame_->setImage(image);
    if (image.size() != lastSize_) {
      lastSize_ = image.size();
      scene()->setSceneRect(QRectF(QPointF(0, 0), QSizeF(lastSize_)));
      lastMode_.reset();
      QTimer::singleShot(0, this, [this] { fitStep(); });
    }
  } else {
    frame_->setImage(QImage());
  }
  if (!lastMode_ || *lastMode_ != mode) {
    lastMode_ = mode;
    // After the current layout pass, so the view has its final size; the mode has the last word.
    QTimer::singleShot(0, this, [this, mode] { mode == ZoomMode::actual ? applyActual() : fitStep(); });
  }
  if (highlights != lastHighlights_) {
    fadeIn_->stop();
    if (highlights.empty()) {
      overlay_->setOpacity(1.0);
    } else {
      overlay_->setOpacity(0.0);
      fadeIn_->start();
    }
  }
  lastHighlights_ = std::move(highlights);
  restrokeHighlights();
}

void ZoomableImageView::setMagnification(double m) {
  m = std::clamp(m, ZoomHighlights::minimumMagnification, ZoomHighlights::maximumMagnification);
  setTransform(QTransform::fromScale(m, m));
}

void ZoomableImageView::fitStep() {
  if (lastSize_.width() <= 0) return;
  const QSizeF visible = viewport()->size();
  const double m = std::min(visible.width() / lastSize_.width(), visible.height() / lastSize_.height());
  setMagnification(m);
  centerOn(QPointF(lastSize_.width() / 2.0, lastSize_.height() / 2.0));
  restrokeHighlights();
}

void ZoomableImageView::applyActual() {
  setMagnification(1.0);
  centerOn(QPointF(lastSize_.width() / 2.0, lastSize_.height() / 2.0));
  restrokeHighlights();
}

void ZoomableImageView::restrokeHighlights() {
  if (lastSize_.width() <= 0) return;
  overlay_->setShape(ZoomHighlights::make(lastHighlights_, lastSize_.width(), lastSize_.height(), magnification()),
                     QSizeF(lastSize_));
}

void ZoomableImageView::resizeEvent(QResizeEvent* event) {
  QGraphicsView::resizeEvent(event);
  frame_->fitCacheTo(viewport()->size());
  if (lastMode_ != ZoomMode::actual) fitStep();  // actual size keeps the user's zoom
}

void ZoomableImageView::wheelEvent(QWheelEvent* event) {
  if (!(event->modifiers() & Qt::ControlModifier)) {
    QGraphicsView::wheelEvent(event);
    return;
  }
  setMagnification(magnification() * std::pow(1.0015, event->angleDelta().y()));
  event->accept();
}

}  // namespace orlume::app
