#include "orlume/UI/OnboardingWindowController.hpp"

#include "orlume/AppCore/SetupWizard.hpp"

namespace orlume::ui {

OnboardingWindowController::OnboardingWindowController(std::shared_ptr<app::AppExecutor> executor)
    : executor_(std::move(executor)),
      // The wizard's pages are laid out for this size; Escape stays with its fields.
      owner_({.objectName = "OnboardingWindow",
              .title = "Set up Orlume",
              .size = QSize(contentWidth, contentHeight),
              .fixedSize = true}) {
  owner_.onClose = [this] {
    if (model_) model_->stopPolling();
    if (onClosed) onClosed();
  };
}

void OnboardingWindowController::show(std::shared_ptr<app::OnboardingModel> model) {
  const bool sameModel = model == model_;
  model_ = std::move(model);
  model_->startPolling();
  if (owner_.isOpen() && sameModel && view()) {
    owner_.window()->bringToFront();
    return;
  }
  owner_.show(new OnboardingView(app::SetupWizard::make(model_, executor_), [this] { close(); }));
}

OnboardingView* OnboardingWindowController::view() const {
  return window() ? dynamic_cast<OnboardingView*>(window()->rootView()) : nullptr;
}

}  // namespace orlume::ui
