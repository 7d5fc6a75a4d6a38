#include "orlume/UI/SettingsWindowController.hpp"

#include <QGuiApplication>
#include <QScreen>

namespace orlume::ui {

void SettingsWindowController::show(QWidget* rootView, std::function<void()> stopPolling) {
  stopPolling_ = std::move(stopPolling);
  if (!window_) {
    window_ = new EscapeWindow();
    window_->setObjectName("SettingsWindow");
    window_->setWindowTitle("Orlume Settings");
    window_->resize(contentWidth, contentHeight);
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
      QRect frame = window_->frameGeometry();
      frame.moveCenter(screen->availableGeometry().center());
      window_->move(frame.topLeft());
    }
    QPointer<EscapeWindow> window = window_;
    window_->onEscape = [window] {
      if (window) window->close();
    };
    window_->onClose = [this] {
      if (stopPolling_) stopPolling_();
    };
  }
  window_->setRootView(rootView);
  window_->show();
  window_->raise();
  window_->activateWindow();
}

void SettingsWindowController::close() {
  if (window_) window_->close();
}

}  // namespace orlume::ui
