// Which kind of graphical session the programs run in, and so which platform layers they use:
// a Wayland session (WAYLAND_DISPLAY set, or the login manager saying XDG_SESSION_TYPE=wayland)
// gets the portal, PipeWire and accessibility-bus forms; anything else the X11 forms.
// Pure apart from currentDesktopSession(), which reads this process's environment.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace orlume {

enum class DesktopSession { x11, wayland };

std::string toString(DesktopSession session);

// The session that `environment` (a variable's value, or nothing when unset) describes.
DesktopSession chooseDesktopSession(const std::function<std::optional<std::string>(std::string_view)>& environment);

// The session of this process's environment. Any thread.
DesktopSession currentDesktopSession();

// The one log line that says which layers were chosen and why.
std::string desktopSessionLine(DesktopSession session);

}  // namespace orlume
