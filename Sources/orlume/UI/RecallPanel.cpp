#include "orlume/UI/RecallPanel.hpp"

#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>
#include <QWindow>
#include <xcb/xcb.h>

#include <array>
#include <cstdlib>
#include <cstring>

#include "orlume/AppCore/RecallPanelGeometry.hpp"
#include "orlume/UI/EscapeWindow.hpp"

namespace orlume::ui {

using app::PanelRect;
using app::RecallPanelGeometry;

namespace {

PanelRect toPanelRect(const QRect& rect) { return PanelRect{rect.x(), rect.y(), rect.width(), rect.height()}; }
QRect toQRect(const PanelRect& rect) { return QRect(rect.x, rect.y, rect.width, rect.height); }

xcb_atom_t internAtom(xcb_connection_t* connection, const char* name) {
  xcb_intern_atom_reply_t* reply =
      xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
  const xcb_atom_t atom = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
  std::free(reply);
  return atom;
}

// Asks the window manager to show `window` on every workspace: the desktop "all" and the sticky
// state, written on the window for a manager that reads them when the window is mapped, and
// sent to the root window as requests for one that already manages it.
void joinAllWorkspaces(QWidget& window, bool mapped) {
  auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  if (!connection) return;
  const auto id = static_cast<xcb_window_t>(window.winId());
  const xcb_atom_t desktop = internAtom(connection, "_NET_WM_DESKTOP");
  const xcb_atom_t state = internAtom(connection, "_NET_WM_STATE");
  const xcb_atom_t sticky = internAtom(connection, "_NET_WM_STATE_STICKY");
  if (desktop == XCB_ATOM_NONE || state == XCB_ATOM_NONE || sticky == XCB_ATOM_NONE) return;
  constexpr uint32_t allDesktops = 0xFFFFFFFF;
  if (!mapped) {
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, desktop, XCB_ATOM_CARDINAL, 32, 1, &allDesktops);
    xcb_get_property_reply_t* current =
        xcb_get_property_reply(connection, xcb_get_property(connection, 0, id, state, XCB_ATOM_ATOM, 0, 64), nullptr);
    bool present = false;
    if (current && current->format == 32) {
      const auto* atoms = static_cast<const xcb_atom_t*>(xcb_get_property_value(current));
      for (int i = 0; i < xcb_get_property_value_length(current) / 4; ++i) present = present || atoms[i] == sticky;
    }
    std::free(current);
    if (!present) xcb_change_property(connection, XCB_PROP_MODE_APPEND, id, state, XCB_ATOM_ATOM, 32, 1, &sticky);
  } else {
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const auto request = [&](xcb_atom_t type, std::array<uint32_t, 5> data) {
      xcb_client_message_event_t event{};
      event.response_type = XCB_CLIENT_MESSAGE;
      event.format = 32;
      event.window = id;
      event.type = type;
      std::memcpy(event.data.data32, data.data(), sizeof(event.data.data32));
      xcb_send_event(connection, 0, screen->root,
                     XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                     reinterpret_cast<const char*>(&event));
    };
    request(desktop, {allDesktops, 1, 0, 0, 0});  // source 1: an application
    request(state, {1 /* add */, sticky, 0, 1, 0});
  }
  xcb_flush(connection);
}

}  // namespace

RecallPanel::RecallPanel()
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint),
      resize_(new QPropertyAnimation(this, "geometry", this)),
      fade_(new QPropertyAnimation(this, "windowOpacity", this)) {
  setObjectName("RecallPanel");
  setWindowTitle("Orlume Recall");
  setAttribute(Qt::WA_TranslucentBackground);
  setFocusPolicy(Qt::StrongFocus);
  // Its width is fixed and its height bounded, and the size hints say so: a tiling compositor
  // floats a window whose least and greatest widths agree, instead of tiling it across the
  // screen.
  setFixedWidth(RecallPanelGeometry::initialWidth);
  setMinimumHeight(RecallPanelGeometry::minimumHeight);
  setMaximumHeight(RecallPanelGeometry::maximumHeight);
  resize(RecallPanelGeometry::initialWidth, RecallPanelGeometry::initialHeight);
  resize_->setDuration(220);
  resize_->setEasingCurve(QEasingCurve::OutCubic);
  fade_->setDuration(160);
  fade_->setEasingCurve(QEasingCurve::InCubic);
  connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this] { followFocus(); });
  connect(fade_, &QPropertyAnimation::finished, this, [this] {
    if (windowOpacity() > 0.01) return;  // a present() came in between
    hide();
    setWindowOpacity(1.0);
  });
}

