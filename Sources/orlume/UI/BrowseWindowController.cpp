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
              .escapeCloses = true}) {
  owner_.onClose = [this] {
    // A closed window keeps nothing of what it showed: every opening makes its view anew, and
    // the old one would hold its day's frames at full size meanwhile.
    if (EscapeWindow* window = owner_.window()) window->setRootView(nullptr);
    if (onClosed) onClosed();
  };
}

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

bool BrowseWindowController::floatWhenMapped(EscapeWindow& window) {
  // A closed window is hidden, and shown again it is mapped anew: so at every show it floats at
  // its own size, and can be resized again once it is up.
  return ui::floatWhenMapped(window);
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
