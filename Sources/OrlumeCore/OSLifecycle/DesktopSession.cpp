#include "OrlumeCore/OSLifecycle/DesktopSession.hpp"

#include <cstdlib>

namespace orlume {

std::string toString(DesktopSession session) { return session == DesktopSession::wayland ? "wayland" : "x11"; }

DesktopSession chooseDesktopSession(const std::function<std::optional<std::string>(std::string_view)>& environment) {
  const auto waylandDisplay = environment("WAYLAND_DISPLAY");
  if (waylandDisplay && !waylandDisplay->empty()) return DesktopSession::wayland;
  const auto sessionType = environment("XDG_SESSION_TYPE");
  if (sessionType && *sessionType == "wayland") return DesktopSession::wayland;
  return DesktopSession::x11;
}

namespace {

std::optional<std::string> processEnvironment(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace

DesktopSession currentDesktopSession() { return chooseDesktopSession(processEnvironment); }

WindowTeller chooseWindowTeller(DesktopSession session,
                                const std::function<std::optional<std::string>(std::string_view)>& environment) {
  if (session != DesktopSession::wayland) return WindowTeller::xServer;
  const auto sway = environment("SWAYSOCK");
  return sway && !sway->empty() ? WindowTeller::sway : WindowTeller::accessibilityBus;
}

WindowTeller currentWindowTeller() { return chooseWindowTeller(currentDesktopSession(), processEnvironment); }

std::string_view windowTellerName(WindowTeller teller) {
  switch (teller) {
    case WindowTeller::xServer: return "the X server";
    case WindowTeller::sway: return "sway";
    case WindowTeller::accessibilityBus: return "the accessibility bus";
  }
  return "the accessibility bus";
}

std::string desktopSessionLine(DesktopSession session) {
  return desktopSessionLine(session == DesktopSession::wayland ? WindowTeller::accessibilityBus : WindowTeller::xServer);
}

std::string desktopSessionLine(WindowTeller teller) { return desktopSessionLine(teller, true); }

std::string desktopSessionLine(WindowTeller teller, const std::function<std::optional<bool>()>& accessibilitySetting) {
  return desktopSessionLine(teller, teller == WindowTeller::accessibilityBus ? accessibilitySetting() : true);
}

std::string desktopSessionLine(WindowTeller teller, std::optional<bool> accessibilitySettingOn) {
  if (teller == WindowTeller::xServer) return "session: X11 — screen, windows and idle time through the X server";
  std::string windows = "windows through " + std::string(windowTellerName(teller));
  if (teller == WindowTeller::accessibilityBus && !accessibilitySettingOn) {
    // Nothing names a window then, not even a program built with GTK: the bus itself is missing.
    windows = "which window is shown is not known: no accessibility bus answers in this session (it would tell "
              "once the bus runs, at-spi2-core, with the desktop's accessibility setting on)";
  } else if (teller == WindowTeller::accessibilityBus && !*accessibilitySettingOn) {
    windows += " for programs built with GTK only, with the desktop's accessibility setting off";
  }
  return "session: Wayland — screen through the desktop portal and PipeWire, " + windows +
         ", idle and lock through logind";
}

}  // namespace orlume
