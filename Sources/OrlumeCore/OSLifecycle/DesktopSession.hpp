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

// What tells which window has the keyboard, whose program it is and its title: the X server on
// X11; on sway, sway itself (its IPC socket, $SWAYSOCK), whatever the accessibility setting; on
// other Wayland desktops only the accessibility bus, and only for programs that joined it.
enum class WindowTeller { xServer, sway, accessibilityBus };

std::string toString(DesktopSession session);

// The session that `environment` (a variable's value, or nothing when unset) describes.
DesktopSession chooseDesktopSession(const std::function<std::optional<std::string>(std::string_view)>& environment);

// The session of this process's environment. Any thread.
DesktopSession currentDesktopSession();

// The teller of `session` in `environment` (as chooseDesktopSession reads it).
WindowTeller chooseWindowTeller(DesktopSession session,
                                const std::function<std::optional<std::string>(std::string_view)>& environment);

// The teller of this process's session. Any thread.
WindowTeller currentWindowTeller();

// The teller as a sentence names it: "the X server", "sway", "the accessibility bus".
std::string_view windowTellerName(WindowTeller teller);

// The one log line that says which layers were chosen and why. Where the accessibility bus
// tells the windows, `accessibilitySettingOn` is the desktop's setting as the bus answers it, or
// nothing where no bus answers: then no window is named, and the line says so. The forms without
// it take the setting for on.
std::string desktopSessionLine(DesktopSession session);
std::string desktopSessionLine(WindowTeller teller);
std::string desktopSessionLine(WindowTeller teller, std::optional<bool> accessibilitySettingOn);
// The same, asking `accessibilitySetting` (the bus's answer, nothing where none answers) only
// where the bus tells the windows: the X server and sway name them whatever the bus does.
std::string desktopSessionLine(WindowTeller teller, const std::function<std::optional<bool>()>& accessibilitySetting);

}  // namespace orlume
