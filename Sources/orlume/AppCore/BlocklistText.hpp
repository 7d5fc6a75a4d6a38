// What the blocklist of password managers keeps off the record, in the words every surface
// (Settings, the status popover, the first notice) uses, for the session's own teller of which
// program has the keyboard and what the running daemon says of it now. Pure functions; any thread.
#pragma once

#include <optional>
#include <string>

#include "OrlumeCore/OSLifecycle/DesktopSession.hpp"
#include "OrlumeCore/Observability/ReadinessState.hpp"

namespace orlume::app::BlocklistText {

// The password managers on the default blocklist, as the user knows them: "Passwords and Keys,
// KDE Wallet Manager, … and Buttercup".
std::string namedApplications();

// While the running daemon says it cannot tell which program has the keyboard (a Wayland
// desktop other than sway, with the desktop's accessibility setting off): that password managers
// are recorded like any other program now but for those built with GTK, which join the
// accessibility bus whatever the setting and are kept out only while they have the keyboard, and
// what turns the setting on; where the daemon says
// its session has no accessibility bus, that every one of them is recorded and what starts the
// bus. Nothing when the daemon can tell, does not say, or does not run (`daemonRuns`).
std::optional<std::string> blindSpot(const std::optional<ReadinessState>& state, bool daemonRuns);

// Where the keyboard alone tells a password manager (Wayland, `teller` sway or the accessibility
// bus): that `who` is kept out only while it has the keyboard, and shown beside the window in use
// is recorded with the rest of the screen. Every surface that names a password manager kept out
// on Wayland says it with these words. Nothing on X11, where their windows are masked wherever
// they show. `plural`: `who` names more than one.
std::string onlyWithTheKeyboard(WindowTeller teller, const std::string& who, bool plural);

// The same for the managers built with GTK, which the accessibility bus tells whatever the
// desktop's setting; nothing when the blocklist names none.
std::string builtWithGtkOnlyWithTheKeyboard();

// What turning the desktop's accessibility setting on does, and when: the daemon reads at once,
// a program already open once it is reopened.
std::string turningItOn();

// What the accessibility bus still tells with the desktop's setting off, where it alone names the
// windows (a Wayland desktop other than sway) and answers: which program each moment shows for
// programs built with GTK, which join it whatever the setting, and so the password managers among
// them kept out; neither for the others. Whole sentences.
std::string busWithTheSettingOff();

// After the setting was seen turned on while the daemon ran: that the blocklist holds now, but a
// password manager opened before (other than those built with GTK) is recorded until it is
// reopened.
std::string turnedOn();

// Settings' note: the password managers named, and what keeps them off the record on this
// session (`teller`) as the running daemon reports it: masked wherever they show on X11; on
// Wayland only while one of them has the keyboard, as sway or the accessibility bus tells it,
// and which of them the accessibility bus cannot tell with the setting off (all of them where the
// session has no accessibility bus).
std::string settingsNote(WindowTeller teller, const std::optional<ReadinessState>& state, bool daemonRuns);

}  // namespace orlume::app::BlocklistText
