#include "orlume/UI/OwnWindowsReporter.hpp"

#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QFont>
#include <QGuiApplication>
#include <QIcon>
#include <QLabel>
#include <QPalette>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>
#include <QWindow>
#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "orlume/UI/CraftKit.hpp"
#include "orlume/UI/SetupVisuals.hpp"

namespace orlume::ui {

OwnWindowsReporter::OwnWindowsReporter(const std::filesystem::path& folder, Log log, Hold hold)
    : flag_(std::in_place, folder), log_(std::move(log)), hold_(hold) {
  QCoreApplication::instance()->installEventFilter(this);
  if (hold_ == Hold::whileActive) {
    connect(qGuiApp, &QGuiApplication::focusWindowChanged, this, [this] { followFocus(); });
    // Whatever shows before the app has the keyboard shows covered.
    covered_ = true;
  }
}

OwnWindowsReporter::OwnWindowsReporter(Unwritable unwritable, Log log, Hold hold, Quit quit)
    : unwritable_(std::move(unwritable)), log_(std::move(log)), quit_(std::move(quit)), hold_(hold) {
  if (log_) log_(unwritableLogLine(*unwritable_, hold_));
  told_ = false;
  failureLogged_ = true;
  if (hold_ == Hold::whileActive) {
    // Covered from each window's first show on, for good: no keyboard uncovers them.
    QCoreApplication::instance()->installEventFilter(this);
    covered_ = true;
  }
}

std::string OwnWindowsReporter::unwritableLogLine(const Unwritable& unwritable, Hold hold) {
  const std::string start = "Orlume: cannot write the flag that tells the daemon when its windows show (" + unwritable.why + ")";
  if (unwritable.windowsFoundByDaemon) {
    return start + " \u2014 on this desktop the daemon finds Orlume\u2019s windows by itself and leaves them out of what it records";
  }
  std::string line = start + " \u2014 ";
  if (hold == Hold::whileActive) line += "its windows stay covered";
  if (unwritable.appLockHeld) {
    line += std::string(hold == Hold::whileActive ? "; " : "") + "the daemon records no screen while Orlume runs";
  } else if (hold == Hold::whileShown) {
    line += "the daemon cannot tell when its windows show";
  }
  return line + ". Free space in the runtime folder or make it writable, then quit Orlume and start it again.";
}

std::string OwnWindowsReporter::coverWords(const Unwritable& unwritable) {
  return "Screen recording waits while Orlume runs. Orlume can\u2019t write to its runtime folder (" + unwritable.why +
         "), so it can\u2019t tell the capture service when its own windows show, and the service leaves the whole "
         "screen out meanwhile. Free space in the runtime folder or make it writable, then quit Orlume below and "
         "start it again.";
}

OwnWindowsReporter::~OwnWindowsReporter() {
  if (QCoreApplication::instance() != nullptr) QCoreApplication::instance()->removeEventFilter(this);
}

void OwnWindowsReporter::hideAll() {
  for (QWindow* window : QGuiApplication::topLevelWindows()) {
    if (window->isVisible()) window->hide();
  }
  // No event loop runs any more to tell the focus go: nothing of the app shows now.
  if (flag_ && hold_ == Hold::whileActive && (shown_ || !told_)) write(false);
}

namespace {

struct NamedWindow {
  const char* objectName;
  const char* name;
};

// The app's windows by their widgets' object names.
constexpr NamedWindow kNamedWindows[] = {
    {"BrowseWindow", "browse"}, {"SettingsWindow", "settings"}, {"OnboardingWindow", "setup"},
    {"momentWindow", "moment"}, {"RecallPanel", "recall"},      {"StatusPopover", "popover"},
};

std::optional<std::string> nameOf(const QWindow& window) {
  QString objectName;
  for (const QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->windowHandle() == &window) objectName = widget->objectName();
  }
  for (const NamedWindow& named : kNamedWindows) {
    if (objectName == QLatin1String(named.objectName)) return std::string(named.name);
  }
  return std::nullopt;
}

// Menus and tooltips: they show only beside the window they belong to, while the app is used.
bool isTransient(const QWidget& widget) {
  const Qt::WindowType type = widget.windowType();
  return type == Qt::Popup || type == Qt::ToolTip;
}

bool isCoverable(const QWidget& widget) {
  return widget.isWindow() && !isTransient(widget) && widget.windowType() != Qt::Desktop;
}

// A window of the app that the cover of `window` is, if any.
QWidget* coverOf(const QWidget& window) {
  for (QObject* child : window.children()) {
    if (child->objectName() == QLatin1String(OwnWindowsReporter::coverObjectName)) return static_cast<QWidget*>(child);
  }
  return nullptr;
}

// A plain surface: no word, letter or glyph that the daemon's text recognition could read (in
// whatever misreading) into the moments taken beside it. Even an app without its flag, whose
// covers stay, says why in its log only: whether the daemon holds the screen back for it rests
// on a lock the daemon may not see (another session's folder, a daemon of an earlier version).
// Such a cover holds the one thing left to do, quit, as the popover's power symbol: a drawn
// shape, no letter, and no tooltip (a tooltip's words would be read as well).
//
// The one exception is the status popover's cover while the daemon holds the whole screen back
// for the app (it finds the app's lock held without a flag): nothing of the screen is read then,
// so the popover can say in words why nothing is recorded, and what to do.
QWidget* makeCover(QWidget& window, const OwnWindowsReporter::Quit& quit, const std::optional<std::string>& words) {
  auto* cover = new QWidget(&window);
  cover->setObjectName(OwnWindowsReporter::coverObjectName);
  cover->setAutoFillBackground(true);
  cover->setBackgroundRole(QPalette::Window);
  if (quit) {
    auto* layout = new QVBoxLayout(cover);
    if (words) {
      layout->setContentsMargins(18, 18, 18, 18);
      layout->setSpacing(14);
      layout->addStretch(1);
      auto* said = new QLabel(QString::fromStdString(*words), cover);
      said->setObjectName(OwnWindowsReporter::coverWordsObjectName);
      said->setWordWrap(true);
      said->setAlignment(Qt::AlignCenter);
      said->setFont(craftFont(12, QFont::Normal));
      QPalette ink = said->palette();
      ink.setColor(QPalette::WindowText, Craft::secondary(cover->palette()));
      said->setPalette(ink);
      layout->addWidget(said);
    }
    auto* button = new QPushButton(cover);
    button->setObjectName(OwnWindowsReporter::coverQuitObjectName);
    button->setAccessibleName(QStringLiteral("Quit Orlume"));
    button->setFlat(true);
    button->setCursor(Qt::PointingHandCursor);
    // Pressed by the pointer only: a space typed at a covered window, meant for another, must not
    // end the app.
    button->setFocusPolicy(Qt::NoFocus);
    // The popover's symbol in the popover's secondary ink, with a margin as wide as the symbol
    // all round for the pointer to find it.
    constexpr int side = 20;
    button->setIcon(QIcon(craftSymbolPixmap(QStringLiteral("power"), side, Craft::secondary(cover->palette()))));
    button->setIconSize(QSize(side, side));
    button->setFixedSize(2 * side, 2 * side);
    QObject::connect(button, &QPushButton::clicked, cover, [quit] { quit(); });
    layout->addWidget(button);
    layout->setAlignment(button, Qt::AlignCenter);
    if (words) layout->addStretch(1);
  }
  cover->hide();
  return cover;
}

// A title that the desktop shows (and the app's own title bar draws) with no word in it; empty
// would make Qt fall back to the application's name.
const QString kBlankTitle = QStringLiteral(" ");

void blankTitle(QWidget& window) {
  if (window.windowTitle() == kBlankTitle) return;
  window.setProperty(OwnWindowsReporter::coveredTitleProperty, window.windowTitle());
  window.setWindowTitle(kBlankTitle);
}

void restoreTitle(QWidget& window) {
  const QVariant kept = window.property(OwnWindowsReporter::coveredTitleProperty);
  if (!kept.isValid()) return;
  window.setProperty(OwnWindowsReporter::coveredTitleProperty, QVariant());
  window.setWindowTitle(kept.toString());
}

}  // namespace

