#include "orlume/UI/AppController.hpp"

#include "OrlumeCore/OSLifecycle/DesktopSession.hpp"

#include <QApplication>
#include <QCursor>
#include <QDateTime>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <malloc.h>
#include <xcb/xcb.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include "OrlumeCore/Observability/ReadinessStateFile.hpp"
#include "OrlumeCore/Storage/CaptureClock.hpp"
#include "OrlumeCore/Speech/SoundAwaitingTranscription.hpp"
#include "orlume/AppCore/DaemonSelfRepair.hpp"
#include "orlume/AppCore/AudioPlaybackPath.hpp"
#include "orlume/AppCore/EntityChips.hpp"
#include "orlume/AppCore/FrameHighlighter.hpp"
#include "orlume/AppCore/InstalledPrograms.hpp"
#include "orlume/AppCore/OnboardingSystemServices.hpp"
#include "orlume/AppCore/PortalGlobalShortcut.hpp"
#include "orlume/AppCore/ServiceStarter.hpp"
#include "orlume/AppCore/TrustSystemServices.hpp"
#include "orlume/UI/AppActivationWatch.hpp"
#include "orlume/UI/BrowseQtServices.hpp"
#include "orlume/UI/QtAppExecutor.hpp"
#include "orlume/UI/RecallView.hpp"
#include "orlume/UI/TrustView.hpp"

namespace orlume::ui {

using app::LaunchSurface;
using app::PanelKey;
using app::PanelKeyAction;

namespace {

// The panel's keys, seen application-wide while the panel is up, before any widget takes them.
class PanelKeyMonitor final : public QObject {
 public:
  PanelKeyMonitor(AppController* controller) : QObject(controller), controller_(controller) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
    // Keys typed into another window of the app (the user left the panel for it) are its own.
    if (static_cast<QWidget*>(watched)->window() != controller_->panel()) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    return controller_->handleKey(panelKeyOf(key->key()), key->modifiers().testFlag(Qt::ControlModifier));
  }

 private:
  static PanelKey panelKeyOf(int key) {
    switch (key) {
      case Qt::Key_Tab:
        return PanelKey::tab;
      case Qt::Key_Return:
        return PanelKey::returnKey;
      case Qt::Key_Enter:
        return PanelKey::keypadEnter;
      case Qt::Key_Escape:
        return PanelKey::escape;
      case Qt::Key_Down:
        return PanelKey::down;
      case Qt::Key_Up:
        return PanelKey::up;
      default:
        return PanelKey::other;
    }
  }

  AppController* controller_;
};

TrayGlyphState glyphStateOf(app::TrustViewModel::CaptureState state) {
  switch (state) {
    case app::TrustViewModel::CaptureState::recording:
      return TrayGlyphState::recording;
    case app::TrustViewModel::CaptureState::paused:
      return TrayGlyphState::paused;
    case app::TrustViewModel::CaptureState::idle:
      return TrayGlyphState::idle;
  }
  return TrayGlyphState::idle;
}

// Log lines come from the GUI thread and from the self-repair worker; one line at a time.
std::mutex& logMutex() {
  static std::mutex mu;
  return mu;
}

void writeLine(std::ostream& stream, std::string_view line) {
  std::lock_guard lock(logMutex());
  stream << line << '\n';
  stream.flush();
}

// A wait of one second that ends early when the app quits.
void sleepOneSecond(std::stop_token stop) {
  std::mutex mu;
  std::condition_variable_any wake;
  std::unique_lock lock(mu);
  wake.wait_for(lock, stop, std::chrono::seconds(1), [] { return false; });
}

}  // namespace

AppController::AppController(app::AppCommandContext& context)
    : context_(context),
      factories_{.directories = context.directories(),
                 .makeKeyStore = context.makeKeyStore,
                 .log = [this](std::string_view line) { log(line); },
                 .environment = context.environment},
      executor_(std::make_shared<app::QtAppExecutor>()),
      onboardingWindow_(executor_),
      settingsWindow_({.executor = executor_,
                       .makeModel = [this] { return makeOnboardingModel(); },
                       .daemonProgram = app::InstalledPrograms::daemonProgram(),
                       .canManageLoginItems = [this] { return lifecycle()->canManageLoginItems(); }}) {}

AppController::~AppController() {
  // Its thread logs and posts presses through this controller.
  recallShortcut_.reset();
  removeKeyMonitor();
  selfRepair_.request_stop();
  delete popover_;
  delete statusItem_;
}

void AppController::log(std::string_view line) const { writeLine(context_.err, line); }

