// How far the blocklist of password managers reaches on a Wayland desktop that tells which
// program has the keyboard only over the accessibility bus: programs built with GTK join the bus
// whatever the desktop's setting, the others only when they start with the setting on. The
// names come from the built-in data file "on-the-bus-whatever-the-setting.txt" beside the
// blocklist. Pure functions over constant data; any thread.
#pragma once

#include <string>
#include <vector>

namespace orlume::blocklist_reach {

// The named password managers that tell it over the bus whatever the setting, in the
// blocklist's order. Throws std::logic_error naming the line when the file names a program
// the blocklist does not name.
const std::vector<std::string>& onTheBusAlways();

// The other named password managers: recorded like any other program while the setting is off,
// and after it is turned on until they are reopened. In the blocklist's order.
std::vector<std::string> onTheBusOnlyWithTheSetting();

// "A", "A and B", "A, B and C".
std::string inProse(const std::vector<std::string>& names);

// The daemon's log line for whether it can tell which program has the keyboard on such a
// desktop: with the setting off, which managers are recorded and which are kept out all the
// same; once on, that the blocklist holds, and which managers hold only once reopened.
// Without an accessibility bus in the session (`busAnswers` false) no program tells it, GTK's
// neither: every manager is recorded until the bus runs and the setting is on.
std::string logLine(bool knowsKeyboardProgram, bool busAnswers = true);

}  // namespace orlume::blocklist_reach
