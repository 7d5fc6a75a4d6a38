// Owner of the settings window: made on first use, kept when closed, given a fresh root view on
// every show; Escape closes it unless a text field with text is being edited. The settings view
// starts its model's polling itself when shown; closing the window stops it. GUI thread only.
#pragma once

#include <QPointer>
#include <functional>

#include "orlume/UI/EscapeWindow.hpp"

namespace orlume::ui {

class SettingsWindowController {
 public:
  SettingsWindowController() = default;
  ~SettingsWindowController() { delete window_; }
  SettingsWindowController(const SettingsWindowController&) = delete;
  SettingsWindowController& operator=(const SettingsWindowController&) = delete;

  static constexpr int contentWidth = 640;
  static constexpr int contentHeight = 600;

  void show(QWidget* rootView, std::function<void()> stopPolling);
  // What the settings view's "done" does.
  void close();
  EscapeWindow* window() const { return window_; }

 private:
  QPointer<EscapeWindow> window_;
  std::function<void()> stopPolling_;
};

}  // namespace orlume::ui