void AppController::applicationDidFinishLaunching() {
  setUpStatusItem();
  setUpPopover();
  trustVM()->startPolling();
  watchForCaptureNotice();
  followWhetherTheScreenIsRecorded();

  QPointer<AppController> self(this);
  if (chooseDesktopSession(context_.environment) == DesktopSession::wayland) {
    // A key grabbed through XWayland would fire only while an XWayland window is in front; a
    // Wayland desktop hands out global keys only through its portal. Binding may wait for the
    // user's answer, so it runs beside the app; until then, and without it, the tray opens recall.
    app::PortalGlobalShortcut::Options options;
    options.busAddress = context_.environment("DBUS_SESSION_BUS_ADDRESS");
    recallShortcut_ = std::make_unique<app::PortalGlobalShortcut>(
        options,
        // Whether a tray shows is known on the GUI thread only.
        [this](const app::PortalGlobalShortcut::Result& result) {
          QMetaObject::invokeMethod(
              this,
              [this, result] {
                if (result.outcome == app::PortalGlobalShortcut::Outcome::bound) {
                  portalRecallKey_ = result.trigger.empty() ? "the recall hot key" : result.trigger;
                }
                log(app::PortalGlobalShortcut::logLine(result, QSystemTrayIcon::isSystemTrayAvailable()));
              },
              Qt::QueuedConnection);
        },
        // Posted to the GUI thread; the controller joins the binding thread before it goes.
        [this] { QMetaObject::invokeMethod(this, [this] { togglePanel(); }, Qt::QueuedConnection); });
  } else {
    hotKey_ = HotKey::create(HotKey::spaceKeysym, HotKey::altModifier, [self] {
      if (self) self->togglePanel();
    });
    if (!hotKey_) {
      log("Orlume: could not register Alt+Space global hotkey (already in use?) — " +
          (QSystemTrayIcon::isSystemTrayAvailable() ? std::string("use the tray icon.")
                                                    : reach().recallWayWithoutHotKey() + "."));
    }
  }
  // Said once the hot key is known: without a tray, what else brings the app up. On Wayland the
  // desktop's answer about the hot key comes later, in a line of its own.
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    log("Orlume: no system tray is running yet — the icon appears when one starts; " + reach().recallWay() + ".");
  }

  bool restartedForUpdate = false;
  if (context_.makeLifecycle) {
    const app::UpdateMarker marker(app::UpdateMarker::defaultURL(context_.directories()));
    auto makeLifecycle = context_.makeLifecycle;
    if (const auto version = marker.restartDaemonAfterUpdateIfNeeded([makeLifecycle] {
          return makeLifecycle()->kickstart();
        })) {
      log(app::UpdateController::appliedUpdateLine(*version));
      restartedForUpdate = true;
    }
  }
  updateController();
  startSelfRepair(restartedForUpdate);

  std::optional<ReadinessState> readiness;
  try {
    readiness = ReadinessStateFile::read(ReadinessStateFile::url(context_.directories()));
  } catch (...) {
  }
  const DesktopSession session = chooseDesktopSession(context_.environment);
  if (app::setupOpensAtLaunch(readiness, session, setupDecision().given())) {
    if (app::setupWaitsForShareDialog(readiness ? readiness->captureWaiting : std::nullopt)) {
      openOnboardingOnceShareDialogAnswered(false);
    } else if (session == DesktopSession::wayland && readiness &&
               readiness->permissions.screenRecording == PermissionState::notDetermined && !readiness->captureWaiting) {
      // Started with the daemon (both at login), before its first capture cycle asked the
      // portal: the dialog is about to open.
      openOnboardingOnceShareDialogAnswered(true);
    } else {
      openOnboarding();
    }
  }

  const std::optional<std::string> open = context_.environment("ORLUME_OPEN");
  openSurface(app::launchSurfaceFrom(open ? std::optional<std::string_view>(*open) : std::nullopt));
}

void AppController::applicationWillTerminate() {
  selfRepair_.request_stop();
  // Both players fall silent and their decrypted copies go before the process ends.
  if (recall_) recall_->willTerminate();
}

void AppController::startSelfRepair(bool restartedForUpdate) {
  if (!context_.makeLifecycle) return;
  // A package upgrade replaces the programs under a running daemon; nobody leaves a marker for
  // that, so the daemon's own executable tells.
  std::optional<std::filesystem::path> installedDaemon;
  if (app::InstalledPrograms::runsInstalled()) installedDaemon = app::InstalledPrograms::installedDaemonProgram();
  auto makeLifecycle = context_.makeLifecycle;
  const XdgDirectories directories = context_.directories();
  auto now = context_.wallclockNow;
  auto* err = &context_.err;
  selfRepair_ = std::jthread([makeLifecycle, directories, now, err, installedDaemon,
                              restartedForUpdate](std::stop_token stop) {
    // The worker shares nothing with the app but the log stream.
    auto services = app::DaemonSelfRepair::forLifecycle(
        makeLifecycle(), directories, now, [stop] { sleepOneSecond(stop); },
        [err](std::string_view line) { writeLine(*err, line); }, [stop] { return stop.stop_requested(); });
    services.installedDaemon = installedDaemon;
    // Restarted once at most: an update marker already did it.
    if (!restartedForUpdate) app::DaemonSelfRepair::restartIfProgramReplaced(services);
    app::DaemonSelfRepair::ensureDaemonAlive(services);
  });
}

const app::UpdateController& AppController::updateController() {
  if (!updateController_) {
    updateController_ = std::make_unique<app::UpdateController>(
        app::makeSystemUpdater(), app::UpdateMarker(app::UpdateMarker::defaultURL(context_.directories())));
  }
  return *updateController_;
}

// --- tray icon and popover

void AppController::setUpStatusItem() {
  statusItem_ = new QSystemTrayIcon(this);
  statusItem_->setToolTip("Orlume");
  captureState_ = glyphStateOf(trustVM()->captureState());
  QPointer<AppController> self(this);
  trustVM()->onStateChange = [self](app::TrustViewModel::CaptureState state) {
    if (self) self->setCaptureState(glyphStateOf(state));
  };
  connect(statusItem_, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
    // The popover is the item's menu as well: a right click (a tray host's context-menu request)
    // opens it like a left click does.
    if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick ||
        reason == QSystemTrayIcon::Context) {
      statusItemClicked();
    }
  });
  setCaptureState(captureState_);
  statusItem_->show();
}

