#include "orlume/UI/BrowseWindowController.hpp"

#include <QGuiApplication>
#include <QPropertyAnimation>
#include <QScreen>

namespace orlume::ui {

namespace {

void centreOnScreen(QWidget* window) {
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
  }
}

}  // namespace

void BrowseWindowController::show(QWidget* rootView, std::function<bool()> stepBack) {
  stepBack_ = std::move(stepBack);
  if (!window_) {
    window_ = new EscapeWindow();
    window_->setObjectName("BrowseWindow");
    window_->setWindowTitle("Orlume");
    window_->resize(contentWidth, contentHeight);
    centreOnScreen(window_);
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
  if (window_->isVisible() && !window_->isMinimized()) {
    window_->raise();
    window_->activateWindow();
    return;
  }
  if (window_->isMinimized()) {
    window_->showNormal();
    window_->raise();
    window_->activateWindow();
    return;
  }
  const QRect frame = window_->geometry();
  const int dx = frame.width() / 20;
  const int dy = frame.height() / 20;
  window_->setGeometry(frame.adjusted(dx, dy, -dx, -dy));
  window_->show();
  window_->raise();
  window_->activateWindow();
  auto* zoom = new QPropertyAnimation(window_, "geometry", window_);
  zoom->setDuration(280);
  zoom->setEasingCurve(QEasingCurve::OutCubic);
  zoom->setStartValue(window_->geometry());
  zoom->setEndValue(frame);
  zoom->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace orlume::ui
