#include "orlume/UI/SeenWatch.hpp"

#include <QCoreApplication>
#include <QEvent>
#include <QGuiApplication>
#include <xcb/xcb.h>

#include <memory>

namespace orlume::ui {

SeenWatch::SeenWatch(QWidget* widget, std::function<void(bool)> changed)
    : QObject(widget), window_(widget ? widget->window() : nullptr), changed_(std::move(changed)) {
  if (window_) window_->installEventFilter(this);
  watchHandle();
  QCoreApplication::instance()->installNativeEventFilter(this);
  last_ = seen();
}

SeenWatch::~SeenWatch() {
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeNativeEventFilter(this);
}

bool SeenWatch::seen() const {
  if (!window_ || !window_->isVisible() || window_->isMinimized()) return false;
  if (handle_ && !handle_->isExposed()) return false;
  return !covered_;
}

void SeenWatch::follow() {
  const bool now = seen();
  if (now == last_) return;
  last_ = now;
  if (changed_) changed_(now);
}

void SeenWatch::watchHandle() {
  if (!window_ || handle_ == window_->windowHandle()) return;
  if (handle_) handle_->removeEventFilter(this);
  handle_ = window_->windowHandle();
  if (!handle_) return;
  handle_->installEventFilter(this);
  QObject::connect(handle_, &QWindow::visibilityChanged, this, [this] { follow(); });
}

void SeenWatch::askForCovering() {
  // The X server tells a client of covering only when asked, per window, on top of the events it
  // already takes: the toolkit's own wish is read back and extended, never replaced.
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  if (!connection || !window_) return;
  const auto id = static_cast<uint32_t>(window_->winId());
  if (id == 0 || id == coveringAskedFor_) return;
  std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&free)> attributes(
      xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, id), nullptr), &free);
  if (!attributes) return;
  const uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_VISIBILITY_CHANGE;
  xcb_change_window_attributes(connection, id, XCB_CW_EVENT_MASK, &mask);
  xcb_flush(connection);
  coveringAskedFor_ = id;
  covered_ = false;
}

bool SeenWatch::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::Show:
      if (watched == window_) {
        watchHandle();
        askForCovering();
      }
      follow();
      break;
    case QEvent::Hide:
      if (watched == window_) covered_ = false;  // a window mapped again is told afresh
      follow();
      break;
    case QEvent::WindowStateChange:
    case QEvent::Expose:
      follow();
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

bool SeenWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
  if (eventType != "xcb_generic_event_t" || coveringAskedFor_ == 0) return false;
  const auto* event = static_cast<const xcb_generic_event_t*>(message);
  if ((event->response_type & 0x7f) != XCB_VISIBILITY_NOTIFY) return false;
  const auto* visibility = reinterpret_cast<const xcb_visibility_notify_event_t*>(event);
  if (visibility->window != coveringAskedFor_) return false;
  covered_ = visibility->state == XCB_VISIBILITY_FULLY_OBSCURED;
  follow();
  return false;  // the toolkit may want it too
}

}  // namespace orlume::ui