void AppController::setCaptureState(TrayGlyphState state) {
  captureState_ = state;
  if (!statusItem_) return;
  statusItem_->setIcon(StatusGlyphs::iconFor(state, QApplication::palette().color(QPalette::WindowText)));
}

void AppController::statusItemClicked() {
  if (!popover_) return;
  // A click on the icon while the popover is open first closes the popover (it is a popup);
  // that same click must not open it again.
  const bool justClosed =
      popoverClosedAtMs_ >= 0 && QDateTime::currentMSecsSinceEpoch() - popoverClosedAtMs_ < 300;
  if (popover_->isVisible() || justClosed) {
    popover_->hide();
    popoverClosedAtMs_ = -1;
    return;
  }
  showPopover();
}

void AppController::showPopover() {
  if (!popover_) return;
  if (!popover_->isVisible()) {
    trustVM()->refresh();
    placePopover();
    popover_->show();
    watchTheActiveWindow();
    leaveTheKeyboard();
  }
  popover_->raise();
  // The X11 popup never takes the focus: a password field under it keeps it, and what the user
  // types goes on reaching the window it was typed for.
  if (!popoverIsPopup_) popover_->activateWindow();
}

void AppController::leaveTheKeyboard() {
  if (!popoverIsPopup_ || !popover_->isVisible()) return;
  // The popup holds the pointer, never the keyboard: a click anywhere else reaches it first and
  // closes it, Escape (grabbed on the root while it shows) closes it, and every other key goes to
  // the window the user typed it for. A password field there keeps its focus.
  holdThePointer(0);
  if (!popoverEscape_) {
    QPointer<AppController> self(this);
    popoverEscape_ = HotKey::create(kEscapeKeysym, 0, [self] {
      if (self && self->popover_) self->popover_->hide();
    });
    if (!popoverEscape_ && QGuiApplication::platformName() == "xcb") {
      log("Orlume: Escape is held by another program \u2014 the status popup closes on a click outside it.");
    }
  }
}

void AppController::holdThePointer(int attempt) {
  if (!popover_ || !popover_->isVisible()) return;
  QWindow* window = popover_->windowHandle();
  if (window && window->setMouseGrabEnabled(true)) return;
  // Refused while another program (or the server's own grab of a pressed button) holds the
  // pointer: asked again shortly, for a second at most.
  if (attempt >= kPointerGrabAttempts) return;
  QPointer<AppController> self(this);
  QTimer::singleShot(kPointerGrabRetryMs, this, [self, attempt] {
    if (self) self->holdThePointer(attempt + 1);
  });
}

bool AppController::pressLeavesThePopover(QObject* watched, QEvent* event) const {
  if (event->type() != QEvent::MouseButtonPress || !popover_ || !popover_->isVisible()) return false;
  if (watched == popover_->windowHandle()) {
    // The popup holds the pointer: a press anywhere on the screen comes to it.
    const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
    return !QRect(QPoint(0, 0), popover_->size()).contains(at);
  }
  // A press on another window of the app (the pointer held for the app, not the popup alone).
  if (auto* widget = qobject_cast<QWidget*>(watched)) return widget->window() != popover_;
  return qobject_cast<QWindow*>(watched) != nullptr;
}

void AppController::watchTheActiveWindow() {
  if (!popoverIsPopup_) return;  // on Wayland the popover closes once it is no longer active
  const std::optional<uint32_t> active = x11ActiveWindow();
  if (!active) return;
  activeAtPopoverShow_ = *active;
  if (!activeWindowWatch_) {
    activeWindowWatch_ = new QTimer(this);
    connect(activeWindowWatch_, &QTimer::timeout, this, [this] {
      const std::optional<uint32_t> now = x11ActiveWindow();
      if (!now || *now == activeAtPopoverShow_ || *now == 0 || !popover_ || !popover_->isVisible()) return;
      // The user went on to that window (another program's, or one of ours that opened
      // meanwhile): the popup belongs to the one it opened over.
      popover_->hide();
    });
  }
  activeWindowWatch_->start(kActiveWindowCheckMs);
}

std::optional<uint32_t> AppController::x11ActiveWindow() {
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  xcb_connection_t* connection = x11 ? x11->connection() : nullptr;
  if (!connection) return std::nullopt;
  static constexpr char name[] = "_NET_ACTIVE_WINDOW";
  xcb_intern_atom_reply_t* atom =
      xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 1, sizeof name - 1, name), nullptr);
  // No property yet: the desktop has not made any window active.
  std::optional<uint32_t> active = 0;
  if (atom && atom->atom != XCB_ATOM_NONE) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    xcb_get_property_reply_t* property = xcb_get_property_reply(
        connection, xcb_get_property(connection, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1), nullptr);
    if (property && xcb_get_property_value_length(property) == 4) {
      active = *static_cast<const uint32_t*>(xcb_get_property_value(property));
    }
    std::free(property);
  }
  std::free(atom);
  return active;
}

