// Owner of the settings window: made on first use, kept when closed; Escape closes it unless a
// text field with text is being edited. It has its own picture of the capture service, apart
// from the wizard's: the settings view starts its polling when shown, and closing the window
// stops it. A request while the window is open only brings it forward, keeping a key being
// typed; a window opened anew starts with an empty key draft and nothing copied.
// GUI thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>

#include "orlume/AppCore/AppExecutor.hpp"
#include "orlume/AppCore/OnboardingModel.hpp"
#include "orlume/UI/SettingsView.hpp"
#include "orlume/UI/WindowOwner.hpp"

namespace orlume::ui {

class SettingsWindowController {
 public:
  static constexpr int contentWidth = 640;
  static constexpr int contentHeight = 600;

  struct Services {
    std::shared_ptr<app::AppExecutor> executor;
    // The window's own service model; made on the first show and kept.
    std::function<std::shared_ptr<app::OnboardingModel>()> makeModel;
    // The daemon program that an outside assistant starts as its MCP server.
    std::filesystem::path daemonProgram;
    // Whether this is an installed build whose registrations the app may change.
    std::function<bool()> canManageLoginItems;
  };

  explicit SettingsWindowController(Services services);

  // `onOpenSetup` is what the view's way back into the setup wizard does.
  void show(std::function<void()> onOpenSetup);
  // What the view's "done" does.
  void close() { owner_.close(); }

  EscapeWindow* window() const { return owner_.window(); }
  SettingsView* view() const;
  // The window's service model; none before the first show.
  const std::shared_ptr<app::OnboardingModel>& model() const { return model_; }

 private:
  Services services_;
  std::shared_ptr<app::OnboardingModel> model_;
  WindowOwner owner_;
};

}  // namespace orlume::ui
