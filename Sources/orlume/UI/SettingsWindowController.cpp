#include "orlume/UI/SettingsWindowController.hpp"


namespace orlume::ui {

void SettingsWindowController::show(QWidget* rootView, std::function<void()> stopPolling) {
  stopPolling_ = std::move(stopPolling);
  if (!window_) {
    window_ = EscapeWindow::make("SettingsWindow", "Orlume Settings", QSize(contentWidth, contentHeight));
    QPointer<EscapeWindow> window = window_;
    window_->onEscape = [window] {
      if (window) window->close();
    };
    window_->onClose = [this] {
      if (stopPolling_) stopPolling_();
    };
  }
  window_->setRootView(rootView);
  window_->bringToFront();
}

void SettingsWindowController::close() {
  if (window_) window_->close();
}

}  // namespace orlume::ui
