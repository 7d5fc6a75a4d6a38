#include "orlume/UI/WindowOwner.hpp"

#include <QLabel>

namespace orlume::ui {

EscapeWindow* WindowOwner::put(QWidget* rootView) {
  if (!window_) {
    window_ = EscapeWindow::make(look_.objectName, look_.title, look_.size);
    if (look_.dialog) window_->setWindowFlag(Qt::Dialog);
    // The line saying that the window holds the screen back takes room of its own: the content
    // keeps the size it is laid out for.
    QSize size = look_.size;
    if (window_->findChild<QLabel*>("screenHeldBackLine")) {
      size.rheight() += kScreenHeldBackLineHeight;
      window_->resize(size);
    }
    if (look_.fixedSize) window_->setFixedSize(size);
    if (look_.escapeCloses) {
      window_->onEscape = [this] {
        if (stepBack && stepBack()) return;
        close();
      };
    }
    window_->onClose = [this] {
      if (onClose) onClose();
    };
  }
  window_->setRootView(rootView);
  return window_;
}

void WindowOwner::show(QWidget* rootView) {
  put(rootView)->bringToFront();
}

void WindowOwner::close() {
  if (window_) window_->close();
}

}  // namespace orlume::ui
