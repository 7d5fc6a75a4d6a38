#include "orlume/UI/OnboardingWindowController.hpp"

#include <QGuiApplication>
#include <QScreen>

namespace orlume::ui {

void OnboardingWindowController::show(QWidget* rootView, std::function<void()> startPolling,
                                      std::function<void()> stopPolling) {
  stopPolling_ = std::move(stopPolling);
  if (startPolling) startPolling();
  if (!window_) {
    window_ = new EscapeWindow();
    window_->setObjectName("OnboardingWindow");
    window_->setWindowTitle("Set up Orlume");
    window_->setFixedSize(contentWidth, contentHeight);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      QRect frame = window_->frameGeometry();
      frame.moveCenter(screen->availableGeometry().center());
      window_->move(frame.topLeft());
    }
    window_->onClose = [this] {
      if (stopPolling_) stopPolling_();
    };
  }
  window_->setRootView(rootView);
  window_->show();
  window_->raise();
  window_->activateWindow();
}

void OnboardingWindowController::close() {
  if (window_) window_->close();
}

}  // namespace orlume::ui