void AppController::setUpPopover() {
  // On X11 a popup: placed under the tray icon, closed by a click anywhere else. A Wayland
  // popup belongs to another window of the app and needs the user's latest input event, which a
  // tray host's request is not; there the popover is a window of its own that the compositor
  // places, and it closes itself once it is no longer the active window.
  popoverIsPopup_ = !QGuiApplication::platformName().startsWith("wayland");
  // On X11 not a toolkit popup, which takes the keyboard from the window under it (and with it a
  // password field's focus) and closes once the app is not the active one: a window outside the
  // manager that takes no focus, holds the pointer while it shows and closes on a press outside.
  const Qt::WindowFlags x11Popup = Qt::Tool | Qt::X11BypassWindowManagerHint | Qt::WindowStaysOnTopHint |
                                   Qt::WindowDoesNotAcceptFocus;
  popover_ = new QWidget(nullptr, (popoverIsPopup_ ? x11Popup : Qt::WindowFlags(Qt::Tool)) | Qt::FramelessWindowHint);
  popover_->setObjectName("StatusPopover");
  popover_->setWindowTitle("Orlume Status");
  auto* layout = new QVBoxLayout(popover_);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(makeTrustView());
  popover_->adjustSize();
  popover_->installEventFilter(this);
  // Presses anywhere in the app, to close the popup on one outside it.
  if (popoverIsPopup_) qApp->installEventFilter(this);
}

bool AppController::eventFilter(QObject* watched, QEvent* event) {
  if (popoverIsPopup_ && pressLeavesThePopover(watched, event)) {
    popover_->hide();
    // A press that only closes the popup does nothing else, as under any popup; one on another
    // window of the app goes on to it.
    return watched == popover_->windowHandle();
  }
  if (watched != popover_) return false;
  switch (event->type()) {
    case QEvent::Hide:
      if (activeWindowWatch_) activeWindowWatch_->stop();
      popoverEscape_.reset();
      if (popoverIsPopup_ && popover_->windowHandle()) popover_->windowHandle()->setMouseGrabEnabled(false);
      // Only a popup closed by a press elsewhere (perhaps on the tray icon) may be followed by
      // that same press's click on the icon; one closed by Escape or an action is not.
      popoverClosedAtMs_ =
          QGuiApplication::mouseButtons() != Qt::NoButton ? QDateTime::currentMSecsSinceEpoch() : -1;
      break;
    case QEvent::WindowDeactivate:
      if (!popoverIsPopup_ && popover_->isVisible()) {
        popover_->hide();
        // The user went elsewhere, the tray icon perhaps, whose click comes next.
        popoverClosedAtMs_ = QDateTime::currentMSecsSinceEpoch();
      }
      break;
    case QEvent::KeyPress:
      // Escape closes the popover: on X11 through its grab on the root, here where the popover has
      // the keyboard (on Wayland).
      if (!popoverIsPopup_ && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        popover_->hide();
        return true;
      }
      break;
    case QEvent::LayoutRequest:
      // The popover's layout has just been redone for a change of its content (it runs before
      // event filters); its window is not resized by that alone.
      fitPopover();
      break;
    default:
      break;
  }
  return false;
}

namespace {

// The popover's size for its content now: its fixed width, and the height its layout needs at
// that width with every wrapped message at its full height. The layout's own minimum counts
// wrapped text at a single line, which squeezes the rows below.
QSize popoverSizeFor(QWidget* popover) {
  QSize size = popover->sizeHint().expandedTo(popover->minimumSizeHint());
  if (popover->hasHeightForWidth()) size.setHeight(popover->heightForWidth(size.width()));
  return size;
}

}  // namespace

void AppController::fitPopover() {
  if (!popover_ || !popover_->isVisible()) return;
  const QSize size = popoverSizeFor(popover_);
  const QRect now = popover_->geometry();
  if (size == now.size()) return;
  QPoint origin = now.topLeft();
  if (popoverOpensUp_) origin.setY(now.bottom() + 1 - size.height());
  if (QScreen* screen = popover_->screen()) {
    const int margin = statusItem_ && statusItem_->geometry().isValid() ? 0 : popoverScreenMargin;
    const QRect area = screen->availableGeometry().marginsRemoved(QMargins(margin, margin, margin, margin));
    origin.setY(std::clamp(origin.y(), area.top(), std::max(area.top(), area.bottom() + 1 - size.height())));
  }
  popover_->setFixedSize(size);
  popover_->move(origin);
}

void AppController::placePopover() {
  const QRect icon = statusItem_ ? statusItem_->geometry() : QRect();
  const QPoint anchor = icon.isValid() && !icon.isEmpty() ? QPoint(icon.center().x(), icon.bottom()) : QCursor::pos();
  QScreen* screen = QGuiApplication::screenAt(anchor);
  if (!screen) screen = QGuiApplication::primaryScreen();
  const QSize size = popoverSizeFor(popover_);
  QPoint origin(anchor.x() - size.width() / 2, anchor.y() + 4);
  popoverOpensUp_ = false;
  if (screen) {
    // Beside a tray icon the popover may meet the panel that holds it; opened at the pointer,
    // it stands clear of the screen's edges (and of any panel along them), as a menu does.
    const int margin = icon.isValid() ? 0 : popoverScreenMargin;
    const QRect area = screen->availableGeometry().marginsRemoved(QMargins(margin, margin, margin, margin));
    // A panel at the bottom of the screen: open upwards, above the icon.
    if (origin.y() + size.height() > area.bottom() && icon.isValid()) {
      origin.setY(icon.top() - size.height() - 4);
      popoverOpensUp_ = true;
    }
    origin.setX(std::clamp(origin.x(), area.left(), std::max(area.left(), area.right() + 1 - size.width())));
    origin.setY(std::clamp(origin.y(), area.top(), std::max(area.top(), area.bottom() + 1 - size.height())));
  }
  // Fixed at its content's size, its size hints say so too: a tiling compositor floats such a
  // window at its own size instead of tiling it.
  popover_->setFixedSize(size);
  popover_->move(origin);
}

