#include "orlume/UI/OnboardingWindowController.hpp"


namespace orlume::ui {

void OnboardingWindowController::show(QWidget* rootView, std::function<void()> startPolling,
                                      std::function<void()> stopPolling) {
  stopPolling_ = std::move(stopPolling);
  if (startPolling) startPolling();
  if (!window_) {
    window_ = EscapeWindow::make("OnboardingWindow", "Set up Orlume", QSize(contentWidth, contentHeight));
    window_->setFixedSize(contentWidth, contentHeight);  // the wizard's pages are laid out for this size
    window_->onClose = [this] {
      if (stopPolling_) stopPolling_();
    };
  }
  window_->setRootView(rootView);
  window_->bringToFront();
}

void OnboardingWindowController::close() {
  if (window_) window_->close();
}

}  // namespace orlume::ui