void RecallPanel::host(QWidget* view) {
  for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
    child->hide();
    child->deleteLater();
  }
  hosted_ = view;
  if (!view) return;
  view->setParent(this);
  // A click on the panel's own background does not take the keyboard from the view's field.
  setFocusProxy(view);
  view->setGeometry(0, 0, width(), view->sizeHint().height());
  view->show();
}

void RecallPanel::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  // Without a compositing manager the translucent corners would show black: the mask cuts the
  // window itself to its rounded shape.
  QPainterPath shape;
  const qreal radius = RecallPanelGeometry::cornerRadius;
  shape.addRoundedRect(QRectF(rect()), radius, radius);
  setMask(QRegion(shape.toFillPolygon().toPolygon()));
  // Pinned to the top, left and right edges only.
  if (hosted_) hosted_->setGeometry(0, 0, width(), hosted_->height());
}

void RecallPanel::present() {
  fade_->stop();
  setWindowOpacity(1.0);
  QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (screen) {
    const PanelRect placed = RecallPanelGeometry::presented(toPanelRect(geometry()), toPanelRect(screen->availableGeometry()));
    move(placed.x, placed.y);
  }
  // Alt+Space once shows the panel on whichever workspace the user is on.
  if (!isVisible()) joinAllWorkspaces(*this, false);
  bringWindowToFront(*this);
  joinAllWorkspaces(*this, true);
}

void RecallPanel::setContentHeight(double height, bool animate) {
  const QRect current = resize_->state() == QAbstractAnimation::Running ? resize_->endValue().toRect() : geometry();
  const auto target = RecallPanelGeometry::resized(toPanelRect(current), height);
  if (!target) return;
  resize_->stop();
  if (!animate || !isVisible()) {
    setGeometry(toQRect(*target));
    return;
  }
  resize_->setStartValue(geometry());
  resize_->setEndValue(toQRect(*target));
  resize_->start();
}

void RecallPanel::dismissZooming() {
  if (!isVisible()) return;
  fade_->stop();
  fade_->setStartValue(windowOpacity());
  fade_->setEndValue(0.0);
  fade_->start();
}

bool RecallPanel::holdsKeyboard(const QWindow* focus) const {
  // A menu or a list that pops up from the panel stands for it.
  for (const QWindow* window = focus; window != nullptr; window = window->transientParent()) {
    if (window == windowHandle()) return true;
  }
  return false;
}

void RecallPanel::followFocus() {
  if (holdsKeyboard(QGuiApplication::focusWindow())) {
    hadKeyboard_ = isVisible();
    return;
  }
  if (!hadKeyboard_ || leaveCheckPending_) return;
  // The keyboard may pass through no window for a moment on its way between two of the panel's
  // own: the next turn of the event loop decides.
  leaveCheckPending_ = true;
  QTimer::singleShot(0, this, [this] {
    leaveCheckPending_ = false;
    if (!hadKeyboard_ || !isVisible() || holdsKeyboard(QGuiApplication::focusWindow())) return;
    hadKeyboard_ = false;
    if (onLeft) onLeft();
    dismissZooming();
  });
}

void RecallPanel::hideEvent(QHideEvent* event) {
  hadKeyboard_ = false;
  QWidget::hideEvent(event);
}

void RecallPanel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setPen(Qt::NoPen);
  painter.setBrush(palette().color(QPalette::Window));
  const qreal radius = RecallPanelGeometry::cornerRadius;
  painter.drawRoundedRect(QRectF(rect()), radius, radius);
}

void RecallPanel::mousePressEvent(QMouseEvent* event) {
  if (event->button() == Qt::LeftButton) {
    dragging_ = true;
    dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
  }
  QWidget::mousePressEvent(event);
}

void RecallPanel::mouseMoveEvent(QMouseEvent* event) {
  if (dragging_ && (event->buttons() & Qt::LeftButton)) {
    move(event->globalPosition().toPoint() - dragOffset_);
  } else {
    dragging_ = false;
  }
  QWidget::mouseMoveEvent(event);
}

}  // namespace orlume::ui
