#include "orlume/AppCore/SetupFixes.hpp"

#include "OrlumeCore/OSLifecycle/DaemonLifecycle.hpp"
#include "OrlumeCore/OSLifecycle/DesktopSession.hpp"

namespace orlume::app {

namespace {

using Cause = CaptureWaiting::Cause;
using Action = ControlChannel::SetupCommand::Action;

std::string joinedLog(const std::vector<std::string>& lines) {
  std::string text;
  for (const auto& line : lines) text += (text.empty() ? "" : "\n") + line;
  return text;
}

}  // namespace

std::optional<CaptureWaiting> SetupFixes::keyringProblem(const ReadinessState& state) {
  if (!state.captureWaiting || state.captureWaiting->cause == Cause::databaseUnavailable ||
      state.captureWaiting->cause == Cause::screenCastUnavailable) {
    return std::nullopt;
  }
  return state.captureWaiting;
}

std::optional<CaptureWaiting> SetupFixes::screenCastProblem(const ReadinessState& state) {
  if (!state.captureWaiting || state.captureWaiting->cause != Cause::screenCastUnavailable) return std::nullopt;
  return state.captureWaiting;
}

std::optional<CaptureWaiting> SetupFixes::storeProblem(const ReadinessState& state) {
  if (!state.captureWaiting || state.captureWaiting->cause != Cause::databaseUnavailable) return std::nullopt;
  return state.captureWaiting;
}

std::string SetupFixes::microphoneHint(PermissionState microphone, bool screenRecorded) {
  if (microphone == PermissionState::denied) {
    return "The sound server answers, but it offers no microphone. Orlume records without one: what your computer "
           "plays is still recorded and transcribed; what you say isn\u2019t. Connect or unmute a microphone and "
           "press Check Again, or continue without it.";
  }
  return std::string("The capture service can\u2019t reach the sound server. Make sure PulseAudio or PipeWire (with "
                     "pipewire-pulse) runs in your session. Until it does, no sound is recorded \u2014 neither what "
                     "you say nor what your computer plays") +
         (screenRecorded ? "; the screen is recorded all the same."
                         : "; nor is the screen now, so nothing is recorded until one of them is.");
}

std::optional<std::string> SetupFixes::grantHint(Action action) { return grantHint(action, currentDesktopSession()); }

std::optional<std::string> SetupFixes::grantHint(Action action, DesktopSession session) {
  return grantHint(action, session == DesktopSession::wayland ? WindowTeller::accessibilityBus : WindowTeller::xServer);
}

std::optional<std::string> SetupFixes::grantHint(Action action, WindowTeller teller, std::optional<bool> busAnswers) {
  if (action != Action::requestAccessibility || busAnswers != false) return grantHint(action, teller);
  const std::string startTheBus =
      "Install at-spi2-core so that the bus starts with your session, then turn on assistive technologies \u2014 "
      "gsettings set org.gnome.desktop.interface toolkit-accessibility true, or your desktop\u2019s accessibility "
      "settings; the capture service finds the bus within seconds.";
  if (teller == WindowTeller::accessibilityBus) {
    return "No accessibility bus (AT-SPI) runs in this session, and on Wayland it is how Orlume knows which window "
           "is in front and its title. Orlume records without it: the words on screen come from text recognition, "
           "but which program and window each moment shows isn\u2019t known for any program, whatever it is built "
           "with, so an excluded program is recorded like any other, and so is a screen where a password field has "
           "focus. " +
           startTheBus;
  }
  return "No accessibility bus (AT-SPI) runs in this session. Orlume records without it: window titles come from " +
         std::string(windowTellerName(teller)) +
         " and the words on screen from text recognition. What is lost is what programs tell over the bus: their "
         "own text, a web page\u2019s address, and that a password field has focus \u2014 a screen showing one is "
         "then recorded like any other. " +
         startTheBus;
}

std::optional<std::string> SetupFixes::grantHint(Action action, WindowTeller teller) {
  const DesktopSession session = teller == WindowTeller::xServer ? DesktopSession::x11 : DesktopSession::wayland;
  switch (action) {
    case Action::requestScreenRecording:
      if (session == DesktopSession::wayland) {
        return "The capture service shares your screen through the desktop portal (xdg-desktop-portal with your "
               "desktop\u2019s back-end: -gnome, -kde or -wlr) and PipeWire, both running in your session. Press "
               "Check Again and the portal is asked once more which screen to share.";
      }
      return "The capture service can\u2019t open the X display. Orlume needs an X11 session (or XWayland), and "
             "the service must know where it is: run systemctl --user import-environment DISPLAY XAUTHORITY in a "
             "terminal, press Check Again and come back \u2014 Orlume restarts the service to pick it up.";
    // Whether the screen is recorded meanwhile is the wizard's to say (microphoneHint).
    case Action::requestMicrophone: return microphoneHint(PermissionState::unknown, true);
    case Action::requestAccessibility: {
      // Turning the setting on is read within seconds, with no new login; programs that look
      // at it only when they start are read once they are opened again.
      const std::string turnOn =
          "Turn on assistive technologies \u2014 gsettings set org.gnome.desktop.interface toolkit-accessibility "
          "true, or your desktop\u2019s accessibility settings \u2014 with at-spi2-core installed. It takes effect "
          "within seconds, no need to log out; a program that was already open may need to be opened again before "
          "it is read.";
      if (teller == WindowTeller::accessibilityBus) {
        return "No program can be read over the accessibility bus (AT-SPI), and on Wayland it is how Orlume knows "
               "which window is in front and its title. Orlume records without it: the words on screen come from "
               "text recognition. Programs built with GTK join the bus whatever the desktop\u2019s setting; for "
               "the others what is lost is which program and window each moment shows, so an excluded program "
               "is recorded like any other (one built with GTK too, but while it has the keyboard), and that a "
               "password field has focus — a screen showing one is then recorded like any other. Terminals and "
               "most programs not built with GTK are never read over the bus. " +
               turnOn;
      }
      return "No program can be read over the accessibility bus (AT-SPI). Orlume records without it: window titles "
             "come from " + std::string(windowTellerName(teller)) +
             " and the words on screen from text recognition. What is lost is what programs "
             "tell over the bus: their own text, a web page\u2019s address, and that a password field has focus \u2014 "
             "a screen showing one is then recorded like any other. " +
             turnOn;
    }
    case Action::retryPrefetch: return std::nullopt;
  }
  return std::nullopt;
}

std::optional<std::string> SetupFixes::keyringHint(const ReadinessState& state) {
  const auto waiting = keyringProblem(state);
  if (!waiting) return std::nullopt;
  std::string fix;
  switch (waiting->cause) {
    case Cause::keyringLocked:
      fix = "Unlock your login keyring (in your desktop\u2019s passwords and keys manager, or by logging in "
            "again); capture starts by itself within a minute.";
      break;
    case Cause::noSessionBus:
      fix = "The service has no D-Bus session bus: run systemctl --user import-environment "
            "DBUS_SESSION_BUS_ADDRESS, then restart the service.";
      break;
    case Cause::noKeyService:
      fix = "No Secret Service keyring runs in your session: install and start gnome-keyring (or KWallet with "
            "its Secret Service), then log in again.";
      break;
    case Cause::keyStoreFailed:
    case Cause::databaseUnavailable:
    case Cause::screenCastUnavailable:
      fix = "The keyring refused the service. Check that your keyring is unlocked and accepts new items.";
      break;
  }
  return "Capture is waiting: " + waiting->describe() + ". " + fix;
}

std::string SetupFixes::maskedServiceHint() {
  return std::string("The capture service\u2019s unit is masked. Unmask it in a terminal \u2014 systemctl --user "
                     "unmask ") +
         DaemonLifecycle::unitName + " \u2014 and this page follows along.";
}

std::string SetupFixes::silentServiceHint(const std::vector<std::string>& logLines) {
  if (logLines.empty()) {
    return "The service was started but hasn\u2019t reported, and its log is empty. Restart it, or run orlumed in a "
           "terminal to see why it stops.";
  }
  return "The service was started but hasn\u2019t reported. Its log ends with:\n" + joinedLog(logLines);
}

std::optional<std::string> SetupFixes::staleServiceHint(const std::vector<std::string>& logLines) {
  if (logLines.empty()) return std::nullopt;
  return "The service stopped reporting. Its log ends with:\n" + joinedLog(logLines);
}

std::optional<std::string> SetupFixes::stoppedServiceHint(const std::vector<std::string>& logLines) {
  if (logLines.empty()) return std::nullopt;
  return "The service isn\u2019t running. Its log ends with:\n" + joinedLog(logLines);
}

}  // namespace orlume::app