bool OwnWindowsReporter::eventFilter(QObject* watched, QEvent* event) {
  const QEvent::Type type = event->type();
  if (hold_ == Hold::whileShown) {
    if ((type == QEvent::Show || type == QEvent::Hide) && watched->isWindowType()) followShownWindows(watched, type);
    return QObject::eventFilter(watched, event);
  }
  if (watched->isWidgetType()) {
    auto* widget = static_cast<QWidget*>(watched);
    if (widget->isWindow() && isCoverable(*widget)) {
      // A widget's show event comes before its window is mapped, so a window shown while the app
      // is not active is covered from its first frame on.
      if (type == QEvent::Show && covered_) coverWindow(*widget);
      // A title given while covered waits for the window to be uncovered.
      if (type == QEvent::WindowTitleChange && covered_ && coverOf(*widget) && coverOf(*widget)->isVisible()) {
        blankTitle(*widget);
      }
      // The cover stays on top of a view put in later, and the size of its window.
      if (type == QEvent::ChildAdded || type == QEvent::Resize) {
        if (QWidget* cover = coverOf(*widget); cover && cover->isVisible()) {
          cover->setGeometry(widget->rect());
          cover->raise();
        }
      }
    }
  } else if (watched->isWindowType()) {
    auto* window = static_cast<QWindow*>(watched);
    if (type == QEvent::UpdateRequest && !awaitedFrames_.empty()) {
      std::erase_if(awaitedFrames_, [](const QPointer<QWindow>& awaited) { return !awaited; });
      const auto awaited = std::find(awaitedFrames_.begin(), awaitedFrames_.end(), window);
      if (awaited != awaitedFrames_.end()) {
        awaitedFrames_.erase(awaited);
        if (std::find(awaitedFrames_.begin(), awaitedFrames_.end(), window) != awaitedFrames_.end()) window->requestUpdate();
      }
      if (awaitedFrames_.empty()) {
        const uint64_t turn = turn_;
        QTimer::singleShot(0, this, [this, turn] { handOver(turn); });
      }
    }
    // The active window hidden: the keyboard may have gone with it.
    if (type == QEvent::Hide && !window->property(remappingProperty).toBool()) followFocus();
  }
  return QObject::eventFilter(watched, event);
}

