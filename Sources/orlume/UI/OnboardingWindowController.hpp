// Owner of the setup wizard's window: made on first use, kept when closed. The wizard's model
// polls while the window is open: showing starts the polling, closing stops it. A request while
// the window is open only brings it forward, so the user stays on the step they were on; a
// window opened anew starts a fresh wizard, which picks its first step from the model.
// GUI thread only.
#pragma once

#include <functional>
#include <memory>

#include "orlume/AppCore/AppExecutor.hpp"
#include "orlume/AppCore/OnboardingModel.hpp"
#include "orlume/UI/OnboardingView.hpp"
#include "orlume/UI/WindowOwner.hpp"

namespace orlume::ui {

class OnboardingWindowController {
 public:
  static constexpr int contentWidth = 720;
  static constexpr int contentHeight = 620;

  // The wizard's own timers and delayed steps run on `executor`.
  explicit OnboardingWindowController(std::shared_ptr<app::AppExecutor> executor);

  void show(std::shared_ptr<app::OnboardingModel> model);
  // What the wizard's "done" does.
  void close() { owner_.close(); }
  // Called each time the window closes, by Done or by the user closing it.
  std::function<void()> onClosed;

  EscapeWindow* window() const { return owner_.window(); }
  OnboardingView* view() const;

 private:
  std::shared_ptr<app::AppExecutor> executor_;
  std::shared_ptr<app::OnboardingModel> model_;
  WindowOwner owner_;
};

}  // namespace orlume::ui
