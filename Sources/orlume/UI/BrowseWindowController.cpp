#include "orlume/UI/BrowseWindowController.hpp"

#include <QPropertyAnimation>

namespace orlume::ui {

void BrowseWindowController::show(QWidget* rootView, std::function<bool()> stepBack) {
  stepBack_ = std::move(stepBack);
  if (!window_) {
    window_ = EscapeWindow::make("BrowseWindow", "Orlume", QSize(contentWidth, contentHeight));
    QPointer<EscapeWindow> window = window_;
    window_->onEscape = [this, window] {
      if (!window) return;
      if (stepBack_ && stepBack_()) return;
      window->close();
    };
  }
  window_->setRootView(rootView);
  present();
}

void BrowseWindowController::present() {
  if (!window_) return;
  // Already on screen (or minimised): only brought forward, without the zoom.
  if (window_->isVisible() || window_->isMinimized()) {
    window_->bringToFront();
    return;
  }
  const QRect frame = window_->geometry();
  const int dx = frame.width() / 20;
  const int dy = frame.height() / 20;
  window_->setGeometry(frame.adjusted(dx, dy, -dx, -dy));
  window_->bringToFront();
  auto* zoom = new QPropertyAnimation(window_, "geometry", window_);
  zoom->setDuration(280);
  zoom->setEasingCurve(QEasingCurve::OutCubic);
  zoom->setStartValue(window_->geometry());
  zoom->setEndValue(frame);
  zoom->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace orlume::ui
