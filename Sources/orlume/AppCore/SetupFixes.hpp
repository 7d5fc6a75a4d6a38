// What the setup steps tell the user is missing on this desktop and how to fix it: no grant
// panes exist here, so each step names the service the daemon could not reach (the X display,
// the sound server, the accessibility bus, the Secret Service keyring, the systemd user unit)
// and the command or setting that brings it. Plain text: a hint may quote the daemon's log. Stateless.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "OrlumeCore/Control/ControlChannel.hpp"
#include "OrlumeCore/OSLifecycle/DesktopSession.hpp"
#include "OrlumeCore/Observability/ReadinessState.hpp"

namespace orlume::app {

struct SetupFixes {
  // The daemon's wait for the keyring, when that is what keeps capture from starting.
  static std::optional<CaptureWaiting> keyringProblem(const ReadinessState& state);
  // A capture wait that is not the keyring's (the database cannot be opened).
  static std::optional<CaptureWaiting> storeProblem(const ReadinessState& state);
  // The daemon's wait for the desktop portal's screen cast (a Wayland session), if it waits for that.
  static std::optional<CaptureWaiting> screenCastProblem(const ReadinessState& state);

  // How to give the daemon the screen, the sound input or the accessibility bus; nothing for
  // retryPrefetch.
  static std::optional<std::string> grantHint(ControlChannel::SetupCommand::Action action);
  // The same for the given kind of session (the screen's fix differs between X11 and Wayland).
  static std::optional<std::string> grantHint(ControlChannel::SetupCommand::Action action, DesktopSession session);
  // The same where `teller` names the windows: the accessibility bus's fix says what is lost
  // without it, which on sway and X11 is less than where the bus alone tells the windows.
  static std::optional<std::string> grantHint(ControlChannel::SetupCommand::Action action, WindowTeller teller);
  // The same where the daemon says whether its session has an accessibility bus (`busAnswers`;
  // nothing: not said, read as one that answers): without one no program is read, GTK's neither,
  // and the fix is the bus itself before its setting.
  static std::optional<std::string> grantHint(ControlChannel::SetupCommand::Action action, WindowTeller teller,
                                              std::optional<bool> busAnswers);
  // The sound step's hint for what the sound server answered: no input (what is lost, what is
  // still recorded, how to add one), or no answer at all (how to bring the server, and whether
  // the screen is recorded meanwhile: `screenRecorded`).
  static std::string microphoneHint(PermissionState microphone, bool screenRecorded);
  // What the keyring wait means and how to end it; nothing when the keyring is fine.
  static std::optional<std::string> keyringHint(const ReadinessState& state);

  // The unit is masked: how to unmask it.
  static std::string maskedServiceHint();
  // Registered, never reported: the log's last lines say why.
  static std::string silentServiceHint(const std::vector<std::string>& logLines);
  // Reported once, silent since: the log's last lines, when there are any.
  static std::optional<std::string> staleServiceHint(const std::vector<std::string>& logLines);
  // Its process gone (stopped or ended): the log's last lines, when there are any, with no
  // word of a failure the log may not show.
  static std::optional<std::string> stoppedServiceHint(const std::vector<std::string>& logLines);

  SetupFixes() = delete;
};

}  // namespace orlume::app
