// What the app's ordinary windows have in common: the window is made on first use with its
// name, title and size, centred; closing hides it (it is kept for the next request); each show
// puts a root view in and brings the window to the front. Escape can step back inside the view
// first and otherwise close the window, and the owner hears of every close. GUI thread only.
#pragma once

#include <QPointer>
#include <QSize>
#include <QString>
#include <functional>

#include "orlume/UI/EscapeWindow.hpp"

namespace orlume::ui {

class WindowOwner {
 public:
  struct Look {
    QString objectName;
    QString title;
    QSize size;
    // The content is laid out for exactly this size. The window's size hints say so too, and
    // tiling window managers and compositors float such a window at its own size instead of
    // tiling it.
    bool fixedSize = false;
    // Escape closes the window (after `stepBack` had its say); otherwise it stays with the
    // window's widgets.
    bool escapeCloses = false;
    // A dialog rather than a document window: the window type that tiling X11 window managers
    // float.
    bool dialog = false;
  };

  explicit WindowOwner(Look look) : look_(std::move(look)) {}
  ~WindowOwner() { delete window_; }
  WindowOwner(const WindowOwner&) = delete;
  WindowOwner& operator=(const WindowOwner&) = delete;

  // Makes the window when there is none yet and puts `rootView` in, in place of (and deleting)
  // the previous one; the window owns it. Does not show the window.
  EscapeWindow* put(QWidget* rootView);
  // `put`, then shows the window in front and focused.
  void show(QWidget* rootView);
  void close();

  EscapeWindow* window() const { return window_; }
  bool isOpen() const { return window_ && window_->isVisible(); }

  // True when Escape was used up inside the view (for instance to leave a drill-down).
  std::function<bool()> stepBack;
  // Called whenever the window closes: by its close button, Escape or its owner.
  std::function<void()> onClose;

 private:
  Look look_;
  QPointer<EscapeWindow> window_;
};

}  // namespace orlume::ui
