// Whether a window of the app can be seen, so that what it shows is worked on only then: a
// window closed, minimised or not drawn by the window system (unmapped, on X11 also wholly
// covered by other windows, as the X server reports it) is not seen, and its timers need not
// redraw or re-read anything until it is seen again. Kept on the safe side: whatever cannot be
// told (a desktop that says nothing of covering, Wayland's windows behind others) counts as
// seen. Main thread only.
#pragma once

#include <QAbstractNativeEventFilter>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <QWindow>
#include <cstdint>
#include <functional>

namespace orlume::ui {

class SeenWatch final : public QObject, public QAbstractNativeEventFilter {
 public:
  // Watches the window of `widget`; `changed` is called with the new answer each time it flips
  // (never at construction).
  SeenWatch(QWidget* widget, std::function<void(bool seen)> changed);
  ~SeenWatch() override;
  SeenWatch(const SeenWatch&) = delete;
  SeenWatch& operator=(const SeenWatch&) = delete;

  bool seen() const;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;
  bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

 private:
  void follow();
  void watchHandle();
  void askForCovering();

  QPointer<QWidget> window_;
  QPointer<QWindow> handle_;
  std::function<void(bool)> changed_;
  bool last_ = false;
  bool covered_ = false;  // X11: the server said the window is wholly covered
  uint32_t coveringAskedFor_ = 0;  // the X window whose covering is reported to us
};

}  // namespace orlume::ui
