// The settings window apart from its drawing: the status chips of the setup card, the key
// card's three states (no key, key stored, replacing) with its draft, the two texts that make an
// outside assistant start the daemon's MCP server, the "Copied" note, and the startup switches'
// subtitles and chips. Its state is the window's own, lost with it; everything else is read
// from the onboarding model. Main thread only.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "orlume/AppCore/AppExecutor.hpp"
#include "orlume/AppCore/OnboardingModel.hpp"
#include "orlume/AppCore/StatusChip.hpp"
#include "orlume/AppCore/WallclockText.hpp"

namespace orlume::app {

// The assistant's command line and its desktop configuration entry for the server `orlume`,
// which runs `<daemon> mcp`. The path is quoted for a POSIX shell and escaped for JSON, so that
// no character of it (a quote, a backslash, "$", a backtick, a control character) can end the
// string or run anything.
struct MCPSnippets {
  static std::string command(const std::filesystem::path& daemonProgram);
  static std::string json(const std::filesystem::path& daemonProgram);
  // The text between single quotes, each `'` in it written as `'\''`: nothing inside single
  // quotes is special to a POSIX shell ("$", "`", "\", "!" history expansion, white space), so
  // any path reaches the program exactly as it is.
  static std::string shellQuoted(const std::string& text);

  MCPSnippets() = delete;
};

struct SetupRow {
  std::string title;
  StatusChip chip;
  // A sentence under the row when the chip alone cannot say it (why the screen waits, why a
  // download failed and when it is tried again); empty for none.
  std::string detail{};

  bool operator==(const SetupRow&) const = default;
};

class SettingsModel : public std::enable_shared_from_this<SettingsModel> {
 public:
  static constexpr std::chrono::milliseconds copiedNoteDuration{1800};

  static std::shared_ptr<SettingsModel> make(std::shared_ptr<OnboardingModel> model, std::shared_ptr<AppExecutor> executor,
                                             std::filesystem::path daemonProgram, bool canManageLoginItems);
  ~SettingsModel();

  OnboardingModel& model() { return *model_; }
  const OnboardingValues& values() const { return model_->values(); }
  ChangeObservers& listeners() { return listeners_; }

  // Card "Setup & permissions": service, screen, sound, accessibility, keyring, models. While
  // the running service skips the screen, its row says since when and why (ScreenSkipText).
  std::vector<SetupRow> setupRows() const;
  // The local times the rows say.
  WallclockText times{};
  std::string setupButtonTitle() const;  // "Re-open setup…" when all is ready, else "Finish setup…"
  // What the blocklist of password managers keeps off the record, naming them, in the session's
  // own words: on X11 their windows are masked wherever they show; on Wayland, where no program
  // can see another's windows, only while one of them has the keyboard as sway or the
  // accessibility bus tells it (BlocklistText::settingsNote).
  std::string blockedApplicationsNote() const;
  // Every row of the card shows a working state: only then does the card's head show its check.
  bool setupWorks() const;
  static StatusChip serviceChip(ServiceHealth health);
  static StatusChip permissionChip(const std::optional<ReadinessState>& state,
                                   PermissionState ReadinessState::Permissions::*which);
  // `daemonRuns`: the service health's verdict (DaemonLife); a stopped daemon downloads nothing.
  static StatusChip modelsChip(const std::optional<ReadinessState>& state, bool daemonRuns);
  // The screen's row in the session's own words: the X display, or the desktop portal's screen
  // cast, which counts only once open and otherwise says why it waits.
  static SetupRow screenRow(const OnboardingValues& values);
  // The sound server's row: a microphone, none (the server answers without an input, and what
  // the computer plays is still recorded), or no server to reach.
  static SetupRow soundRow(const std::optional<ReadinessState>& state);
  // The models row's sentence: what a failed download holds up, why it failed and when it is
  // tried next (timed against the state's own write time; while the daemon does not run, that
  // it goes on once it runs again); empty without a failure.
  static std::string modelsDetail(const std::optional<ReadinessState>& state, bool daemonRuns);

  // Card "Synthesis".
  StatusChip keyChip() const;
  bool showsKeyForm() const { return !values().hasSynthesisKey || editingKey_; }
  bool editingKey() const { return editingKey_; }
  const std::string& keyDraft() const { return keyDraft_; }
  void setKeyDraft(std::string text);
  bool canSaveKey() const;
  void saveKey();
  void cancelKeyEdit();
  void replaceKey();
  void removeKey();

  // Card "Connect to an assistant".
  std::string mcpCommand() const { return MCPSnippets::command(daemonProgram_); }
  std::string mcpJson() const { return MCPSnippets::json(daemonProgram_); }
  bool copiedVisible() const { return copied_; }
  // The view has put the text on the clipboard: show the note, hide it 1.8 s later.
  void noteCopied();

  // Card "Startup".
  bool canManageLoginItems() const { return canManageLoginItems_; }
  // The card's line and the app switch's subtitle: what opening the app brings back on this
  // desktop (no tray icon where no tray host shows one).
  std::string startupNote() const { return values().reach.startupSentence(); }
  std::string appLoginSubtitle() const { return values().reach.appAtLoginSentence(); }
  bool captureAtLogin() const { return values().registration == DaemonLifecycle::Status::enabled; }
  std::string captureLoginSubtitle() const;
  std::optional<StatusChip> captureLoginChip() const;
  bool appAtLogin() const { return values().appAtLogin == DaemonLifecycle::Status::enabled; }
  std::optional<StatusChip> appLoginChip() const;
  std::string developmentInstallTitle() const;

 private:
  SettingsModel(std::shared_ptr<OnboardingModel> model, std::shared_ptr<AppExecutor> executor, std::filesystem::path daemonProgram,
                bool canManageLoginItems);

  std::shared_ptr<OnboardingModel> model_;
  std::shared_ptr<AppExecutor> executor_;
  std::filesystem::path daemonProgram_;
  bool canManageLoginItems_;
  ChangeObservers listeners_;
  ChangeObservers::Token modelListener_ = 0;
  std::string keyDraft_;
  bool editingKey_ = false;
  bool copied_ = false;
};

}  // namespace orlume::app