QWidget* AppController::makeTrustView() {
  QPointer<AppController> self(this);
  // Every action but quitting first closes the popover.
  const auto closingFirst = [self](std::function<void(AppController&)> effect) {
    return [self, effect] {
      if (!self) return;
      if (self->popover_) self->popover_->hide();
      effect(*self);
    };
  };
  return new TrustView(trustVM(), TrustViewActions{
                                      .onRecall = closingFirst([](AppController& c) { c.showPanel(); }),
                                      .onBrowse = closingFirst([](AppController& c) { c.openBrowse(std::nullopt, std::nullopt); }),
                                      .onSetup = closingFirst([](AppController& c) { c.openOnboarding(); }),
                                      .onSettings = closingFirst([](AppController& c) { c.openSettings(); }),
                                      .onQuit = [] { QApplication::quit(); },
                                      // The popover closes, and with it the keyboard the popup
                                      // holds goes back to the window the user works in.
                                      .onPauseToggled =
                                          [self] {
                                            if (self && self->popover_) self->popover_->hide();
                                          },
                                  });
}

bool AppController::handleKey(PanelKey key, bool command) {
  app::RecallKeyState state = recallKeyState();
  state.panelVisible = panel_.isVisible();
  const PanelKeyAction action = app::panelKeyAction(state, key, command);
  if (action == PanelKeyAction::notHandled) return false;
  perform(action);
  return true;
}

app::RecallKeyState AppController::recallKeyState() const {
  app::RecallKeyState state;
  if (!recall_) return state;
  auto& vm = recall_->recallVM();
  state.mode = vm.mode() == app::RecallViewModel::Mode::ask ? app::RecallKeyState::Mode::ask : app::RecallKeyState::Mode::search;
  state.peekOpen = vm.peek().has_value();
  state.answerPresent = vm.answer().has_value();
  state.asking = vm.askStatus().kind == app::RecallViewModel::AskStatus::Kind::asking;
  return state;
}

void AppController::perform(PanelKeyAction action) {
  switch (action) {
    case PanelKeyAction::hide:
      hidePanel();
      return;
    case PanelKeyAction::notHandled:
      return;
    case PanelKeyAction::toggleMode:
      recallSurfaces().toggleMode();
      return;
    case PanelKeyAction::peekSelected:
      recallSurfaces().peekSelected();
      return;
    case PanelKeyAction::openSelected:
      recallSurfaces().openSelected();
      return;
    case PanelKeyAction::submitAsk:
      recallSurfaces().submitAsk();
      return;
    case PanelKeyAction::closePeek:
      recallSurfaces().closePeek();
      return;
    case PanelKeyAction::cancelAsk:
      recallSurfaces().cancelAsk();
      return;
    case PanelKeyAction::selectNext:
      recallSurfaces().moveSelection(1);
      return;
    case PanelKeyAction::selectPrevious:
      recallSurfaces().moveSelection(-1);
      return;
  }
}

RecallSurfaces& AppController::recallSurfaces() {
  if (recall_) return *recall_;
  auto executor = executor_;
  auto output = soundOutput();
  const app::AppServiceFactories factories = factories_;
  const auto resolveEnv = [factories] {
    return app::AudioPlaybackPath::resolveEnv(factories.directories, factories.makeKeyStore);
  };
  QPointer<AppController> self(this);
  const auto logLine = [self](std::string_view line) {
    if (self) self->log(line);
  };
  auto single = audioPlayer();
  std::shared_ptr<app::FrameTextRecognizer> recognizer = app::makeTesseractFrameTextRecognizer();
  recall_ = std::make_unique<RecallSurfaces>(RecallSurfaces::Services{
      .openReader = [factories] { return std::shared_ptr<DatabaseReader>(factories.makeReader()); },
      .makeRAG = [factories] { return factories.makeRAGService(); },
      .hasCloudModel = [] { return app::AppServiceFactories::hasCloudModel(); },
      .resolveEnv = resolveEnv,
      .executor = executor,
      .output = output,
      .frames = frameStore(),
      .audioPlayer = single,
      .boxes =
          [executor, recognizer](app::FrameImage image, std::vector<std::string> terms,
                                 std::function<void(std::vector<NormalizedRect>)> done) {
            app::FrameHighlighter::boxesLater(executor, std::move(image), std::move(terms), recognizer, std::move(done));
          },
      .loadEntities =
          [factories, executor](int64_t start, int64_t end, std::function<void(std::vector<app::EntityChip>)> done) {
            executor->inBackground([factories, executor, start, end, done] {
              std::vector<app::EntityChip> chips;
              try {
                const auto reader = factories.makeReader();
                chips = app::EntityChips::load(*reader, start, end, 8);
              } catch (...) {
                // No reader: no chips, and nothing to report.
              }
              executor->onMain([done, chips] { done(chips); });
            });
          },
      .log = logLine,
      .setPanelHeight =
          [self](int height) {
            if (self) self->panel_.setContentHeight(height, true);
          },
      .dismissPanel =
          [self] {
            if (!self) return;
            self->removeKeyMonitor();
            self->panel_.dismissZooming();
          },
      .showPanel =
          [self] {
            if (self) self->showPanel();
          },
      .openBrowse =
          [self](std::optional<std::string> query) {
            if (self) self->openBrowse(std::nullopt, query);
          },
      // Sound is only searchable once transcribed: an empty result says how much waits, and, on a
      // desktop whose screen the daemon does not record, that only sound can match.
      .noHitsNote =
          [model = speechModelInUseOrDefault(context_.environment(std::string(speechModelVariable))),
           directories = context_.directories(), session = chooseDesktopSession(context_.environment)](
              DatabaseReader& reader) {
            std::optional<ReadinessState> daemon;
            try {
              daemon = ReadinessStateFile::read(ReadinessStateFile::url(directories));
            } catch (...) {
              // No place for the file: nothing is known of the daemon's screen.
            }
            return app::RecallViewModel::noHitsNoteOf(soundAwaitingTranscriptionNote(reader, model), daemon, session,
                                                      CaptureClock::wallclockNanosNow());
          },
  });
  return *recall_;
}

