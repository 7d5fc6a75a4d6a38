// The tray app's one controller. It owns the tray icon and its capture-state glyph, the status
// popover, the recall panel with its keyboard handling, the recall hot key (Alt+Space grabbed
// on X11, the desktop portal's global shortcut on Wayland) and the browse, setup and settings
// windows, and runs the launch sequence: tray icon, popover, the capture status polling (which
// keeps the tray glyph current), hot key, the daemon restart after an installed update, the
// daemon self-repair (on a worker), setup unless it is complete, and last the surface that
// ORLUME_OPEN names; where no tray shows, it tells once, by a desktop notification, that the
// screen is recorded. It reads nothing itself: models get the reader factory `makeReader`.
// Windows are made on first use and hidden, not destroyed, when closed. GUI thread only, apart
// from the self-repair worker, which touches none of it, and the global shortcut's thread,
// which only logs and posts presses to the GUI thread.
#pragma once

#include <QObject>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include "orlume/AppCommandLine.hpp"
#include "orlume/AppCore/AppReach.hpp"
#include "orlume/AppCore/AppServiceFactories.hpp"
#include "orlume/AppCore/AudioPlayer.hpp"
#include "orlume/AppCore/BrowseViewModel.hpp"
#include "orlume/AppCore/CaptureNotice.hpp"
#include "orlume/AppCore/DayKey.hpp"
#include "orlume/AppCore/FrameStore.hpp"
#include "orlume/AppCore/LaunchSurface.hpp"
#include "orlume/AppCore/OnboardingModel.hpp"
#include "orlume/AppCore/PortalGlobalShortcut.hpp"
#include "orlume/AppCore/RecallPanelKeys.hpp"
#include "orlume/AppCore/TimelineModel.hpp"
#include "orlume/AppCore/TrustViewModel.hpp"
#include "orlume/AppCore/UpdateController.hpp"
#include "orlume/UI/BrowseWindowController.hpp"
#include "orlume/UI/HotKey.hpp"
#include "orlume/UI/OnboardingWindowController.hpp"
#include "orlume/UI/RecallPanel.hpp"
#include "orlume/UI/RecallSurfaces.hpp"
#include "orlume/UI/SettingsWindowController.hpp"
#include "orlume/UI/StatusGlyphs.hpp"

namespace orlume::ui {

class AppController : public QObject {
  Q_OBJECT
 public:
  // `context` supplies the environment, the key store, the service manager, the clocks and the
  // log stream (its `err`); it must outlive the controller.
  explicit AppController(app::AppCommandContext& context);
  ~AppController() override;

  // The launch sequence; call once the event loop runs.
  void applicationDidFinishLaunching();
  // Silences playback before the process ends.
  void applicationWillTerminate();

  // The app's one reader factory and the services built over the same store.
  const app::AppServiceFactories& factories() const { return factories_; }
  std::shared_ptr<DatabaseReadOnlyPool> makeReader() const { return factories_.makeReader(); }

  // Surfaces.
  void showPanel();
  void hidePanel();  // at once, without fading
  void togglePanel();
  // The browse window on `day` (or the day it was on) with `query`; no query clears an earlier
  // browse search. A second call refreshes the open window.
  void openBrowse(const std::optional<app::DayKey>& day, const std::optional<std::string>& query);
  void openOnboarding();
  void openSettings();
  void openSurface(app::LaunchSurface surface);
  // The status popover, shown (not toggled) and in front.
  void showPopover();

  // A click on the tray icon: opens the popover by the icon, or closes it when it is open.
  void statusItemClicked();

  // The glyph rule applied to a new capture state.
  void setCaptureState(TrayGlyphState state);
  TrayGlyphState captureState() const { return captureState_; }

  // The recall model, the panel's view, the timeline player and the moment window; made on
  // first use and kept for the life of the app.
  RecallSurfaces& recallSurfaces();
  // The models shared between surfaces, each made on first use and kept for the life of the
  // app: the tray's capture status, the setup wizard's service picture, the browse window's
  // model and its own timeline (apart from the moment window's), and the frame cache of all
  // windows.
  const std::shared_ptr<app::TrustViewModel>& trustVM();
  const std::shared_ptr<app::OnboardingModel>& onboardingModel();
  app::BrowseViewModel& browseVM();
  const std::shared_ptr<app::TimelineModel>& browseTimeline();
  const std::shared_ptr<app::FrameStore>& frameStore();
  // The one-segment player of the play buttons in the recall panel and the browse window.
  const std::shared_ptr<app::AudioPlayer>& audioPlayer();

  // What a key does while the recall panel is up; true when the key was used.
  bool handleKey(app::PanelKey key, bool command);

  // One line of the app's log ("Orlume: …").
  void log(std::string_view line) const;

  // How far the popover opened at the pointer (no tray icon to hang from) stays from the edges
  // of the screen's free area.
  static constexpr int popoverScreenMargin = 12;

