#include "orlume/UI/EscapeWindow.hpp"

#include <QApplication>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QKeyEvent>
#include <QLabel>
#include <QPalette>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QVBoxLayout>
#include <QTimer>
#include <QWindow>
#include <algorithm>
#include <iterator>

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
  saysItHoldsScreenBack(*this, *layout);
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

namespace {

// Calls `then` once the display server has put the window on screen: when the window first
// becomes the active one (a compositor activates a window it has mapped), or, where it is never
// activated, a while after its first frame.
class MappedWatch final : public QObject {
 public:
  static constexpr int fallbackMs = 3000;

  MappedWatch(QWidget* window, std::function<void()> then) : QObject(window), then_(std::move(then)) {
    setObjectName(QStringLiteral("MappedWatch"));
    window->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::WindowActivate) {
      QTimer::singleShot(0, this, [this] { fire(); });
    } else if (event->type() == QEvent::Paint && !timing_) {
      timing_ = true;
      QTimer::singleShot(fallbackMs, this, [this] { fire(); });
    }
    return false;
  }

 private:
  void fire() {
    if (fired_) return;
    fired_ = true;
    parent()->removeEventFilter(this);
    then_();
    deleteLater();
  }

  std::function<void()> then_;
  bool timing_ = false;
  bool fired_ = false;
};

// The window's own least and greatest sizes while a pin holds it at one size.
constexpr const char* kOwnMinimumSize = "orlumeOwnMinimumSize";
constexpr const char* kOwnMaximumSize = "orlumeOwnMaximumSize";
// Set on a window that floats by its pinned size: each later map of it is pinned again.
constexpr const char* kFloatsPinned = "orlumeFloatsPinned";

}  // namespace

bool floatWhenMapped(QWidget& window) {
  if (!QGuiApplication::platformName().startsWith("wayland")) return false;
  // A pin still waiting for its map is replaced; the sizes it keeps are the window's own.
  for (QObject* child : window.children()) {
    if (child->objectName() == QStringLiteral("MappedWatch")) delete child;
  }
  window.setProperty(kFloatsPinned, true);
  if (!window.property(kOwnMinimumSize).isValid()) {
    window.setProperty(kOwnMinimumSize, window.minimumSize());
    window.setProperty(kOwnMaximumSize, window.maximumSize());
  }
  QSize size = window.size();
  if (const QScreen* screen = window.screen()) {
    const QRect area = screen->availableGeometry();
    size = size.boundedTo(QSize(area.width() * 9 / 10, area.height() * 9 / 10));
  }
  window.setFixedSize(size);
  QPointer<QWidget> shown(&window);
  new MappedWatch(&window, [shown] {
    if (!shown) return;
    shown->setMinimumSize(shown->property(kOwnMinimumSize).toSize());
    shown->setMaximumSize(shown->property(kOwnMaximumSize).toSize());
    shown->setProperty(kOwnMinimumSize, QVariant());
    shown->setProperty(kOwnMaximumSize, QVariant());
  });
  return true;
}

void remapWindow(QWidget& window) {
  // Mapped anew, a floating window a tiling compositor is free to resize would be tiled into a
  // part of the screen, and keep that size: it is pinned at its own again.
  if (window.property(kFloatsPinned).toBool()) floatWhenMapped(window);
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

namespace {

std::optional<bool> holdsScreenBackAnswer;
bool screenRecordedNow = true;

QString screenLineText() {
  return QString::fromUtf8(screenRecordedNow ? kScreenHeldBackLine : kNoScreenRecordedLine);
}

// The app's windows that a user may lose behind others, by their object names.
constexpr const char* kBringableWindows[] = {"BrowseWindow", "SettingsWindow", "OnboardingWindow", "momentWindow"};

}  // namespace

bool windowsHoldScreenBack() {
  if (holdsScreenBackAnswer) return *holdsScreenBackAnswer;
  return QGuiApplication::platformName().startsWith("wayland");
}

void setWindowsHoldScreenBack(std::optional<bool> answer) { holdsScreenBackAnswer = answer; }

void saysItHoldsScreenBack(QWidget& window, QBoxLayout& layout) {
  if (!windowsHoldScreenBack()) return;
  auto* line = new QLabel(screenLineText(), &window);
  line->setObjectName("screenHeldBackLine");
  line->setAlignment(Qt::AlignCenter);
  // Its own height, never more: the room left is the content's.
  line->setFixedHeight(kScreenHeldBackLineHeight);
  line->setContentsMargins(12, 0, 12, 0);
  QPalette tint = line->palette();
  tint.setColor(QPalette::Window, QColor(255, 159, 10, 46));
  line->setPalette(tint);
  line->setAutoFillBackground(true);
  layout.insertWidget(0, line);
}

void setScreenRecordedNow(bool recorded) {
  if (recorded == screenRecordedNow) return;
  screenRecordedNow = recorded;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    for (QLabel* line : window->findChildren<QLabel*>("screenHeldBackLine")) line->setText(screenLineText());
  }
}

void bringBackWindows() {
  for (QWidget* window : QApplication::topLevelWidgets()) {
    const bool bringable = std::any_of(std::begin(kBringableWindows), std::end(kBringableWindows),
                                       [window](const char* name) { return window->objectName() == QLatin1String(name); });
    if (!bringable || !window->isVisible()) continue;
    bringWindowToFront(*window);
  }
}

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