// --- recall panel

void AppController::showPanel() {
  if (!panelHosted_) {
    panel_.host(makeRecallView());
    panel_.onLeft = [this] { removeKeyMonitor(); };
    panelHosted_ = true;
  }
  // What the ask footer says of the cloud model follows the key as it is now.
  recallSurfaces().recallVM().checkCloudModel();
  panel_.present();
  // Also when the panel was open behind another window and so gets no show of its own.
  recallSurfaces().recallView()->takeKeyboard();
  installKeyMonitor();
}

void AppController::hidePanel() {
  removeKeyMonitor();
  panel_.hide();
}

void AppController::togglePanel() {
  // Only a panel the user is typing into goes away. One shown behind the window the user went
  // to comes to the front with the keyboard: hidden instead, the next keys would go to that
  // window.
  if (panel_.isVisible() && panelHasKeyboard()) {
    hidePanel();
  } else {
    showPanel();
  }
}

bool AppController::panelHasKeyboard() const {
  // On X the server is asked: Qt learns that a window lost the keyboard only a moment later.
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (xcb_connection_t* connection = x11 ? x11->connection() : nullptr) {
    xcb_get_input_focus_reply_t* reply = xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr);
    const bool focused = reply && reply->focus == static_cast<xcb_window_t>(panel_.winId());
    std::free(reply);
    return focused;
  }
  return panel_.isActiveWindow();
}

void AppController::installKeyMonitor() {
  if (keyMonitor_) return;
  keyMonitor_ = new PanelKeyMonitor(this);
  qApp->installEventFilter(keyMonitor_);
}

void AppController::removeKeyMonitor() {
  if (!keyMonitor_) return;
  if (qApp) qApp->removeEventFilter(keyMonitor_);
  keyMonitor_->deleteLater();
  keyMonitor_ = nullptr;
}

QWidget* AppController::makeRecallView() { return recallSurfaces().makeRecallView(); }

// --- windows

namespace {
// How long after the browse window closed its memory is given back: its view is deleted at the
// next turn of the event loop, its extractor on a worker.
constexpr int kReleaseSettleMs = 500;
}  // namespace

void AppController::openBrowse(const std::optional<app::DayKey>& day, const std::optional<std::string>& query) {
  QPointer<AppController> self(this);
  // The moment window opened from here highlights what the browse window searches for when it
  // opens the moment: a search the user has cleared since highlights nothing.
  const app::OpenDeep onOpenDeep = [self](int64_t wallclock, std::optional<int64_t> displayId) {
    if (!self) return;
    const std::string& searching = self->browseVM().query();
    const std::optional<std::string> searched =
        searching.empty() ? std::nullopt : std::optional<std::string>(searching);
    self->recallSurfaces().openDeep(wallclock, displayId, searched, [self] {
      if (self) self->browseWindow_.bringToFront();
    });
  };
  const app::AskAbout onAskAbout = [self](const std::string& text) {
    if (!self) return;
    self->recallSurfaces().recallVM().askAbout(text);
    self->showPanel();
  };
  browseWindow_.onClosed = [self] {
    // The frames browse looked at are let go of with its window: the next opening reads afresh.
    if (!self || !self->frameStore_) return;
    self->frameStore_->clearCache();
    self->frameStore_->release();
    // The closed view's frames were decoded on worker threads, in allocation arenas that keep
    // freed pages until asked: once the view is gone and the extractor let go of its decoder,
    // they are given back, so that memory does not grow with each opening.
    QTimer::singleShot(kReleaseSettleMs, self, [] { malloc_trim(0); });
  };
  browseWindow_.show(browseVM(), browseTimeline(), frameStore(), audioPlayer(), day, query, onOpenDeep, onAskAbout);
}

void AppController::openOnboarding() {
  stopWaitingForShareDialog();
  // Closed by Done or set aside, the wizard no longer opens by itself at launch.
  QPointer<AppController> self(this);
  onboardingWindow_.onClosed = [self] {
    if (!self) return;
    if (!self->setupDecision().record()) {
      self->log("Orlume: could not keep that setup was closed; it opens again at the next launch.");
    }
    // The notice that capture runs waited for setup to close: it is considered again now.
    if (self->captureNotice_) self->trustVM()->refresh();
  };
  onboardingWindow_.show(onboardingModel());
}

