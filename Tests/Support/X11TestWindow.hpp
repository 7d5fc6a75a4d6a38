// A window of the test's own on an X display, drawn by the server from a background pixmap of
// four coloured quadrants, or of lines of dark text on a light ground when the test gives text
// (so it repaints itself after any expose), with the class, title and process id a test sets.
// Destroyed with its connection. Not thread-safe.
#pragma once

#include <xcb/xcb.h>

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "OrlumeCore/Capture/PixelImage.hpp"

namespace orlume::testing {

class X11TestWindow {
 public:
  // Quadrant colours as 0xRRGGBB: top-left, top-right, bottom-left, bottom-right.
  static constexpr std::array<uint32_t, 4> quadrantColours{0xD02040, 0x20B060, 0x3050E0, 0xF0C010};

  struct Options {
    std::string display;
    int16_t x = 100;
    int16_t y = 100;
    uint16_t width = 400;
    uint16_t height = 300;
    std::string instance = "orlumetest";
    std::string className = "OrlumeTest";
    std::string title = "Orlume test window";
    uint32_t pid = 0;  // 0: this process
    std::string applicationId{};  // _GTK_APPLICATION_ID, as GTK applications name themselves; none when empty
    std::string desktopFile{};    // _KDE_NET_WM_DESKTOP_FILE, as KDE applications name themselves; none when empty
    std::vector<std::string> textLines{};  // drawn instead of the quadrants when not empty
    // Drawn instead of the quadrants, from the top-left corner, when set (and no text is).
    std::shared_ptr<const PixelImage> picture{};
    double fontPixels = 32;
    // Placed by the test alone, outside the window manager's frames (as toolkits place popups).
    bool overrideRedirect = false;
  };

  // Creates and maps the window; throws std::runtime_error when the display cannot be opened.
  explicit X11TestWindow(Options options);
  ~X11TestWindow();
  X11TestWindow(const X11TestWindow&) = delete;
  X11TestWindow& operator=(const X11TestWindow&) = delete;

  xcb_window_t id() const noexcept { return window_; }
  // Whether the window is mapped and shown (the window manager has managed it); when not, asks
  // for it to be mapped again, so polling this also shows the window.
  bool isViewable() const;
  // Asks the window manager to activate the window (EWMH, as a pager would).
  void activate() const;
  // Moves the window's top-left corner (client area) to root coordinates through the manager.
  void moveTo(int16_t x, int16_t y) const;

 private:
  xcb_atom_t atom(const char* name) const;
  void drawText(const Options& options, uint8_t depth);
  void drawImage(const PixelImage& image, uint8_t depth);

  xcb_connection_t* connection_ = nullptr;
  xcb_window_t root_ = XCB_WINDOW_NONE;
  xcb_window_t window_ = XCB_WINDOW_NONE;
  xcb_pixmap_t pixmap_ = XCB_PIXMAP_NONE;
};

}  // namespace orlume::testing
