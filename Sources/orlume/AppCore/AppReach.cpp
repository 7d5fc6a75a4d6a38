#include "orlume/AppCore/AppReach.hpp"

namespace orlume::app {

namespace {

constexpr const char* kLaunchAgain = "launch Orlume again: its status popover opens, with recall";

}  // namespace

std::string AppReach::recallWay() const {
  if (hotKey) return *hotKey + " opens recall";
  return recallWayWithoutHotKey();
}

std::string AppReach::recallWayWithoutHotKey() const {
  return tray ? "use the tray icon to open recall" : kLaunchAgain;
}

std::string AppReach::laterWay() const {
  return tray ? "from the tray icon" : "by launching Orlume again: its status popover leads back here";
}

std::string AppReach::startupSentence() const {
  const std::string always = "Orlume is most useful always-on. The capture service runs headless; ";
  if (tray) return always + "opening the app brings back the tray icon and search.";
  if (hotKey) return always + "opening the app brings back search: " + *hotKey + " opens recall.";
  return always + "opening the app brings back search, and launching it again opens its status popover.";
}

std::string AppReach::appAtLoginSentence() const {
  if (tray) return "Brings back the tray icon and search after a reboot.";
  if (hotKey) return "Brings back search after a reboot: " + *hotKey + " opens recall.";
  return "Brings back search after a reboot; launching Orlume again opens its status popover.";
}

std::string AppReach::everydaySentence() const {
  // A key the desktop gave without naming it is "the recall hot key".
  const std::string recall =
      hotKey ? (hotKey->starts_with("the ") ? "Press " : "") + *hotKey + " any time to recall a moment"
             : "Launch Orlume again any time to recall a moment from its status popover";
  if (tray) return recall + "; the tray clock always tells you the truth about what\u2019s being captured.";
  if (hotKey) {
    return recall + "; launching Orlume again opens its status popover, which always tells you the truth about "
                    "what\u2019s being captured.";
  }
  return recall + ", which always tells you the truth about what\u2019s being captured.";
}

}  // namespace orlume::app
