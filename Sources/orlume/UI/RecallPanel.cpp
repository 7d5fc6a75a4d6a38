#include "orlume/UI/RecallPanel.hpp"

#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScreen>

#include "orlume/AppCore/RecallPanelGeometry.hpp"

namespace orlume::ui {

using app::PanelRect;
using app::RecallPanelGeometry;

namespace {

PanelRect toPanelRect(const QRect& rect) { return PanelRect{rect.x(), rect.y(), rect.width(), rect.height()}; }
QRect toQRect(const PanelRect& rect) { return QRect(rect.x, rect.y, rect.width, rect.height); }

}  // namespace

RecallPanel::RecallPanel()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      resize_(new QPropertyAnimation(this, "geometry", this)),
      fade_(new QPropertyAnimation(this, "windowOpacity", this)) {
  setObjectName("RecallPanel");
  setWindowTitle("Orlume Recall");
  setAttribute(Qt::WA_TranslucentBackground);
  setFocusPolicy(Qt::StrongFocus);
  resize(RecallPanelGeometry::initialWidth, RecallPanelGeometry::initialHeight);
  resize_->setDuration(220);
  resize_->setEasingCurve(QEasingCurve::OutCubic);
  fade_->setDuration(160);
  fade_->setEasingCurve(QEasingCurve::InCubic);
  connect(fade_, &QPropertyAnimation::finished, this, [this] {
    if (windowOpacity() > 0.01) return;  // a present() came in between
    hide();
    setWindowOpacity(1.0);
  });
}

void RecallPanel::host(QWidget* view) {
  for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    child->hide();
    child->deleteLater();
  }
  hosted_ = view;
  if (!view) return;
  view->setParent(this);
  view->setGeometry(0, 0, width(), view->sizeHint().height());
  view->show();
}

void RecallPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Without a compositing manager the translucent corners would show black: the mask cuts the
  // window itself to its rounded shape.
  QPainterPath shape;
  const qreal radius = RecallPanelGeometry::cornerRadius;
  shape.addRoundedRect(QRectF(rect()), radius, radius);
  setMask(QRegion(shape.toFillPolygon().toPolygon()));
  // Pinned to the top, left and right edges only.
  if (hosted_) hosted_->setGeometry(0, 0, width(), hosted_->height());
}

void RecallPanel::present() {
  fade_->stop();
  setWindowOpacity(1.0);
  QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (screen) {
    const PanelRect placed = RecallPanelGeometry::presented(toPanelRect(geometry()), toPanelRect(screen->availableGeometry()));
    move(placed.x, placed.y);
  }
  show();
  raise();
  activateWindow();
}

void RecallPanel::setContentHeight(double height, bool animate) {
  const QRect current = resize_->state() == QAbstractAnimation::Running ? resize_->endValue().toRect() : geometry();
  const auto target = RecallPanelGeometry::resized(toPanelRect(current), height);
  if (!target) return;
  resize_->stop();
  if (!animate || !isVisible()) {
    setGeometry(toQRect(*target));
    return;
  }
  resize_->setStartValue(geometry());
  resize_->setEndValue(toQRect(*target));
  resize_->start();
}

void RecallPanel::dismissZooming() {
  if (!isVisible()) return;
  fade_->stop();
  fade_->setStartValue(windowOpacity());
  fade_->setEndValue(0.0);
  fade_->start();
}

void RecallPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(palette().color(QPalette::Window));
  const qreal radius = RecallPanelGeometry::cornerRadius;
  painter.drawRoundedRect(QRectF(rect()), radius, radius);
}

void RecallPanel::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    dragging_ = true;
    dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
  }
  QWidget::mousePressEvent(event);
}

void RecallPanel::mouseMoveEvent(QMouseEvent* event) {
  if (dragging_ && (event->buttons() & Qt::LeftButton)) {
    move(event->globalPosition().toPoint() - dragOffset_);
  } else {
    dragging_ = false;
  }
  QWidget::mouseMoveEvent(event);
}

}  // namespace orlume::ui
