#include "orlume/UI/BrowseWindowController.hpp"

#include <QGuiApplication>
#include <QPointer>
#include <QPropertyAnimation>
#include <QScreen>
#include <QTimer>
#include <functional>

#include "orlume/AppCore/RecallViewModel.hpp"
#include "orlume/UI/BrowseView.hpp"

namespace orlume::ui {

BrowseWindowController::BrowseWindowController()
    : owner_({.objectName = "BrowseWindow",
              .title = "Orlume",
              .size = QSize(contentWidth, contentHeight),
              .escapeCloses = true}) {}

void BrowseWindowController::show(app::BrowseViewModel& vm, std::shared_ptr<app::TimelineModel> timeline,
                                  std::shared_ptr<app::FrameStore> frames, std::shared_ptr<app::AudioPlayer> audio,
                                  const std::optional<app::DayKey>& day, const std::optional<std::string>& query,
                                  app::OpenDeep onOpenDeep, app::AskAbout onAskAbout) {
  vm.setQuery(query ? app::trimmedText(*query) : std::string());
  if (day) vm.setSelectedDay(*day);
  auto* view = new app::BrowseView(vm, std::move(timeline), std::move(frames), std::move(audio), std::move(onOpenDeep),
                                   std::move(onAskAbout));
  QPointer<app::BrowseView> shown(view);
  show(view, [shown] { return shown && shown->escapeBack(); });
}

void BrowseWindowController::show(QWidget* rootView, std::function<bool()> stepBack) {
  owner_.stepBack = std::move(stepBack);
  owner_.put(rootView);
  present();
}

void BrowseWindowController::bringToFront() {
  if (EscapeWindow* window = owner_.window()) window->bringToFront();
}

namespace {

// Calls `then` once the display server has put the window on screen: when the window first
// becomes the active one (a compositor activates a window it has mapped), or, where it is never
// activated, a while after its first frame.
class MappedWatch final : public QObject {
 public:
  static constexpr int fallbackMs = 3000;

  MappedWatch(QWidget* window, std::function<void()> then) : QObject(window), then_(std::move(then)) {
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

}  // namespace

bool BrowseWindowController::floatWhenMapped(EscapeWindow& window) {
  // A Wayland compositor places and sizes the windows itself, and a tiling one (sway) decides
  // each time a window maps whether it floats: it floats a window whose least and greatest sizes
  // agree, as the app's other windows have them, and tiles any other into a part of the screen
  // the browse content may not fit. A closed window is hidden, and shown again it is mapped
  // anew: so at every show the window first asks for exactly its size, within the screen, and
  // can be resized again once it is up. Let go before the compositor has mapped it, the sizes
  // would be tiled after all.
  if (!QGuiApplication::platformName().startsWith("wayland")) return false;
  delete mappedWatch_;
  if (!ownSizeBounds_) ownSizeBounds_.emplace(window.minimumSize(), window.maximumSize());
  QSize size = window.size();
  if (const QScreen* screen = window.screen()) {
    const QRect area = screen->availableGeometry();
    size = size.boundedTo(QSize(area.width() * 9 / 10, area.height() * 9 / 10));
  }
  window.setFixedSize(size);
  QPointer<EscapeWindow> shown(&window);
  const auto [least, greatest] = *ownSizeBounds_;
  mappedWatch_ = new MappedWatch(&window, [shown, least, greatest] {
    if (!shown) return;
    shown->setMinimumSize(least);
    shown->setMaximumSize(greatest);
  });
  return true;
}

void BrowseWindowController::present() {
  EscapeWindow* window = owner_.window();
  if (!window) return;
  // Already on screen (or minimised): only brought forward, without the zoom.
  if (window->isVisible() || window->isMinimized()) {
    window->bringToFront();
    return;
  }
  // Fixed at its size for now, it opens without the zoom.
  if (floatWhenMapped(*window)) {
    window->bringToFront();
    return;
  }
  const QRect frame = window->geometry();
  const int dx = frame.width() / 20;
  const int dy = frame.height() / 20;
  window->setGeometry(frame.adjusted(dx, dy, -dx, -dy));
  window->bringToFront();
  auto* zoom = new QPropertyAnimation(window, "geometry", window);
  zoom->setDuration(280);
  zoom->setEasingCurve(QEasingCurve::OutCubic);
  zoom->setStartValue(window->geometry());
  zoom->setEndValue(frame);
  zoom->start(QAbstractAnimation::DeleteWhenStopped);
}

}  // namespace orlume::ui