app::SetupDecision AppController::setupDecision() const {
  return app::SetupDecision(app::SetupDecision::defaultURL(context_.directories()));
}

void AppController::openOnboardingOnceShareDialogAnswered(bool dialogYetToCome) {
  if (dialogYetToCome) {
    log("Orlume: setup waits a few seconds for the desktop\u2019s share dialog, which the capture service asks for "
        "as capture starts, and then for its answer (setup would cover the dialog\u2019s Share button); it opens then "
        "if anything is left to set up.");
  } else {
    log("Orlume: setup waits for the desktop\u2019s share dialog to be answered (it would cover the dialog\u2019s "
        "Share button); it opens then if anything is left to set up.");
  }
  // Until the dialog is seen: how long the daemon's first ask is waited for. A daemon that
  // never asks (paused, or its cycle held up) must not keep setup away.
  std::optional<std::chrono::steady_clock::time_point> askDue;
  if (dialogYetToCome) askDue = std::chrono::steady_clock::now() + kFirstAskWait;
  QPointer<AppController> self(this);
  shareDialogWatch_ = trustVM()->listeners().add([self, askDue] {
    if (!self) return;
    const app::TrustViewModel& vm = *self->trustVM_;
    if (!vm.hasRead() || (vm.serviceRunning() && app::setupWaitsForShareDialog(vm.captureWaiting()))) return;
    if (askDue && vm.screenNotAskedYet() && std::chrono::steady_clock::now() < *askDue) return;
    self->stopWaitingForShareDialog();
    if (vm.setupNeeded()) {
      self->openOnboarding();
    } else {
      self->log("Orlume: the share dialog was answered and nothing is left to set up \u2014 setup stays closed; " +
                self->reach().recallWay() + ".");
    }
  });
  shareDialogPoll_ = new QTimer(this);
  connect(shareDialogPoll_, &QTimer::timeout, this, [this] { trustVM()->refresh(); });
  shareDialogPoll_->start(1000);
}

void AppController::followWhetherTheScreenIsRecorded() {
  QPointer<AppController> self(this);
  trustVM()->listeners().add([self] {
    if (!self) return;
    const app::TrustViewModel& vm = *self->trustVM_;
    if (!vm.hasRead()) return;
    // Nothing of the screen is read while capture waits (for a screen cast the desktop cannot
    // give, the keyring, the store), is paused, or the service does not run.
    setScreenRecordedNow(vm.serviceRunning() && !vm.captureWaiting() && !vm.isPaused());
  });
}

void AppController::watchForCaptureNotice() {
  if (!context_.makeNotifier) return;
  captureNotice_ = std::make_unique<app::CaptureNotice>(
      app::SetupDecision(app::SetupDecision::defaultURL(context_.directories(), app::CaptureNotice::fileName)),
      context_.makeNotifier(), executor_, [this](std::string_view line) { log(line); });
  QPointer<AppController> self(this);
  trustVM()->listeners().add([self] {
    if (!self || !self->captureNotice_) return;
    const app::TrustViewModel& vm = *self->trustVM_;
    self->captureNotice_->consider({.read = vm.hasRead(),
                                    .serviceRunning = vm.serviceRunning(),
                                    .setupNeeded = vm.setupNeeded(),
                                    .captureWaits = vm.captureWaiting().has_value(),
                                    .paused = vm.isPaused(),
                                    .heldBack = vm.screenHeldBack().has_value(),
                                    .trayShown = QSystemTrayIcon::isSystemTrayAvailable(),
                                    .setupOpen = self->onboardingWindow_.window() &&
                                                 self->onboardingWindow_.window()->isVisible(),
                                    .soundRecorded = vm.soundReachable(),
                                    .microphoneRecorded = vm.microphone() == PermissionState::granted,
                                    .speechModelPresent = !vm.speechModelNote().has_value(),
                                    .blocklistNote = vm.blocklistNote()},
                                   self->reach());
  });
}

void AppController::stopWaitingForShareDialog() {
  if (shareDialogWatch_) trustVM_->listeners().remove(*shareDialogWatch_);
  shareDialogWatch_.reset();
  delete shareDialogPoll_;
}

void AppController::openSettings() {
  QPointer<AppController> self(this);
  settingsWindow_.show([self] {
    if (self) self->openOnboarding();
  });
}

// --- shared models

const std::shared_ptr<const DaemonLifecycle>& AppController::lifecycle() {
  if (!lifecycle_) lifecycle_ = context_.makeLifecycle ? context_.makeLifecycle() : app::InstalledPrograms::systemLifecycle();
  return lifecycle_;
}

const std::shared_ptr<app::TrustViewModel>& AppController::trustVM() {
  if (!trustVM_) {
    app::TrustServices services = app::systemTrustServices(executor_, context_.makeKeyStore, context_.directories());
    services.startService = [lifecycle = lifecycle()] {
      app::ServiceStarter::start(*lifecycle, app::daemonByHand(*lifecycle));
    };
    services.openReader = factories_.openReader();
    if (QGuiApplication::platformName().startsWith("wayland")) services.activeDisplays = waylandMonitorCount();
    if (context_.wallclockNow) {
      auto now = context_.wallclockNow;
      services.now = now;
      services.startOfTodayNs = [now] { return app::startOfLocalDayNs(now()); };
    }
    trustVM_ = app::TrustViewModel::make(std::move(services));
  }
  return trustVM_;
}

