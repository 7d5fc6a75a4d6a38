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

DesktopSession currentDesktopSession() {
  return chooseDesktopSession([](std::string_view name) -> std::optional<std::string> {
    const char* value = std::getenv(std::string(name).c_str());
    if (value == nullptr) return std::nullopt;
    return std::string(value);
  });
}

std::string desktopSessionLine(DesktopSession session) {
  if (session == DesktopSession::wayland) {
    return "session: Wayland — screen through the desktop portal and PipeWire, windows through the accessibility bus, "
           "idle and lock through logind";
  }
  return "session: X11 — screen, windows and idle time through the X server";
}

}  // namespace orlume
