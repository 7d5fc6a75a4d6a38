// The app's own windows on an X11 display, and those of blocked applications, from the window
// tree: every mapped child of the root (a window manager's frame, a client window, a popup or
// other override-redirect window) counts as the app's when the client within it names the app in
// WM_CLASS or belongs, by _NET_WM_PID, to a process of the app's name, and as a blocked
// application's when its desktop-file id (_GTK_APPLICATION_ID, _KDE_NET_WM_DESKTOP_FILE), either
// part of its WM_CLASS or a name of its _NET_WM_PID's process (command, executable, started name)
// is on the blocklist it was given. Both are masked alike, wherever they show. Its place is the
// whole top-level, decorations included, less what
// other programs' windows stacked above it cover (a window made see-through by
// _NET_WM_WINDOW_OPACITY covers nothing, a client-drawn shadow in _GTK_FRAME_EXTENTS neither), in
// the pixels of the RandR monitor that the frame grabber reads for the same display number.
// The tree is read again only when the server reported a window shown, hidden, moved, resized or
// restacked since the last reading, or when that reading is older than maxListingAge; otherwise
// an answer costs one round trip.
// Thread-safe: calls are serialised on the locator's own connection, reopened after it broke.
#pragma once

#include <xcb/xcb.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "OrlumeCore/Capture/OwnWindowLocator.hpp"

namespace orlume {

class XcbConnection;

class X11OwnWindowLocator final : public OwnWindowLocator {
 public:
  struct Options {
    std::string displayName{};                // "" = $DISPLAY
    std::filesystem::path procRoot = "/proc";  // where a window's process names are read
    // What makes a window the app's or see-through can change without any window moving, and
    // such a change sends no event: the tree is read at least this often.
    std::chrono::milliseconds maxListingAge{10'000};
    // Identifiers of applications whose windows are never captured (compared exactly).
    std::set<std::string> blockedApplications{};
  };

  X11OwnWindowLocator();
  explicit X11OwnWindowLocator(Options options);
  ~X11OwnWindowLocator() override;

  // Throws X11Error when the server cannot be reached or fails a read of the tree.
  std::vector<ScreenRect> ownWindowsOn(uint32_t cgDisplayID) override;
  // One round trip; false when the connection broke or nothing was answered yet.
  bool unchangedSinceLastAnswer() override;

  // Whether the keyboard is with one of the app's own windows (a blocked application's do not count): the X input focus lies in one (a
  // window of the app, or one that the app's process made), or a popup of the app shows (a
  // window outside the manager, which takes the keyboard by a grab that leaves the focus where
  // it was). Throws X11Error when the server cannot be reached or fails a read.
  bool keyboardWithOwnWindow();

  // How often the window tree has been read since the locator was made.
  uint64_t listings() const noexcept { return listings_.load(); }

 private:
  // Opens the connection when there is none (or it broke) and asks for the root's structure
  // events. Needs mu_.
  void connectLocked();
  // Takes every event queued so far; true when one of them changed the windows' places. Needs mu_.
  bool windowsChangedLocked();
  // The uncovered parts of the app's windows in root coordinates. Needs mu_.
  std::vector<ScreenRect> listLocked();
  // The verdict of one window's client properties, read from the server. Needs mu_.
  std::optional<bool> verdictOfLocked(xcb_window_t window);
  // A window's client properties; any reply may be null.
  struct ClientProperties {
    const xcb_get_property_reply_t* wmClass = nullptr;
    const xcb_get_property_reply_t* pid = nullptr;
    const xcb_get_property_reply_t* gtkApplicationId = nullptr;
    const xcb_get_property_reply_t* desktopFile = nullptr;
  };
  // Whether the client properties of a window name the app (or, with `countBlocked`, a blocked
  // application): yes, no, or absent when the window carries none of them (a frame, whose
  // clients decide).
  std::optional<bool> clientVerdict(const ClientProperties& client, bool countBlocked) const;

  const Options options_;
  std::mutex mu_;
  std::unique_ptr<XcbConnection> connection_;             // guarded by mu_
  std::optional<std::vector<ScreenRect>> shown_;           // root coordinates; guarded by mu_
  std::chrono::steady_clock::time_point listedAt_{};       // guarded by mu_
  std::atomic<uint64_t> listings_{0};
};

}  // namespace orlume
