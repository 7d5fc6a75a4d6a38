// What the window manager says about application windows, through EWMH and ICCCM properties:
// the active window, the stacking order, and per window its application identifier, title,
// process and place on the root. Every read of a single window tolerates that window vanishing
// (its fields become absent); only a broken connection throws (X11Error). Not thread-safe: one
// owner at a time.
#pragma once

#include <xcb/xcb.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "OrlumeCore/Capture/Linux/XcbConnection.hpp"

namespace orlume {

struct X11WindowInfo {
  xcb_window_t window = XCB_WINDOW_NONE;
  // The desktop-file id when the window names one (_GTK_APPLICATION_ID, _KDE_NET_WM_DESKTOP_FILE),
  // else the class part of WM_CLASS.
  std::optional<std::string> appId;
  // The two parts of WM_CLASS: the instance name and the class name.
  std::optional<std::string> wmInstance;
  std::optional<std::string> wmClass;
  std::optional<std::string> processName;  // the command name of _NET_WM_PID's process
  // Every name the window gives, for the blocklist: its desktop-file ids (_GTK_APPLICATION_ID,
  // _KDE_NET_WM_DESKTOP_FILE), either part of WM_CLASS and every name of _NET_WM_PID's process
  // (ProcessNames).
  std::vector<std::string> names;
  std::optional<std::string> title;        // _NET_WM_NAME, else WM_NAME; never empty
  std::optional<int32_t> pid;
  // Place of the window's top-left pixel on the root, and its size; absent when unreadable.
  std::optional<int32_t> x;
  std::optional<int32_t> y;
  uint32_t widthPx = 0;
  uint32_t heightPx = 0;
};

class X11WindowReader {
 public:
  // `connection` must outlive the reader; `procRoot` is where process names are read.
  explicit X11WindowReader(XcbConnection& connection, std::filesystem::path procRoot = "/proc");

  // _NET_ACTIVE_WINDOW of the root; nothing when no window is active or no EWMH manager runs.
  std::optional<xcb_window_t> activeWindow();
  // Everything readable about one window.
  X11WindowInfo describe(xcb_window_t window);
  // The managed windows that are shown as ordinary application windows (mapped, not hidden,
  // no desktop, dock, menu or notification types), front first, from _NET_CLIENT_LIST_STACKING.
  std::vector<xcb_window_t> applicationWindowsFrontToBack();

 private:
  std::optional<std::string> textProperty(xcb_window_t window, std::string_view name);
  std::vector<uint32_t> cardinals(xcb_window_t window, xcb_atom_t name);
  bool isApplicationWindow(xcb_window_t window);

  XcbConnection& connection_;
  std::filesystem::path procRoot_;
};

}  // namespace orlume
