// How the user comes back to the running app on this desktop: its tray icon while a tray host
// shows it, the recall hot key once the desktop gave it, and on every desktop a new launch of
// Orlume, which opens the running app's status popover (recall, browse and setup are there).
// Whatever the app tells the user to press or click is one of these. A plain value; pure.
#pragma once

#include <optional>
#include <string>

namespace orlume::app {

struct AppReach {
  // A tray host shows the app's icon.
  bool tray = true;
  // The recall hot key as the user presses it; none while the desktop has given none.
  std::optional<std::string> hotKey = "Alt+Space";

  // How recall opens, as the end of a sentence: "Alt+Space opens recall", "use the tray icon to
  // open recall", or "launch Orlume again: its status popover opens, with recall".
  std::string recallWay() const;
  // The way back when there is no hot key: "use the tray icon to open recall", or the launch.
  std::string recallWayWithoutHotKey() const;
  // Where setup is picked up later, as the end of a sentence: "from the tray icon", or by a
  // new launch.
  std::string laterWay() const;
  // What opening the app gives back, for the settings' startup card: the tray icon only where a
  // tray host shows it, and else how recall is reached.
  std::string startupSentence() const;
  // The same for the switch that opens the app at login.
  std::string appAtLoginSentence() const;
  // The closing page's sentence of a finished setup: how recall opens and where the truth
  // about capture shows.
  std::string everydaySentence() const;

  bool operator==(const AppReach&) const = default;
};

}  // namespace orlume::app
