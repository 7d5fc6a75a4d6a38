// Raw XCB for the screen-recording check. Convention: never throws; anything that goes wrong
// (no display, a refused connection, a refused image request) answers false.
#pragma once

#include <optional>
#include <string>

namespace orlume::x11_screen_access {

// Whether an X display opens and one pixel of its default screen's root window can be read.
// `display` names the display (":1"); nothing means $DISPLAY. Any thread; blocks until the
// server answers.
bool canReadRootWindow(const std::optional<std::string>& display);

}  // namespace orlume::x11_screen_access
