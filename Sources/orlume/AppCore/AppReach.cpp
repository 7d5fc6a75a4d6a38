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
