// The app's own windows on an X11 display, from the window tree: every mapped child of the root
// (a window manager's frame, a client window, a popup or other override-redirect window) counts
// as the app's when the client within it names the app in WM_CLASS or belongs, by _NET_WM_PID, to
// a process of the app's name. Its place is the whole top-level, decorations included, in the
// pixels of the RandR monitor that the frame grabber reads for the same display number.
// Thread-safe: calls are serialised on the locator's own connection, reopened after it broke.
#pragma once

#include <xcb/xcb.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "OrlumeCore/Capture/OwnWindowLocator.hpp"

namespace orlume {

class XcbConnection;

class X11OwnWindowLocator final : public OwnWindowLocator {
 public:
  struct Options {
    std::string displayName{};                // "" = $DISPLAY
    std::filesystem::path procRoot = "/proc";  // where a window's process name is read
  };

  X11OwnWindowLocator();
  explicit X11OwnWindowLocator(Options options);
  ~X11OwnWindowLocator() override;

  // Throws X11Error when the server cannot be reached or fails a read of the tree.
  std::vector<ScreenRect> ownWindowsOn(uint32_t cgDisplayID) override;

 private:
  // Whether `window` is one of the app's clients or a frame holding one; looks `depth` levels of
  // frames deep. Needs mu_.
  bool holdsOwnClient(xcb_window_t window, int depth);

  const Options options_;
  std::mutex mu_;
  std::unique_ptr<XcbConnection> connection_;  // guarded by mu_
};

}  // namespace orlume