  // The app's pieces, for its tests.
  QSystemTrayIcon* statusItem() const { return statusItem_; }
  QWidget* popover() const { return popover_; }
  RecallPanel* panel() { return &panel_; }
  HotKey* hotKey() const { return hotKey_.get(); }
  app::PortalGlobalShortcut* recallShortcut() const { return recallShortcut_.get(); }
  // Whether the recall panel has the keyboard now.
  bool panelHasKeyboard() const;
  // How the user reaches the app now: its tray icon, the recall hot key, a new launch.
  app::AppReach reach() const;
  const app::UpdateController& updateController();
  BrowseWindowController& browseWindow() { return browseWindow_; }
  OnboardingWindowController& onboardingWindow() { return onboardingWindow_; }
  SettingsWindowController& settingsWindow() { return settingsWindow_; }
  bool isKeyMonitorInstalled() const { return keyMonitor_ != nullptr; }
  bool setupWaitsForShareDialog() const { return shareDialogWatch_.has_value(); }
  // On Wayland, how long setup waits at launch for a running daemon's first ask for the screen.
  static constexpr std::chrono::seconds kFirstAskWait{8};

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // X11: from now while the popup shows, closes it once the desktop makes another window active.
  void watchTheActiveWindow();
  // X11: leaves the keyboard to the window that has it, keeping Escape and the pointer for the
  // popup.
  void leaveTheKeyboard();
  // X11: takes the pointer for the popup, trying again while another grab holds it.
  void holdThePointer(int attempt);
  // X11: a press outside the popup while it shows.
  bool pressLeavesThePopover(QObject* watched, QEvent* event) const;
  static constexpr int kPointerGrabAttempts = 20;
  static constexpr int kPointerGrabRetryMs = 50;
  static constexpr uint32_t kEscapeKeysym = 0xff1b;
  // The window the X desktop calls active (_NET_ACTIVE_WINDOW), 0 while none is; nothing off
  // X11.
  static std::optional<uint32_t> x11ActiveWindow();
  static constexpr int kActiveWindowCheckMs = 250;
  void setUpStatusItem();
  void setUpPopover();
  void placePopover();
  // While the popover shows, its height follows its content: a message that appears gets room
  // (the stat cards are never squeezed), one that goes gives its room back. The edge next to
  // the tray icon stays put.
  void fitPopover();
  void installKeyMonitor();
  void removeKeyMonitor();
  void startSelfRepair(bool restartedForUpdate);
  // Setup at launch while the desktop's share dialog waits for the user: opened once the
  // dialog is answered (or the service is gone), and only when setup is still unfinished then.
  // The status model is read every second meanwhile; an explicit request for setup ends the wait.
  // `dialogYetToCome`: the daemon has not asked for the screen yet; its first ask is waited for
  // up to kFirstAskWait, then the answer.
  void openOnboardingOnceShareDialogAnswered(bool dialogYetToCome);
  app::SetupDecision setupDecision() const;
  void stopWaitingForShareDialog();
  // Without a tray, tells once (a desktop notification) that the screen is recorded, as soon as
  // the status model finds it so with nothing left to set up.
  void watchForCaptureNotice();
  // The line at the top of the app's windows on Wayland says whether the screen is recorded at
  // all, by the status model's reads.
  void followWhetherTheScreenIsRecorded();

  // The popover's and the panel's content, each built once.
  QWidget* makeTrustView();
  QWidget* makeRecallView();
  const std::shared_ptr<app::SoundOutput>& soundOutput();
  // A new service model over this desktop; the wizard and the settings window have one each.
  std::shared_ptr<app::OnboardingModel> makeOnboardingModel();
  // The number of monitors of a Wayland session, as the status model's worker reads it: the
  // compositor's outputs that Qt follows on the GUI thread.
  std::function<int64_t()> waylandMonitorCount();
  const std::shared_ptr<const DaemonLifecycle>& lifecycle();
  // The recall model's state as the panel's keys see it.
  app::RecallKeyState recallKeyState() const;
  void perform(app::PanelKeyAction action);

  app::AppCommandContext& context_;
  app::AppServiceFactories factories_;
  std::shared_ptr<app::AppExecutor> executor_;
  QPointer<QSystemTrayIcon> statusItem_;
  QPointer<QWidget> popover_;
  RecallPanel panel_;
  std::unique_ptr<RecallSurfaces> recall_;
  std::shared_ptr<const DaemonLifecycle> lifecycle_;
  std::shared_ptr<app::TrustViewModel> trustVM_;
  std::shared_ptr<app::OnboardingModel> onboardingModel_;
  std::unique_ptr<app::BrowseViewModel> browseVM_;
  std::shared_ptr<app::TimelineModel> browseTimeline_;
  std::shared_ptr<app::FrameStore> frameStore_;
  std::shared_ptr<app::SoundOutput> soundOutput_;
  std::shared_ptr<app::AudioPlayer> audioPlayer_;
  BrowseWindowController browseWindow_;
  OnboardingWindowController onboardingWindow_;
  SettingsWindowController settingsWindow_;
  std::unique_ptr<app::UpdateController> updateController_;
  std::unique_ptr<HotKey> hotKey_;
  std::unique_ptr<app::PortalGlobalShortcut> recallShortcut_;  // Wayland only
  std::optional<std::string> portalRecallKey_;  // Wayland: the hot key the desktop bound, once it did
  QObject* keyMonitor_ = nullptr;
  bool panelHosted_ = false;
  TrayGlyphState captureState_ = TrayGlyphState::idle;
  qint64 popoverClosedAtMs_ = -1;
  bool popoverOpensUp_ = false;  // placed above the icon (a panel at the bottom of the screen)
  bool popoverIsPopup_ = true;  // false on Wayland, where it is a window of its own that takes the focus
  // X11: while the popup shows, the window the desktop called active when it opened, and the
  // watch that closes the popup once another window becomes active (the user went on elsewhere,
  // by a key of the desktop perhaps, which no press outside the popup tells).
  uint32_t activeAtPopoverShow_ = 0;
  QPointer<QTimer> activeWindowWatch_;
  // X11: Escape, grabbed on the root while the popup shows; the popup itself leaves the keyboard
  // to the window the user works in.
  std::unique_ptr<HotKey> popoverEscape_;
  std::jthread selfRepair_;
  std::optional<app::ChangeObservers::Token> shareDialogWatch_;  // while setup waits for the dialog
  QPointer<QTimer> shareDialogPoll_;
  std::unique_ptr<app::CaptureNotice> captureNotice_;
};

}  // namespace orlume::ui
