// Owner of the browse window: made on first use, hidden rather than destroyed when closed, and
// given a fresh root view on every show; the browse state itself lives in the model, which
// outlives the window. Escape first lets the browse model step back (out of a drill-down); with
// nothing to step back from it closes the window. A window that was not on screen opens with a
// short zoom from 90 % of its last frame; on Wayland each showing floats at its own size
// instead. GUI thread only.
#pragma once

#include <QPointer>
#include <QSize>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <utility>

#include "orlume/AppCore/AudioPlayer.hpp"
#include "orlume/AppCore/BrowseViewModel.hpp"
#include "orlume/AppCore/DayKey.hpp"
#include "orlume/AppCore/FrameStore.hpp"
#include "orlume/AppCore/TimelineModel.hpp"
#include "orlume/UI/BrowseWidgets.hpp"
#include "orlume/UI/WindowOwner.hpp"

namespace orlume::ui {

class BrowseWindowController {
 public:
  static constexpr int contentWidth = 1100;
  static constexpr int contentHeight = 720;

  BrowseWindowController();

  // Shows the browse window over these models; the browse model must outlive the window. Its
  // query becomes `query` without surrounding white space, or empty when there is none, so
  // that opening without a query clears an earlier search; `day`, when given, becomes the
  // selected day, else the model keeps its day.
  void show(app::BrowseViewModel& vm, std::shared_ptr<app::TimelineModel> timeline,
            std::shared_ptr<app::FrameStore> frames, std::shared_ptr<app::AudioPlayer> audio,
            const std::optional<app::DayKey>& day, const std::optional<std::string>& query, app::OpenDeep onOpenDeep,
            app::AskAbout onAskAbout);
  // Shows `rootView` (the window owns it). `stepBack` reports whether Escape was used up inside
  // the view; absent means Escape always closes.
  void show(QWidget* rootView, std::function<bool()> stepBack);

  EscapeWindow* window() const { return owner_.window(); }
  // Brings an open (or minimised) window forward, without the zoom.
  void bringToFront();

  // Called each time the window closes, once its view (and the frames it showed) went.
  std::function<void()> onClosed;

 private:
  void present();
  // On Wayland, each time the hidden window shows (the compositor maps a new window each time):
  // asks for its own size alone until the compositor has put it on screen, so that a tiling
  // compositor floats it; whether it did.
  bool floatWhenMapped(EscapeWindow& window);

  WindowOwner owner_;
};

}  // namespace orlume::ui
