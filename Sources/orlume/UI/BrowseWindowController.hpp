// Owner of the browse window: made on first use, hidden rather than destroyed when closed, and
// given a fresh root view on every show. Escape first lets the browse model step back (out of a
// drill-down); with nothing to step back from it closes the window. A window that was not on
// screen opens with a short zoom from 90 % of its last frame. GUI thread only.
#pragma once

#include <QPointer>
#include <functional>

#include "orlume/UI/EscapeWindow.hpp"

class QPropertyAnimation;

namespace orlume::ui {

class BrowseWindowController {
 public:
  BrowseWindowController() = default;
  ~BrowseWindowController() { delete window_; }
  BrowseWindowController(const BrowseWindowController&) = delete;
  BrowseWindowController& operator=(const BrowseWindowController&) = delete;

  static constexpr int contentWidth = 1100;
  static constexpr int contentHeight = 720;

  // `rootView` becomes the window's content (the window owns it). `stepBack` reports whether
  // Escape was used up inside the view's model; absent means Escape always closes.
  void show(QWidget* rootView, std::function<bool()> stepBack);
  EscapeWindow* window() const { return window_; }

 private:
  void present();

  QPointer<EscapeWindow> window_;
  std::function<bool()> stepBack_;
};

}  // namespace orlume::ui
