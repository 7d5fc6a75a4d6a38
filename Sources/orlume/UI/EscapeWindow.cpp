#include "orlume/UI/EscapeWindow.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QWindow>

#include "orlume/UI/OwnWindowsReporter.hpp"

namespace orlume::ui {

namespace {

bool isEditedTextField(const QWidget* widget) {
  if (const auto* line = qobject_cast<const QLineEdit*>(widget)) return !line->text().isEmpty();
  if (const auto* text = qobject_cast<const QTextEdit*>(widget)) return !text->isReadOnly() && !text->document()->isEmpty();
  if (const auto* plain = qobject_cast<const QPlainTextEdit*>(widget))
    return !plain->isReadOnly() && !plain->document()->isEmpty();
  return false;
}

}  // namespace

EscapeWindow::EscapeWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  // An application-wide filter, so Escape is seen before any widget of this window takes it.
  qApp->installEventFilter(this);
}

EscapeWindow* EscapeWindow::make(const QString& objectName, const QString& title, QSize size) {
  auto* window = new EscapeWindow();
  window->setObjectName(objectName);
  window->setWindowTitle(title);
  window->resize(size);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {
    QRect frame = window->frameGeometry();
    frame.moveCenter(screen->availableGeometry().center());
    window->move(frame.topLeft());
  }
  return window;
}

void remapWindow(QWidget& window) {
  QWindow* handle = window.windowHandle();
  if (handle) handle->setProperty(OwnWindowsReporter::remappingProperty, true);
  window.hide();
  window.show();
  if (handle) handle->setProperty(OwnWindowsReporter::remappingProperty, QVariant());
}

void bringWindowToFront(QWidget& window) {
  if (QGuiApplication::platformName().startsWith("wayland") && window.isVisible() && !window.isActiveWindow()) {
    remapWindow(window);
  } else {
    // Restored as it was before: full screen or maximised stays so.
    if (window.isMinimized()) window.setWindowState(window.windowState() & ~Qt::WindowMinimized);
    window.show();
  }
  window.raise();
  window.activateWindow();
}

void EscapeWindow::bringToFront() { bringWindowToFront(*this); }

EscapeWindow::~EscapeWindow() {
  if (qApp) qApp->removeEventFilter(this);
}

void EscapeWindow::setRootView(QWidget* view) {
  if (root_) {
    root_->hide();
    root_->deleteLater();
  }
  root_ = view;
  if (view) layout()->addWidget(view);
}

bool EscapeWindow::takesEscape() const {
  if (!onEscape) return false;
  if (QApplication::activeWindow() != this) return false;
  return !isEditedTextField(QApplication::focusWidget());
}

bool EscapeWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress) return false;
  const auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() != Qt::Key_Escape || !watched->isWidgetType()) return false;
  if (static_cast<QWidget*>(watched)->window() != this || !takesEscape()) return false;
  // Copy first: the handler may replace onEscape or close this window.
  const std::function<void()> handler = onEscape;
  handler();
  return true;
}

void EscapeWindow::closeEvent(QCloseEvent* event) {
  QWidget::closeEvent(event);
  if (event->isAccepted() && onClose) onClose();
}

}  // namespace orlume::ui
