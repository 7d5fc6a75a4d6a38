// Owner of the setup wizard's window: made on first use, kept when closed, given a fresh root
// view on every show. The wizard's model polls while the window is open: it starts on show and
// stops when the window closes. A second request while it is open only brings it forward.
// GUI thread only.
#pragma once

#include <QPointer>
#include <functional>

#include "orlume/UI/EscapeWindow.hpp"

namespace orlume::ui {

class OnboardingWindowController {
 public:
  OnboardingWindowController() = default;
  ~OnboardingWindowController() { delete window_; }
  OnboardingWindowController(const OnboardingWindowController&) = delete;
  OnboardingWindowController& operator=(const OnboardingWindowController&) = delete;

  static constexpr int contentWidth = 720;
  static constexpr int contentHeight = 620;

  // `startPolling` runs now; `stopPolling` when the window closes.
  void show(QWidget* rootView, std::function<void()> startPolling, std::function<void()> stopPolling);
  // What the wizard's "done" does.
  void close();
  EscapeWindow* window() const { return window_; }

 private:
  QPointer<EscapeWindow> window_;
  std::function<void()> stopPolling_;
};

}  // namespace orlume::ui