std::function<int64_t()> AppController::waylandMonitorCount() {
  // The compositor's outputs as Qt holds them, kept for the status model's worker: asking the X
  // server instead would start XWayland on a desktop that starts it for its first X client, and
  // would count XWayland's screens, not the monitors.
  auto count = std::make_shared<std::atomic<int64_t>>(static_cast<int64_t>(QGuiApplication::screens().size()));
  connect(qApp, &QGuiApplication::screenAdded, this,
          [count] { count->store(static_cast<int64_t>(QGuiApplication::screens().size())); });
  connect(qApp, &QGuiApplication::screenRemoved, this, [count](QScreen* removed) {
    const QList<QScreen*> screens = QGuiApplication::screens();
    count->store(static_cast<int64_t>(screens.size() - (screens.contains(removed) ? 1 : 0)));
  });
  return [count] { return count->load(); };
}

app::AppReach AppController::reach() const {
  app::AppReach reach{.tray = QSystemTrayIcon::isSystemTrayAvailable(), .hotKey = std::nullopt};
  if (hotKey_) reach.hotKey = "Alt+Space";
  else if (recallShortcut_) reach.hotKey = portalRecallKey_;
  return reach;
}

std::shared_ptr<app::OnboardingModel> AppController::makeOnboardingModel() {
  app::OnboardingServices services = app::systemOnboardingServices(executor_, lifecycle(), context_.directories());
  QPointer<AppController> self(this);
  services.reach = [self] { return self ? self->reach() : app::AppReach{}; };
  services.watchAppActivation = watchAppActivation;
  if (context_.wallclockNow) services.now = context_.wallclockNow;
  auto* err = &context_.err;
  // Actions report from the worker as well as from the GUI thread.
  services.log = [err](std::string_view line) { writeLine(*err, line); };
  return app::OnboardingModel::make(std::move(services));
}

const std::shared_ptr<app::OnboardingModel>& AppController::onboardingModel() {
  if (!onboardingModel_) onboardingModel_ = makeOnboardingModel();
  return onboardingModel_;
}

app::BrowseViewModel& AppController::browseVM() {
  if (!browseVM_) {
    app::BrowseViewModel::Services services = app::makeBrowseQtServices(factories_.openReader());
    services.log = [err = &context_.err](std::string_view line) { writeLine(*err, line); };
    services.speechModelMissing = [directories = context_.directories()] {
      try {
        const std::optional<ReadinessState> state = ReadinessStateFile::read(ReadinessStateFile::url(directories));
        if (!state) return false;
        return std::any_of(state->models.begin(), state->models.end(), [](const ReadinessState::Model& model) {
          return model.asset == ModelAsset::transcription && !model.state.isPresent();
        });
      } catch (...) {
        // Unreadable: nothing is known to be missing.
        return false;
      }
    };
    browseVM_ = std::make_unique<app::BrowseViewModel>(std::move(services));
  }
  return *browseVM_;
}

const std::shared_ptr<app::TimelineModel>& AppController::browseTimeline() {
  if (!browseTimeline_) {
    browseTimeline_ = std::make_shared<app::TimelineModel>(
        factories_.openReader(), executor_, [err = &context_.err](std::string_view line) { writeLine(*err, line); });
  }
  return browseTimeline_;
}

const std::shared_ptr<app::SoundOutput>& AppController::soundOutput() {
  if (!soundOutput_) soundOutput_ = app::makePulseSoundOutput();
  return soundOutput_;
}

const std::shared_ptr<app::AudioPlayer>& AppController::audioPlayer() {
  if (!audioPlayer_) {
    const app::AppServiceFactories factories = factories_;
    audioPlayer_ = std::make_shared<app::AudioPlayer>(app::AudioPlayer::Services{
        [factories] { return app::AudioPlaybackPath::resolveEnv(factories.directories, factories.makeKeyStore); },
        soundOutput(), executor_, [err = &context_.err](std::string_view line) { writeLine(*err, line); }});
  }
  return audioPlayer_;
}

const std::shared_ptr<app::FrameStore>& AppController::frameStore() {
  if (!frameStore_) {
    // Made on the worker at the first frame asked for, not here: opening the store may wait on
    // the keyring. Until the database exists it is tried again at later requests.
    const app::AppServiceFactories factories = factories_;
    frameStore_ = std::make_shared<app::FrameStore>(
        app::FrameStore::OpenExtractor{[factories] { return factories.makeFrameExtractor(); }}, executor_);
  }
  return frameStore_;
}

void AppController::openSurface(LaunchSurface surface) {
  switch (surface) {
    case LaunchSurface::browse:
      openBrowse(std::nullopt, std::nullopt);
      return;
    case LaunchSurface::setup:
      openOnboarding();
      return;
    case LaunchSurface::settings:
      openSettings();
      return;
    case LaunchSurface::recall:
      showPanel();
      return;
    case LaunchSurface::status:
      // A second launch, or the status asked for: a window the user lost (minimised, or behind
      // others where the desktop lets nobody raise it) is back, with the status in front.
      bringBackWindows();
      showPopover();
      return;
    case LaunchSurface::none:
      return;
  }
}

}  // namespace orlume::ui