void OwnWindowsReporter::followShownWindows(QObject* watched, QEvent::Type type) {
  const auto* changed = static_cast<QWindow*>(watched);
  // It shows again before the event loop runs on: the screen may not be read meanwhile.
  if (type == QEvent::Hide && changed->property(remappingProperty).toBool()) return;
  bool anyShown = false;
  std::vector<std::string> names;
  for (QWindow* window : QGuiApplication::allWindows()) {
    // The window told of may not say yet what it is about to be.
    if (window == changed ? type != QEvent::Show : !window->isVisible()) continue;
    anyShown = true;
    if (auto name = nameOf(*window)) names.push_back(std::move(*name));
  }
  std::sort(names.begin(), names.end());
  names.erase(std::unique(names.begin(), names.end()), names.end());
  // After a failed write the flag says nothing the daemon can read: the next change writes
  // again, whatever was last told.
  if (anyShown && (!shown_ || names != names_ || !told_)) {
    write(true, names);
  } else if (!anyShown && (shown_ || !told_)) {
    write(false);
  }
}

void OwnWindowsReporter::followFocus() {
  // Qt may tell of no focus for a moment while the keyboard goes from one window of the app to
  // another: the flag keeps saying "shown" meanwhile, and the next turn decides.
  if (followPending_) return;
  followPending_ = true;
  QTimer::singleShot(0, this, [this] {
    followPending_ = false;
    QWindow* focus = QGuiApplication::focusWindow();
    if (focus && focus->isVisible()) {
      activate(*focus);
    } else if (active_ || !covered_ || (!handingOver_ && (shown_ || !told_))) {
      deactivate();
    }
  });
}

