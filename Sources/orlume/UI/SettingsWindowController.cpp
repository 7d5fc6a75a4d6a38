#include "orlume/UI/SettingsWindowController.hpp"

#include "orlume/AppCore/SettingsModel.hpp"

namespace orlume::ui {

SettingsWindowController::SettingsWindowController(Services services)
    : services_(std::move(services)),
      owner_({.objectName = "SettingsWindow",
              .title = "Orlume Settings",
              .size = QSize(contentWidth, contentHeight),
              .fixedSize = true,
              .escapeCloses = true,
              .dialog = true}) {
  owner_.onClose = [this] {
    if (model_) model_->stopPolling();
  };
}

void SettingsWindowController::show(std::function<void()> onOpenSetup) {
  if (!model_) model_ = services_.makeModel();
  if (owner_.isOpen() && view()) {
    owner_.window()->bringToFront();
    return;
  }
  const bool canManage = services_.canManageLoginItems && services_.canManageLoginItems();
  auto settings = app::SettingsModel::make(model_, services_.executor, services_.daemonProgram, canManage);
  owner_.show(new SettingsView(std::move(settings), [this] { close(); }, std::move(onOpenSetup)));
}

SettingsView* SettingsWindowController::view() const {
  return window() ? dynamic_cast<SettingsView*>(window()->rootView()) : nullptr;
}

}  // namespace orlume::ui