void OwnWindowsReporter::activate(QWindow& focus) {
  if (!flag_) return;  // the daemon cannot be told: the content stays covered
  // A menu stands for the window it belongs to.
  const QWindow* named = &focus;
  while (!nameOf(*named) && named->transientParent() != nullptr) named = named->transientParent();
  std::vector<std::string> names;
  if (auto name = nameOf(*named)) names.push_back(std::move(*name));
  const bool wasActive = active_;
  active_ = true;
  ++turn_;  // a hand-over under way is called off
  handingOver_ = false;
  awaitedFrames_.clear();
  if (!wasActive || names != names_ || !told_) write(true, names);
  // Only now, with the flag saying "shown", may the content be seen: the daemon's gate drops any
  // frame read while it says so, or whose reading it overlapped. Should the write have failed,
  // the flag is left empty, which the daemon reads as a window shown just the same: uncovering is
  // safe then too.
  setCovered(false);
}

void OwnWindowsReporter::deactivate() {
  if (!flag_) return;
  active_ = false;
  handingOver_ = true;
  const uint64_t turn = ++turn_;
  // Menus and tooltips show only while the app is used (a tooltip may show a frame).
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (widget->isVisible() && isTransient(*widget)) widget->hide();
  }
  setCovered(true);
  // Each window shown asks the compositor for a frame, twice: the first answer may be to a frame
  // asked before the cover was handed over, the second comes once the compositor has drawn the
  // cover.
  awaitedFrames_.clear();
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (!widget->isVisible() || !isCoverable(*widget) || widget->windowHandle() == nullptr) continue;
    awaitedFrames_.emplace_back(widget->windowHandle());
    awaitedFrames_.emplace_back(widget->windowHandle());
    widget->windowHandle()->requestUpdate();
  }
  if (awaitedFrames_.empty()) {
    handOver(turn);
    return;
  }
  QTimer::singleShot(coverPaintDeadline, this, [this, turn] { handOver(turn); });
}

void OwnWindowsReporter::handOver(uint64_t turn) {
  if (turn != turn_ || active_) return;  // the app has the keyboard again, or it was handed over
  ++turn_;
  handingOver_ = false;
  awaitedFrames_.clear();
  if (shown_ || !told_) write(false);
}

void OwnWindowsReporter::setCovered(bool covered) {
  covered_ = covered;
  for (QWidget* widget : QApplication::topLevelWidgets()) {
    if (!isCoverable(*widget)) continue;
    if (covered) {
      if (widget->isVisible()) coverWindow(*widget);
    } else if (QWidget* cover = coverOf(*widget)) {
      cover->hide();
      restoreTitle(*widget);
    }
  }
}

void OwnWindowsReporter::coverWindow(QWidget& window) {
  QWidget* cover = coverOf(window);
  if (cover == nullptr) {
    // The popover's, while the daemon reads no screen for the app: what waits, and why.
    const bool saysWhy = unwritable_ && unwritable_->appLockHeld && !unwritable_->windowsFoundByDaemon &&
                         window.objectName() == QLatin1String("StatusPopover");
    cover = makeCover(window, quit_, saysWhy ? std::optional(coverWords(*unwritable_)) : std::nullopt);
  }
  cover->setGeometry(window.rect());
  cover->show();
  cover->raise();
  blankTitle(window);
  // Painted and handed to the compositor now, not at the next turn of the event loop.
  if (window.isVisible()) window.repaint();
}

void OwnWindowsReporter::write(bool shown, const std::vector<std::string>& names) {
  if (!flag_) return;
  try {
    if (shown) {
      flag_->shown(names);
    } else {
      flag_->hidden();
    }
    shown_ = shown;
    names_ = names;
    told_ = true;
  } catch (const std::exception& error) {
    // The daemon reads an unreadable or stale flag as a window shown: the screen waits.
    if (!failureLogged_ && log_) log_(std::string("Orlume: cannot tell the daemon about its windows: ") + error.what());
    failureLogged_ = true;
    told_ = false;
  }
}

}  // namespace orlume::ui
